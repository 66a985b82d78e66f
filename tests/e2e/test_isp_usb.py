"""The real isp updating every USB device that isp-devsim --usb plays, each served at a local
socket: the tool finds it, wakes it where it must, follows it off the bus and back, writes it,
and on a second run finds it current."""
import os
import pty
import re
import signal
import termios
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from isp_e2e import BIN, ScratchTest, Simulator
from test_isp_run import Isp

# The keypads' and modules' layout: the one whose erase unlock leaves them out by name.
SIZED = ("--layout", 29632)
# The modules a program serves by their type from its container, as on a panel's bus.
BLOCKS = ("--blocks", 64)


@dataclass(frozen=True)
class Case:
    type: int
    image: tuple
    woken: bool = False   # its firmware is woken: it restarts into its boot loader off the bus
    back: bool = False    # it leaves the bus when it restarts and comes back
    dialog: bool = False  # reached over USB or a serial port: the operator picks USB each pass
    cable: bool = False   # the operator pulls its cable while the tool waits for it, and plugs it back

    @property
    def kind(self):
        return "block" if self.image == BLOCKS else "sized"


CASES = (
    Case(41, SIZED, woken=True, back=True, cable=True),
    Case(105, SIZED, woken=True, back=True),
    Case(165, SIZED, woken=True, back=True),
    Case(141, SIZED, woken=True),
    Case(142, SIZED, woken=True),
    Case(262, SIZED, woken=True),
    Case(131, SIZED, woken=True, back=True),
    Case(144, SIZED, woken=True, back=True),
    Case(154, SIZED, woken=True, back=True),
    Case(191, SIZED, woken=True, back=True),
    Case(39, SIZED),  # the modules behind a keypad: polled through it
    Case(100, SIZED),
    Case(138, SIZED, back=True),
    Case(159, BLOCKS, back=True, dialog=True),
    Case(189, BLOCKS, back=True),
)
RUN_TIMEOUT = 240


class UsbDevSim(Simulator):
    """isp-devsim --usb serving one device at `socket`, until stopped."""

    def __init__(self, type_, socket, image, kind, knows, memory_out, extra=()):
        super().__init__(["--type", type_, "--usb", socket, "--image", image, "--kind", kind, "--knows", knows,
                          "--memory-out", memory_out, *extra])

    def cable(self):
        """Pulls the cable, or plugs it in again."""
        self.proc.send_signal(signal.SIGUSR2)


class OperatorIsp(Isp):
    """isp started without a port, its input a terminal: the operator starts the run, picks USB
    in the port dialog, agrees to the update, and quits once the run is over."""

    def __init__(self, exe):
        self.terminal, answers = pty.openpty()
        attributes = termios.tcgetattr(answers)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(answers, termios.TCSANOW, attributes)
        super().__init__(exe, stdin=answers)
        os.close(answers)

    def operate(self, timeout):
        """The exit status and what it wrote; None as status when it did not end in time."""
        prompts = re.compile(r"\[p\]rogram, \[i\]nformation or \[q\]uit: |Number, or empty to cancel: |"
                             r"\[y\]es / \[n\]o(?: / yes to \[a\]ll)?: ")
        deadline = time.monotonic() + timeout
        seen, answered, runs = "", 0, 0
        while time.monotonic() < deadline and self.proc.poll() is None:
            seen += self.read_until("\x00", 0.2)
            for prompt in prompts.finditer(seen, answered):
                if prompt.group(0).startswith("[p]"):
                    answer = "q" if runs else "p"
                    runs += 1
                elif prompt.group(0).startswith("Number"):
                    answer = re.findall(r"(\d+)\) USB\n", seen[:prompt.start()])[-1]
                else:
                    answer = "y"
                os.write(self.terminal, (answer + "\n").encode())
                answered = prompt.end()
        status, out, err = self.ends_by_itself(timeout=max(1, deadline - time.monotonic()))
        os.close(self.terminal)
        return status, seen + out, err


def restarted_and_back(restarts):
    """The device said it restarted that many times and came back onto the bus after the last."""
    def seen(lines):
        at = [i for i, line in enumerate(lines) if line == "isp-devsim: restarted"]
        return len(at) >= restarts and "isp-devsim: back on the bus" in lines[at[restarts - 1]:]
    return seen


