"""isp --list-ports: the serial ports with the COM names that [ports] maps to them, a port the
user may not open (with the reason and what to do), an entry whose device is not there, and
the maker's USB devices served by isp-devsim --usb; the same as JSON with --report."""
import os
import shutil
import unittest

from isp_e2e import BIN, ScratchTest, Simulator, read_report, run

USB_TYPE = 41

# Root may open anything: the listing then runs as an unprivileged user, for whom the
# permission of a device counts.
UNPRIVILEGED = {"user": 65534, "group": 65534, "extra_groups": []} if os.geteuid() == 0 else {}


class ListPorts(ScratchTest):
    def pty(self):
        controller, follower = os.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, follower)
        return os.ttyname(follower)

    def test_mapped_ports_a_refused_one_a_missing_one_and_simulated_usb_devices(self):
        os.chmod(self.dir, 0o755)
        free5, free12, refused = self.pty(), self.pty(), self.pty()
        for path in (free5, free12):
            os.chmod(path, 0o666)
        os.chmod(refused, 0)
        absent = self.path("absent")
        socket = self.path("usb.sock")
        exe = self.path("isp")
        shutil.copy(os.path.join(BIN, "isp"), exe)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{free5}"\nCOM12 = "{free12}"\nCOM7 = "{refused}"\nCOM9 = "{absent}"\n'
                     f'[usb]\nbackend = "sim:{socket}"\n')
        sim = Simulator(["--type", USB_TYPE, "--layout", 6471, "--usb", socket])
        self.addCleanup(sim.stop)
        os.chmod(socket, 0o777)
        out_dir = self.path("out")
        os.makedirs(out_dir)
        os.chmod(out_dir, 0o777)
        report = os.path.join(out_dir, "ports.json")

        r = run(exe, "--list-ports", "--report", report, timeout=60, **UNPRIVILEGED)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.splitlines()

        def line_of(device):
            return next(i for i, line in enumerate(lines) if line.split()[1:2] == [device])

        # The offered ports in the port list's order (COM5 before COM12), each with its COM name.
        self.assertEqual(lines[line_of(free5)].split(), ["COM5", free5])
        self.assertEqual(lines[line_of(free12)].split(), ["COM12", free12])
        self.assertLess(line_of(free5), line_of(free12))
        # The refused one says why, and what to do, on the line under it.
        self.assertEqual(lines[line_of(refused)].split(), ["COM7", refused])
        why = lines[line_of(refused) + 1]
        self.assertIn("cannot be opened", why)
        self.assertIn("Permission denied", why)
        self.assertTrue("usermod" in why or "administrator" in why, why)
        self.assertIn("not there", lines[line_of(absent) + 1])
        self.assertIn(f"sim-usb-{USB_TYPE}", r.stdout)
        self.assertIn('"T41"', r.stdout)

        record = read_report(report)
        self.assertEqual(record["kind"], "portList")
        ports = {p["device"]: p for p in record["serialPorts"]}
        self.assertEqual({d: (ports[d]["comName"], ports[d]["present"], ports[d]["problem"]) for d in (free5, free12)},
                         {free5: ("COM5", True, None), free12: ("COM12", True, None)})
        self.assertEqual((ports[refused]["comName"], ports[refused]["present"]), ("COM7", True))
        self.assertIn("Permission denied", ports[refused]["problem"])
        self.assertEqual((ports[absent]["comName"], ports[absent]["present"]), ("COM9", False))
        self.assertEqual(record["usbVendorId"], 0x1D3A)
        self.assertEqual([(u["path"], u["productId"], u["product"], u["serialNumber"], u["problem"])
                          for u in record["usbDevices"]],
                         [(f"sim-usb-{USB_TYPE}", USB_TYPE, "T41", "1", None)])

    def test_without_ports_or_devices_it_says_so_and_exits_0(self):
        exe = self.path("isp")
        shutil.copy(os.path.join(BIN, "isp"), exe)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[usb]\nbackend = "sim:{self.path("nobody-serves-this")}"\n')
        r = run(exe, "--list-ports", timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        usb = r.stdout[r.stdout.index("USB HID devices of vendor 1D3A"):]
        self.assertIn("none found", usb)

    def test_it_is_a_command_of_its_own(self):
        for args, words in ((["--list-ports", "5", "AUTO"], "takes no port"),
                            (["--list-ports", "--info"], "separate commands"),
                            (["--list-ports", "--file-server"], "separate commands")):
            with self.subTest(args=args):
                r = run("isp", *args, timeout=60)
                self.assertEqual(r.returncode, 64, r.stdout + r.stderr)
                self.assertIn(words, r.stderr)


if __name__ == "__main__":
    unittest.main()
