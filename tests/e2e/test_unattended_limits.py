"""Automatic runs of the real isp against isp-devsim devices that never give the answer a step
repeats its request for: the run ends by itself, as failed, and says what was missing."""
import os
import unittest

from isp_e2e import BIN, ScratchTest, Simulator, run

LAYOUT = 6471  # the smallest sized layout keeps the run short
TYPE = 13      # a single-request family: phrase at 19,200 bit/s, then the prompt
LIMIT_MS = 3000  # the settings' device answer limit, shortened so the test stays quick


class UnattendedLimits(ScratchTest):
    def image(self, name, version):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--layout", LAYOUT, "--type", TYPE, "--version", version)
        return path

    def test_a_record_request_refused_for_ever_ends_fullauto_with_4(self):
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), self.image("new.bin", "1.01"))
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.path("dev")}"\n\n[unattended]\nanswerLimitMs = {LIMIT_MS}\n')
        device = Simulator(["--type", TYPE, "--link", self.path("dev"), "--image", self.image("old.bin", "1.00"),
                            "--fault", "refuse-record"])
        self.addCleanup(device.stop)

        # Without the limit the run would ask for the record until the time-out kills it.
        r = run(exe, "--console", 5, "FULLAUTO", timeout=60)

        self.assertEqual(r.returncode, 4, r.stdout + r.stderr)
        self.assertIn('No valid answer to the version record request "W" in 3 s', r.stdout)
        self.assertIn("Exit code 4: result 4", r.stdout)
        self.assertNotIn("firmware successfully updated", r.stdout)


if __name__ == "__main__":
    unittest.main()
