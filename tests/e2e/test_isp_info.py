"""isp --info: the firmware a copy of isp carries, with versions aligned, the wireless devices'
versions of a wireless controller's firmware listed first, and exit status 1 with the run's
message when it carries none."""
import os
import shutil
import unittest

from isp_e2e import BIN, ScratchTest, run

# The wireless directory of a controller's firmware: entry e (0-20) at this offset + stride x e,
# entries of devices 28 and 38 at their own places; each entry is the device number, major,
# minor, year (two BCD bytes), month, day.
DIRECTORY = [(411_696 + 28_704 * e, e) for e in range(21)] + [(320_496, 28), (382_992, 38)]
CONTROLLER_LAYOUT = 1_051_712


class Info(ScratchTest):
    def image(self, name, type_, version, layout=6471):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--layout", layout, "--type", type_, "--version", version)
        return path

    def carrying(self, *images):
        exe = self.path("isp")
        if images:
            self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), *images)
        else:
            shutil.copy(os.path.join(BIN, "isp"), exe)
        return exe

    def test_several_entries_one_line_each_with_the_versions_in_one_column(self):
        exe = self.carrying(self.image("a.bin", 159, "1.10"), self.image("b.bin", 189, "2.20"),
                            self.image("c.bin", 13, "3.05"))
        r = run(exe, "--info")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 3, r.stdout)
        for version in ("v1.10", "v2.20", "v3.05"):
            self.assertEqual(sum(version in line for line in lines), 1, r.stdout)
        self.assertEqual(len({line.index(" v") for line in lines}), 1, "the versions start in one column:\n" + r.stdout)

    def test_a_wireless_controller_first_adds_its_devices_versions(self):
        controller = self.image("wx.bin", 157, "1.02", layout=CONTROLLER_LAYOUT)
        with open(controller, "r+b") as fh:
            for offset, number in DIRECTORY:
                fh.seek(offset)
                # Device 5's entry carries another number: it is shown as "???".
                fh.write(bytes([number if number != 5 else 99, 1, 0x07, 0x20, 0x19, 0x05, 0x31]))
        exe = self.carrying(controller)
        r = run(exe, "--info")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertIn("Wireless controller", lines[0])
        self.assertEqual(lines[1], "", r.stdout)
        directory = lines[2:]
        self.assertEqual(len(directory), 23, r.stdout)
        self.assertIn("Motion detector RM-10 v1.07 2019-05-31", [line.strip() for line in directory])
        self.assertIn("??? v1.07 2019-05-31", [line.strip() for line in directory])
        self.assertEqual(directory, sorted(directory, key=str.lstrip), "sorted by name")

    def test_no_firmware_gives_1_and_the_message_of_a_run(self):
        exe = self.carrying()
        r = run(exe, "--info")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertIn("No firmware loaded.", r.stderr)
        # A run says the same.
        self.assertIn("No firmware loaded.", run(exe, "--console").stdout)


if __name__ == "__main__":
    unittest.main()
