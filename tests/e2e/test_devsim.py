"""isp-devsim on a pseudo-terminal, reached as a serial port at the right and at a wrong speed."""
import os
import select
import signal
import subprocess
import termios
import time
import tomllib
import tty
import unittest

from isp_e2e import BIN, ScratchTest, run

SETTINGS = os.path.join(os.path.dirname(__file__), "..", "..", "config", "settings.toml")
SPEEDS = {1200: termios.B1200, 4800: termios.B4800, 9600: termios.B9600, 19200: termios.B19200,
          115200: termios.B115200}


def entry_constant(key):
    with open(SETTINGS, "rb") as fh:
        return bytes.fromhex(tomllib.load(fh)["entry"][key])


class Devsim(ScratchTest):
    def start(self, *args):
        link = self.path("device")
        proc = subprocess.Popen([os.path.join(BIN, "isp-devsim"), "--link", link, *map(str, args)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, proc)
        name = proc.stdout.readline().strip()
        self.assertTrue(name.startswith("/dev/"), proc.stderr.read() if proc.poll() is not None else name)
        self.assertEqual(os.path.realpath(link), os.path.realpath(name))
        return proc, link

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        proc.stdout.close()

    def open_port(self, path, baud):
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        self.configure(fd, baud)
        return fd

    @staticmethod
    def configure(fd, baud):
        # A pseudo-terminal keeps its speed but no parity: the speed is what the device sees.
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = SPEEDS[baud]
        termios.tcsetattr(fd, termios.TCSANOW, attrs)

    @staticmethod
    def read_for(fd, seconds):
        out = b""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
            if ready:
                try:
                    out += os.read(fd, 4096)
                except BlockingIOError:
                    pass
        return out

    def test_entry_phrase_answers_only_at_the_family_speed(self):
        proc, link = self.start("--type", 1, "--layout", 8519)
        request = b"\xff" * 8 + entry_constant("phrase1") + b"\xb2\xff"  # preamble, phrase, speed word
        fd = self.open_port(link, 9600)
        os.write(fd, request)
        self.assertEqual(self.read_for(fd, 0.8), b"", "a wrong speed garbles the phrase: no answer")
        self.configure(fd, 4800)
        os.write(fd, request)
        got = self.read_for(fd, 0.8)
        self.assertTrue(got.startswith(b"?") and set(got) == {ord("?")}, got)
        self.assertIn("entered boot loader", self.stop_and_read(proc))

    def test_memory_is_written_at_exit(self):
        out = self.path("memory.bin")
        proc, link = self.start("--type", 1, "--layout", 8519, "--memory-out", out)
        self.stop_and_read(proc)
        self.assertEqual(proc.returncode, 0)
        with open(out, "rb") as fh:
            self.assertEqual(fh.read(), b"\xff" * 8519, "an erased device of layout 8,519")
        self.assertFalse(os.path.lexists(link), "the link is removed at exit")

    def test_bad_arguments_say_what_to_change(self):
        r = run("isp-devsim", "--layout", 8519)
        self.assertEqual(r.returncode, 64)
        self.assertIn("--type is required", r.stderr)
        r = run("isp-devsim", "--type", 1, "--fault", "sometimes")
        self.assertEqual(r.returncode, 64)
        self.assertIn("unknown fault 'sometimes'", r.stderr)
        r = run("isp-devsim", "--type", 12, "--layout", 6471, "--firmware-baud", 10000)
        self.assertEqual(r.returncode, 64)
        self.assertIn("--firmware-baud needs a line speed", r.stderr)
        r = run("isp-devsim", "--type", 28, "--layout", 6471, "--serial-number", 16777216)
        self.assertEqual(r.returncode, 64)
        self.assertIn("--serial-number needs a whole number from 0 to 16777215", r.stderr)
        r = run("isp-devsim", "--type", 1, "--image", self.path("absent.bin"))
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("cannot read", r.stderr)

    def stop_and_read(self, proc):
        self.stop(proc)
        return proc.stderr.read()


if __name__ == "__main__":
    unittest.main()
