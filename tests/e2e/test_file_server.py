"""The real isp as the expander file server (--file-server) for isp-devsim playing a control
panel of type 166: files handed out whole and byte-exact from the working directory, names
and symbolic links leading outside it refused, the server ended by Ctrl+C with result 6."""
import os
import signal
import subprocess
import time
import unittest

from isp_e2e import BIN, ScratchTest, read_report

PANEL = 166


class FileServer(ScratchTest):
    def test_a_panel_fetches_two_files_byte_exact_and_nothing_outside_the_folder(self):
        work = self.path("work")
        fetched = self.path("fetched")
        os.makedirs(work)
        os.makedirs(fetched)
        files = {"EXP1.BIN": os.urandom(3000), "EXP2.BIN": os.urandom(700)}
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as fh:
                fh.write(data)
        with open(self.path("secret"), "wb") as fh:
            fh.write(b"not for the panel")
        with open(self.path("outside.txt"), "wb") as fh:
            fh.write(b"not for the panel either")
        # A plain name in the folder that leads out of it.
        os.symlink("../outside.txt", os.path.join(work, "LINK.BIN"))

        image = self.path("panel.bin")
        self.ok("isp-pack", "image", "-o", image, "--layout", 6471, "--type", PANEL, "--version", "1.00")
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), image)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.path("dev")}"\n')

        panel = subprocess.Popen([os.path.join(BIN, "isp-devsim"), "--type", str(PANEL), "--link", self.path("dev"),
                                  "--fetch", "EXP1.BIN", "--fetch", "../secret", "--fetch", "LINK.BIN",
                                  "--fetch", "EXP2.BIN",
                                  "--fetched-out", fetched],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, panel)
        self.assertTrue(panel.stdout.readline(), "isp-devsim did not start")

        env = dict(os.environ)
        env.pop("ISP_CONFIG", None)
        # The working directory is the folder the server hands files out from.
        report = self.path("report.json")
        isp = subprocess.Popen([exe, "--console", "--file-server", "--report", report, "5", "AUTO"], cwd=work, env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, isp)

        try:
            panel.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the panel did not get its files")
        log = panel.stderr.read()
        # The server keeps serving until it is stopped.
        time.sleep(0.3)
        self.assertIsNone(isp.poll(), "isp ended while it should serve")
        isp.send_signal(signal.SIGINT)
        out, err = isp.communicate("q\n", timeout=30)

        self.assertEqual(isp.returncode, 6, out + err)
        self.assertEqual(read_report(report)["resultClass"], 6)
        self.assertIn("File server for updating NORVANT 2 expanders", out)
        self.assertIn("100% of 3000 bytes", out)
        self.assertIn("100% of 700 bytes", out)
        self.assertIn("not found", out)
        for name, data in files.items():
            with open(os.path.join(fetched, name), "rb") as fh:
                self.assertEqual(fh.read(), data, name)
        self.assertIn("fetch ../secret: not served (size 0)", log)
        self.assertIn("fetch LINK.BIN: not served (size 0)", log)
        self.assertEqual(sorted(os.listdir(fetched)), sorted(files))

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream:
                stream.close()


if __name__ == "__main__":
    unittest.main()
