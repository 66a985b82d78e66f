"""The real isp updating a simulated RS-485 bus of the expanders switched into ISP mode
(isp-devsim --bus) one after the other in one automatic run: a blank one, an older one and a
current one."""
import re
import unittest

from test_bus_run import BusScratch
from test_isp_run import DevSim, Isp


class OneByOneBusRun(BusScratch):
    def test_one_by_one_update_of_blank_older_and_current_expanders(self):
        new193 = self.image("new193.bin", 193, "1.05", 5)
        old193 = self.image("old193.bin", 193, "1.00", 6)
        exe = self.carrying(new193)
        # 1 is blank, 5 runs the older firmware, 9 the carried one.
        sim = DevSim(self.path("dev"), extra=["--bus", "193@1,193@5,193@9", "--bus-image", f"193@5={old193}",
                                             "--bus-image", f"193@9={new193}", "--knows", new193])
        self.addCleanup(sim.stop)
        status, out, err = Isp(exe, 5, "AUTO").ends_by_itself(timeout=120)
        self.assertEqual(status, 6, out + err)
        name = "Expander EX-193 (STM32F100)"
        self.assertIn(f"0x0001: {name} - updated\n0x0005: {name} - updated\n0x0009: {name} - the same", err)
        self.assertNotIn("error, not updated", err)
        sim.stop()
        for a in (1, 5, 9):
            # Written or found the same, each is restarted out of its boot loader.
            self.assertRegex(sim.log, f"expander type 193 at {a} holds {re.escape(new193)}, restarted [1-9]")


if __name__ == "__main__":
    unittest.main()