class UsbRun(ScratchTest):
    def folder(self, name):
        path = self.path(name)
        os.mkdir(path)
        return path

    def prepare(self, case, folder):
        """Images, the tool carrying the newer one, its settings and the device holding the older."""
        def image(name, version, seed):
            path = os.path.join(folder, name)
            self.ok("isp-pack", "image", "-o", path, *case.image, "--type", case.type, "--version", version,
                    "--seed", seed)
            return path
        new, old = image("new.bin", "1.01", 2), image("old.bin", "1.00", 1)
        exe = os.path.join(folder, "isp")
        self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), "--kind", case.kind, new)
        socket = os.path.join(folder, "usb.sock")
        with open(os.path.join(folder, "isp.toml"), "w") as fh:
            fh.write(f'[usb]\nbackend = "sim:{socket}"\n')
        return exe, new, old, socket

    def run_isp(self, case, exe, sim=None):
        """One run to its end: unattended, or by the operator where a port dialog comes first.
        With `sim`, the cable is pulled while the tool waits for the restarted device, and
        plugged in again once the device is up."""
        if case.dialog:
            return OperatorIsp(exe).operate(RUN_TIMEOUT)
        isp = Isp(exe, 1, "AUTO")
        seen = ""
        if sim is not None:
            seen = isp.read_until("Waiting for end of programming", RUN_TIMEOUT)
            sim.cable()
            sim.wait_for(lambda lines: "isp-devsim: up again, waiting for its cable" in lines, 30)
            sim.cable()
        status, out, err = isp.ends_by_itself(timeout=RUN_TIMEOUT)
        return status, seen + out, err

    def update_twice(self, case):
        """Runs the tool twice against a device that holds the older image; what came of it."""
        folder = self.folder(f"t{case.type}")
        exe, new, old, socket = self.prepare(case, folder)
        memory = os.path.join(folder, "memory.bin")
        sim = UsbDevSim(case.type, socket, old, case.kind, new, memory)
        try:
            first = self.run_isp(case, exe, sim if case.cable else None)
            if case.back:
                # A run may start only once the device is back from the restart that ended the last.
                sim.wait_for(restarted_and_back(first[1].count("Restarting")), 60)
            second = self.run_isp(case, exe)
        finally:
            sim.stop()
        with open(memory, "rb") as fh:
            held = fh.read()
        with open(new, "rb") as fh:
            image = fh.read()
        # A block image's tag and record after its blocks are no part of the device's memory.
        return first, second, held, image if case.kind == "sized" else image[:-68], sim.log

    def test_every_usb_type_is_updated_and_then_found_current(self):
        with ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(self.update_twice, CASES))
        for case, (first, second, held, image, log) in zip(CASES, results):
            with self.subTest(type=case.type):
                self.assertEqual(first[0], 6, first[1] + first[2] + log)
                self.assertIn("firmware successfully updated", first[1])
                self.assertTrue(held == image, "device memory differs from the image\n" + log)
                self.assertEqual(second[0], 5, second[1] + second[2] + log)
                if case.woken:
                    # Off the bus into its boot loader, and found again under its new node.
                    self.assertIn("entered boot loader", log)
                    self.assertIn(f"opened sim-usb-{case.type}#", log)
                if case.cable:
                    self.assertRegex(log, r"USB cable pulled\n(.*\n)*isp-devsim: up again, waiting for its cable\n"
                                          r"(.*\n)*isp-devsim: USB cable plugged in\nisp-devsim: back on the bus\n")

    def test_a_keypad_without_its_module_is_restarted_out_of_its_boot_loader(self):
        case = Case(39, SIZED)
        folder = self.folder("alone")
        exe, new, old, socket = self.prepare(case, folder)
        sim = UsbDevSim(case.type, socket, old, case.kind, new, os.path.join(folder, "memory.bin"),
                        extra=["--fault", "silent"])
        self.addCleanup(sim.stop)
        status, out, err = self.run_isp(case, exe)
        sim.stop()
        self.assertEqual(status, 3, out + err + sim.log)
        self.assertRegex(out, r"not found\n(.*\n)*Restarting +ok\n")
        self.assertIn("keypad restarted", sim.log)


if __name__ == "__main__":
    unittest.main()
