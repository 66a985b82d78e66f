"""The real isp updating a simulated RS-485 bus of expanders (isp-devsim --bus) in one
automatic run: the scan, the choice taken as proposed, the group update of two types, and a
bus with nothing to do."""
import os
import unittest

from isp_e2e import BIN, ScratchTest, read_report
from test_isp_run import DevSim, Isp

BLOCKS = 16


class BusScratch(ScratchTest):
    """A scratch folder with block images made by isp-pack and an isp that carries some."""

    def image(self, name, type_, version, seed):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--blocks", BLOCKS, "--type", type_, "--version", version,
                "--seed", seed)
        return path

    def carrying(self, *images):
        exe = self.path("isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), "--kind", "block", *images)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.path("dev")}"\n')
        return exe


class BusRun(BusScratch):
    def test_an_unattended_run_on_a_bus_with_every_expander_current_ends_as_the_same(self):
        new190 = self.image("new190.bin", 190, "1.05", 1)
        exe = self.carrying(new190)
        sim = DevSim(self.path("dev"), extra=["--bus", "190@3,190@4", "--bus-image", f"190={new190}",
                                             "--knows", new190])
        self.addCleanup(sim.stop)
        status, out, err = Isp(exe, 5, "AUTO").ends_by_itself(timeout=120)
        self.assertEqual(status, 5, out + err)
        self.assertIn("0x0003: Bus module BM-190 - the same\n0x0004: Bus module BM-190 - the same", err)
        self.assertNotIn("Choose which ones you want to update", out)

    def test_eight_expanders_of_two_types_are_updated_in_one_run(self):
        new190 = self.image("new190.bin", 190, "1.05", 1)
        new217 = self.image("new217.bin", 217, "1.05", 2)
        old190 = self.image("old190.bin", 190, "1.00", 3)
        old217 = self.image("old217.bin", 217, "1.00", 4)
        exe = self.carrying(new190, new217)

        addresses = {190: [1, 7, 20, 33, 64], 217: [2, 90, 126]}
        bus = ",".join(f"{t}@{a}" for t, list_ in addresses.items() for a in list_)
        sim = DevSim(self.path("dev"), extra=["--bus", bus, "--bus-image", f"190={old190}",
                                             "--bus-image", f"217={old217}", "--knows", new190, "--knows", new217])
        self.addCleanup(sim.stop)
        status, out, err = Isp(exe, 5, "AUTO", "--report", self.path("report.json")).ends_by_itself(timeout=600)
        self.assertEqual(status, 6, out + err)
        # The check list starts a line of its own, after the status of the version reading.
        self.assertRegex(out, r"(?m)^Choose which ones you want to update$")
        for type_, list_ in addresses.items():
            for a in list_:
                self.assertIn(f"0x{a:04X}: Bus module BM-{type_} - updated", err)
        self.assertNotIn("error, not updated", err)
        # The report holds each expander's own result, in the order of the choice list.
        expanders = read_report(self.path("report.json"))["expanders"]
        expected = sorted((a, t) for t, list_ in addresses.items() for a in list_)
        self.assertEqual([(e["address"], e["deviceType"]) for e in expanders], expected)
        self.assertEqual({(e["resultClass"], e["result"]) for e in expanders}, {(6, "updated")})
        sim.stop()
        for type_, list_ in addresses.items():
            for a in list_:
                self.assertIn(f"expander type {type_} at {a} holds {new190 if type_ == 190 else new217}", sim.log)


if __name__ == "__main__":
    unittest.main()
