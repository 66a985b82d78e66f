"""The real isp updating a simulated USB device that isp-devsim --usb serves at a local
socket: the tool finds it, wakes it, follows it off the bus and back into its boot loader,
and writes it."""
import os
import unittest

from isp_e2e import BIN, ScratchTest, Simulator
from test_isp_run import Isp

LAYOUT = 6471
TYPE = 41  # a keypad woken over USB: it restarts into its boot loader and comes back


class UsbDevSim(Simulator):
    """isp-devsim --usb serving one device at `socket`, until stopped."""

    def __init__(self, socket, image, knows, memory_out):
        super().__init__(["--type", TYPE, "--usb", socket, "--image", image, "--knows", knows,
                          "--memory-out", memory_out])


class UsbRun(ScratchTest):
    def image(self, name, version):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--layout", LAYOUT, "--type", TYPE, "--version", version)
        return path

    def test_a_woken_keypad_is_followed_back_and_updated(self):
        new = self.image("new.bin", "1.01")
        old = self.image("old.bin", "1.00")
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), new)
        socket = self.path("usb.sock")
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[usb]\nbackend = "sim:{socket}"\n')
        sim = UsbDevSim(socket, old, new, self.path("memory.bin"))
        self.addCleanup(sim.stop)

        status, out, err = Isp(exe, 1, "AUTO").ends_by_itself(timeout=300)
        sim.stop()
        self.assertEqual(status, 6, out + err + sim.log)
        self.assertIn("firmware successfully updated", out)
        # It left the bus when woken and came back in its boot loader before it was written.
        self.assertIn("entered boot loader", sim.log)
        self.assertGreaterEqual(sim.log.count("opened sim-usb-41"), 2, sim.log)
        with open(self.path("memory.bin"), "rb") as a, open(new, "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
