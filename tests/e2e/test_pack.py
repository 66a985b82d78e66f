"""isp-pack end to end: every layout and kind built into one executable and listed back."""
import os
import re
import shutil
import unittest

from isp_e2e import BIN, ScratchTest, run

LAYOUTS = [6471, 8519, 25540, 28672, 29632, 32768, 33863, 34919, 54976, 57344, 59200, 63424, 65536, 67655,
           105671, 118336, 120448, 122880, 132071, 135239, 137351, 253504, 261952, 262084, 524288, 532288,
           993828, 1051712, 1051840, 1064512, 1068736, 1266864, 1326656, 2145856]


class PackAndList(ScratchTest):
    def build_all(self, layouts=LAYOUTS):
        """Every sized layout (kinds 1..6 in turn), two legacy images, block and part-table images."""
        files, expected = [], []
        for i, layout in enumerate(layouts):
            kind = 1 + i % 6
            type_ = 10 + i
            version = f"{1 + i % 9}.{i:02d}"
            f = self.path(f"s{layout}.bin")
            self.ok("isp-pack", "image", "-o", f, "--layout", layout, "--type", type_, "--version", version,
                    "--record-kind", kind, "--seed", i)
            files.append(("sized", f))
            expected.append(("sized", layout + 4, type_ if kind >= 3 else 0, version))
        for layout, version, clock, shown in [(32768, "1.02", 12, "1.02 12MHz"), (65536, "9.58", 24, "9.58 24MHz")]:
            f = self.path(f"legacy{layout}.bin")
            self.ok("isp-pack", "image", "-o", f, "--layout", layout, "--record-kind", "none", "--version", version,
                    "--clock", clock)
            files.append(("sized", f))
            expected.append(("sized", layout + 4, 0, shown))
        for n, blocks in enumerate([0, 1, 40]):
            f = self.path(f"block{n}.bin")
            self.ok("isp-pack", "image", "-o", f, "--blocks", blocks, "--type", 189, "--version", "2.0" + str(n))
            files.append(("block", f))
            expected.append(("block", 128 * blocks + 72, 189, "2.0" + str(n)))
        f = self.path("parts.bin")
        self.ok("isp-pack", "image", "-o", f, "--parts", "3,1,7", "--type", 166, "--version", "3.33", "--text", "PARTS")
        files.append(("parts", f))
        expected.append(("parts", 128 * 4 + 128 * 11 + 4, 166, "3.33"))

        args = []
        for kind, f in files:
            args += ["--kind", kind, f]
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), *args)
        return exe, expected

    def parse(self, listing):
        rows = []
        for line in listing.splitlines():
            m = re.match(r"\s*(\d+)\s+(\w+)\s+(\d+)\s+(ok|bad)\s*(\d*)\s*(.*)", line)
            if m:
                rows.append(m.groups())
        return rows

    def test_every_layout_and_kind_lists_back_with_check_ok(self):
        exe, expected = self.build_all()
        self.assertTrue(os.access(exe, os.X_OK), "the copy keeps the executable's permissions")
        r = self.ok("isp-pack", "list", exe)
        rows = self.parse(r.stdout)
        self.assertEqual(len(rows), len(expected), r.stdout)
        for row, (kind, length, type_, version) in zip(rows, expected):
            number, k, stored, check, listed_type, rest = row
            self.assertEqual((k, int(stored), check, int(listed_type)), (kind, length, "ok", type_), row)
            self.assertIn(" v" + version, " " + rest, row)

        # A second build on top of the first replaces its container rather than adding to it.
        again = self.path("again")
        self.ok("isp-pack", "build", "-o", again, "--exe", exe, "--kind", "block", self.path("block1.bin"))
        self.assertEqual(len(self.parse(self.ok("isp-pack", "list", again).stdout)), 1)

    def test_a_flipped_byte_fails_exactly_its_entry(self):
        exe, expected = self.build_all(layouts=[6471, 8519, 28672, 122880])
        with open(exe, "rb") as fh:
            original = fh.read()
        starts = [m.start() for m in re.finditer(re.escape(bytes.fromhex("A7ADB3B5BFC1C5C7D3DFE3E5E9EFF1FB")), original)]
        starts += [m.start() for m in re.finditer(re.escape(bytes.fromhex("FBF1EFE9E5E3DFD3C7C5C1BFB5B3AD")), original)]
        starts.sort()
        self.assertEqual(len(starts), len(expected))
        damaged = self.path("damaged")
        for index, start in enumerate(starts):
            length = int.from_bytes(original[start + 16:start + 20], "little")
            # a data byte, the last check byte, a length byte
            for offset in (20 + (index * 7919) % (length - 4), 16 + length + 3, 16):
                data = bytearray(original)
                data[start + offset] ^= 0x10
                with open(damaged, "wb") as fh:
                    fh.write(data)
                r = run("isp-pack", "list", damaged)
                self.assertEqual(r.returncode, 1, r.stdout)
                rows = self.parse(r.stdout)
                bad = [int(row[0]) for row in rows if row[3] == "bad"]
                self.assertEqual(bad, [index + 1], f"entry {index + 1}, offset {offset}:\n{r.stdout}")
                self.assertEqual(len(rows), len(expected), r.stdout)
        # A damaged marker hides its entry from the scan; the listing says so.
        data = bytearray(original)
        data[starts[3] + 5] ^= 0x01
        with open(damaged, "wb") as fh:
            fh.write(data)
        r = run("isp-pack", "list", damaged)
        self.assertEqual(r.returncode, 1)
        self.assertIn("damaged entry marker at file offset %d" % starts[3], r.stdout)
        self.assertEqual(len(self.parse(r.stdout)), len(expected) - 1)

    def test_errors_say_what_is_wrong_and_leave_nothing_behind(self):
        out = self.path("out.bin")
        cases = [
            (["image", "-o", out, "--layout", 40000, "--type", 5, "--version", "1.00"], "not the data length"),
            (["image", "-o", out, "--layout", 6471, "--type", 70000, "--version", "1.00"], "--type must be a number from 1 to 65535"),
            (["image", "-o", out, "--layout", 6471, "--type", 300, "--version", "1.00", "--record-kind", 3], "up to 255"),
            (["image", "-o", out, "--layout", 6471, "--type", 3, "--version", "1.0"], "must read d.dd"),
            (["image", "-o", out, "--layout", 6471, "--blocks", 2, "--type", 3, "--version", "1.00"], "exactly one of"),
            (["image", "-o", out, "--layout", 6471, "--record-kind", "none", "--version", "1.00"], "legacy layouts"),
            (["build", "-o", out, "--exe", os.path.join(BIN, "isp"), self.path("missing.bin")], "cannot read"),
            (["build", "-o", out, "--exe", self.path("no-exe"), self.path("x")], "cannot read"),
            (["list", self.path("missing")], "cannot read"),
            (["frobnicate"], "unknown command"),
        ]
        for args, message in cases:
            r = run("isp-pack", *args)
            self.assertNotEqual(r.returncode, 0, args)
            self.assertIn(message, r.stderr, args)
            self.assertFalse(os.path.exists(out), args)
            self.assertEqual([n for n in os.listdir(self.dir) if "tmp" in n], [])
        # A plain file of the wrong length cannot become a sized entry.
        with open(self.path("odd.bin"), "wb") as fh:
            fh.write(b"\0" * 1000)
        r = run("isp-pack", "build", "-o", out, "--exe", os.path.join(BIN, "isp"), self.path("odd.bin"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("not the data length of any sized layout", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_list_of_an_executable_without_container_fails(self):
        r = run("isp-pack", "list", os.path.join(BIN, "isp"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no firmware entries", r.stderr)


if __name__ == "__main__":
    unittest.main()
