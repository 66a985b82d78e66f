"""isp-pack resource: the stored form of a compiled-in image, as the program carries "PELIX7"."""
import os
import unittest

from isp_e2e import BIN, ScratchTest, run

SIZED_MARKER = bytes.fromhex("A7ADB3B5BFC1C5C7D3DFE3E5E9EFF1FB")


class PackResource(ScratchTest):
    def test_a_resource_holds_what_an_entry_holds_after_its_marker_and_length(self):
        image = self.path("legacy.bin")
        self.ok("isp-pack", "image", "-o", image, "--layout", 32768, "--record-kind", "none", "--version", "2.01",
                "--clock", 24)
        resource = self.path("PELIX7")
        r = self.ok("isp-pack", "resource", "-o", resource, image)
        self.assertIn("32772 stored bytes", r.stdout)
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), image)
        with open(exe, "rb") as fh:
            program = fh.read()
        start = program.index(SIZED_MARKER)
        length = int.from_bytes(program[start + 16:start + 20], "little")
        with open(resource, "rb") as fh:
            stored = fh.read()
        self.assertEqual(length, 32772)
        self.assertEqual(stored, program[start + 20:start + 20 + length])

    def test_only_a_sized_image_becomes_a_resource(self):
        odd = self.path("odd.bin")
        with open(odd, "wb") as fh:
            fh.write(b"\0" * 1000)
        out = self.path("out")
        for args, message in [([odd], "cannot be a compiled-in image"), ([self.path("missing")], "cannot read"),
                              ([], "name one plain image file")]:
            r = run("isp-pack", "resource", "-o", out, *args)
            self.assertNotEqual(r.returncode, 0, args)
            self.assertIn(message, r.stderr, args)
            self.assertFalse(os.path.exists(out), args)


if __name__ == "__main__":
    unittest.main()
