"""The real isp carrying a container: start-up, settings files, exit status."""
import os
import shutil
import unittest

from isp_e2e import BIN, ScratchTest, run


class Startup(ScratchTest):
    def make_isp(self, *images, config=None):
        files = []
        for n, (type_, version) in enumerate(images):
            f = self.path(f"img{n}.bin")
            self.ok("isp-pack", "image", "-o", f, "--layout", 6471, "--type", type_, "--version", version,
                    *(["--config", config] if config else []))
            files.append(f)
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), *files,
                *(["--config", config] if config else []))
        return exe

    def test_carried_firmware_is_scanned_and_loaded(self):
        exe = self.make_isp((159, "1.10"), (189, "2.20"))
        r = run(exe, "--console")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(" 1: Bus converter BC-159 v1.10 2026-01-01", r.stdout)
        self.assertIn(" 2: Bus module BM-189 v2.20 2026-01-01", r.stdout)
        # The default stored image is the last present type of the default order.
        self.assertIn("Loaded: Bus module BM-189 v2.20", r.stdout)

    def test_no_firmware_gives_exit_status_1(self):
        shutil.copy(os.path.join(BIN, "isp"), self.path("isp"))
        r = run(self.path("isp"), "--console")
        self.assertEqual(r.returncode, 1)
        self.assertIn("No firmware loaded.", r.stdout)

    def test_settings_file_beside_the_executable_changes_the_cipher(self):
        exe = self.make_isp((159, "1.10"))
        with open(self.path("isp.toml"), "w") as fh:
            fh.write("[firmware]\nimageKeySeed = 12345\n")
        r = run(exe, "--console")
        self.assertEqual(r.returncode, 1, "a container made with other seeds does not read")
        # Built with the same settings it reads again.
        exe = self.make_isp((159, "1.10"), config=self.path("isp.toml"))
        self.assertEqual(run(exe, "--console").returncode, 0)

    def test_bad_settings_stop_the_program_naming_file_line_and_key(self):
        exe = self.make_isp((159, "1.10"))
        bad = self.path("bad.toml")
        with open(bad, "w") as fh:
            fh.write("[service]\n\ncode = 42\n")
        r = run(exe, "--console", env={"ISP_CONFIG": bad})
        self.assertEqual(r.returncode, 78)
        self.assertIn(f"{bad}:3: key 'service.code' must be a text", r.stderr)
        r = run(exe, "--console", env={"ISP_CONFIG": self.path("absent.toml")})
        self.assertEqual(r.returncode, 78)
        self.assertIn("cannot read the settings file", r.stderr)

    def test_doubly_defined_firmware_is_refused(self):
        exe = self.make_isp((146, "1.00"), (146, "1.01"))
        r = run(exe, "--console")
        self.assertIn("Error: Doubly defined firmware.", r.stderr)
        self.assertNotIn("Loaded:", r.stdout)


if __name__ == "__main__":
    unittest.main()
