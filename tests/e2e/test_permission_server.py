"""The real isp asking isp-devsim's permission server on 127.0.0.1 before a new protected
option region and a new serial number."""
import os
import socket
import tempfile
import unittest

from isp_e2e import BIN, ScratchTest
from test_isp_run import DevSim, Isp

LAYOUT = 6471
SERVICE_CODE = "0000000"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PermissionServer(ScratchTest):
    def image(self, name, type_, version):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--layout", LAYOUT, "--type", type_, "--version", version)
        return path

    def make_isp(self, image, port, service_station=False):
        """A copy of isp carrying `image`, its settings beside it: COM5 is the simulator's
        terminal, the permission server listens at `port`."""
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), image)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.path("dev")}"\n\n[permission]\nport = {port}\n')
            if service_station:
                with open(self.path("test.cfg"), "w", newline="") as marker:
                    marker.write(SERVICE_CODE + "\r\n")
                fh.write(f'\n[service]\ncode = "{SERVICE_CODE}"\nmarkerPath = "{self.path("test.cfg")}"\n')
        return exe

    def fresh_folder(self):
        """Moves on to a folder of its own, for another run in the same test."""
        folder = tempfile.TemporaryDirectory(prefix="isp-e2e-")
        self.addCleanup(folder.cleanup)
        self.dir = folder.name

    def device(self, type_, image, extra):
        sim = DevSim(self.path("dev"), type_=type_, image=image, extra=extra)
        self.addCleanup(sim.stop)
        return sim

    def region_run(self, answer, word="FFFFFFFFFFFFFFFF"):
        port = free_port()
        new = self.image("new.bin", 19, "6.21")
        exe = self.make_isp(new, port)
        sim = self.device(19, self.image("old.bin", 19, "6.20"),
                          ["--knows", new, "--module-version", "5.01", "--option-word", word,
                           "--permission-server", str(port), "--permission-answer", answer])
        status, out, err = Isp(exe, 5, "AUTO", "REG=W=").ends_by_itself()
        sim.stop()
        return status, out + err, sim.log

    def test_a_granted_region_is_written_and_the_update_goes_on(self):
        status, out, log = self.region_run("grant")
        self.assertEqual(status, 6, out + log)
        self.assertIn("permission server heard 1 request(s), granted 1", log)
        self.assertIn("option region writes 1", log)
        self.assertIn("0100000000000000 = W", out)

    def test_a_region_already_held_asks_nobody(self):
        status, out, log = self.region_run("grant", word="0100000000000000")
        self.assertEqual(status, 6, out + log)
        self.assertIn("permission server heard 0 request(s)", log)
        self.assertIn("option region writes 0", log)

    def test_a_refused_or_malformed_permission_ends_the_run(self):
        for answer in ("refuse", "long", "wrong-check"):
            self.fresh_folder()
            with self.subTest(answer):
                status, out, log = self.region_run(answer)
                self.assertEqual(status, 4, out + log)
                self.assertIn("Unknown parameter: REG=W=", out)
                self.assertIn("permission server heard 5 request(s)", log)
                self.assertIn("option region writes 0", log)
                # The protocol's secrets never reach the console.
                self.assertNotIn("GRANTED-OK-1", out)
                self.assertNotIn("PERMIT-CHECK-v01", out)

    def test_a_reply_in_two_pieces_grants(self):
        status, out, log = self.region_run("split")
        self.assertEqual(status, 6, out + log)
        self.assertIn("option region writes 1", log)

    def test_a_serial_number_is_written_and_read_back_on_a_service_station(self):
        port = free_port()
        new = self.image("new.bin", 118, "1.01")
        exe = self.make_isp(new, port, service_station=True)
        sim = self.device(118, self.image("old.bin", 118, "1.00"),
                          ["--knows", new, "--serial-number", "77", "--permission-server", str(port)])
        isp = Isp(exe, 5, "AUTO", "SetSN=4321")
        seen = isp.read_until("Power off and next power on the device", 30)
        sim.power_cycle()
        status, out, err = isp.ends_by_itself()
        out = seen + out
        sim.stop()
        self.assertEqual(status, 6, out + err + sim.log)
        self.assertRegex(out, r"Writing serial number\s+ok")
        self.assertRegex(out, r"Reading serial number\s+SN = 4321")
        self.assertIn("serial number writes 1", sim.log)


if __name__ == "__main__":
    unittest.main()
