"""The real isp with its window (on Qt's offscreen platform) against isp-devsim: an unattended
update runs through the window and ends the program with its result; a program without
firmware started unattended ends by itself."""
import os
import shutil
import subprocess
import unittest

from isp_e2e import BIN, ScratchTest, read_report, run
from test_isp_run import LAYOUT, TYPE, DevSim


class WindowRun(ScratchTest):
    def image(self, name, version):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--layout", LAYOUT, "--type", TYPE, "--version", version)
        return path

    def test_unattended_update_through_the_window_gives_6(self):
        new = self.image("new.bin", "1.01")
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), new)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.path("dev")}"\n')
        sim = DevSim(self.path("dev"), image=self.image("old.bin", "1.00"), memory_out=self.path("memory.bin"),
                     extra=["--knows", new])
        self.addCleanup(sim.stop)
        r = run(exe, 5, "AUTO", "--report", self.path("report.json"), env={"QT_QPA_PLATFORM": "offscreen"})
        self.assertEqual(r.returncode, 6, r.stdout + r.stderr)
        # The window, not the terminal, ran it: nothing of the console went to standard output.
        self.assertNotIn("firmware successfully updated", r.stdout)
        record = read_report(self.path("report.json"))
        self.assertEqual((record["resultClass"], record["port"]), (6, "COM5"))
        self.assertTrue(any("firmware successfully updated" in line for line in record["transcript"]), record)
        sim.stop()
        with open(self.path("memory.bin"), "rb") as a, open(new, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_without_firmware_an_automatic_start_ends_with_1(self):
        exe = self.path("isp")
        shutil.copy(os.path.join(BIN, "isp"), exe)
        for args in (("5", "AUTO"), ("0", "FULLAUTO")):
            try:
                r = run(exe, *args, env={"QT_QPA_PLATFORM": "offscreen"}, timeout=30)
            except subprocess.TimeoutExpired:
                self.fail(f"isp {' '.join(args)} without firmware kept its window open")
            self.assertEqual(r.returncode, 1, f"{args}: {r.stdout}{r.stderr}")


if __name__ == "__main__":
    unittest.main()
