"""Faults of the device and of the line, played by isp-devsim against the real isp in an
unattended run: every run ends by itself, in the class its fault calls for, and reports
success (5 or 6) only for a device whose memory holds the image."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from isp_e2e import BIN, Simulator, run

LAYOUT = 6471    # the smallest sized layout: 50 blocks, 10 s for a long command
# A legacy layout whose long commands wait 1.2 s: four unanswered erases end in seconds, not in a minute.
QUICK_ERASE_LAYOUT = 32768
DEADLINE_S = 50  # a run still going after this has hung
WORKERS = 6      # the runs are independent; most of their time is waiting on the line


@dataclass(frozen=True)
class Case:
    name: str
    type: int
    faults: tuple
    classes: frozenset  # the exit classes the run may end in
    layout: int = LAYOUT


CASES = (
    Case("no_fault", 13, (), frozenset({6})),
    Case("no_boot_loader_answers", 13, ("silent",), frozenset({3})),
    Case("silent_during_erase", 13, ("silent-from=erase",), frozenset({4}), layout=QUICK_ERASE_LAYOUT),
    Case("silent_during_writing", 13, ("silent-after=5",), frozenset({4})),
    Case("silent_during_verify", 13, ("silent-from=verify",), frozenset({4})),
    Case("bit_flipped_in_every_write_pass", 13, ("flip-bit=7",), frozenset({4})),
    Case("bit_flipped_in_the_first_write_pass", 13, ("flip-bit-once=7",), frozenset({6})),
    # Not verified by the tool: the device finishes the update by itself, and the pass that
    # waits for it finds the old firmware still there.
    Case("bit_flipped_on_a_device_that_finishes_by_itself", 146, ("flip-bit=7",), frozenset({4})),
    # Checked frames: a hit frame fails its check, and the exchange is repeated.
    Case("line_noise_on_hex_text_frames", 24, ("line-noise=1000",), frozenset({6, 3, 4})),
    Case("line_noise_on_crc_frames", 166, ("line-noise=1000",), frozenset({6, 3, 4})),
    Case("cable_pulled_mid_write", 13, ("unplug-after=20",), frozenset({4})),
    Case("junk_before_the_first_reply", 13, ("junk-first=24",), frozenset({6})),
)


@dataclass
class Outcome:
    status: object  # the exit status; None when the run had to be killed
    seconds: float
    out: str
    sim_log: str
    memory: bytes


def tail(text, lines=25):
    return "\n".join(text.replace("\r", "\n").splitlines()[-lines:])


class FaultInjection(unittest.TestCase):
    outcomes = {}

    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory(prefix="isp-faults-")
        cls.dir = cls._dir.name
        cls.images = {}
        exes = {}
        for key in sorted({(c.type, c.layout) for c in CASES}):
            type_, layout = key
            old, new = (os.path.join(cls.dir, f"{v}-{type_}-{layout}.bin") for v in ("old", "new"))
            # Different blocks as well as versions: a memory left half written cannot pass for the new.
            for path, version, seed in ((old, "1.00", 1), (new, "1.01", 2)):
                cls.make("image", "-o", path, "--layout", layout, "--type", type_, "--version", version,
                         "--seed", seed)
            exes[key] = os.path.join(cls.dir, f"isp-{type_}-{layout}")
            cls.make("build", "-o", exes[key], "--exe", os.path.join(BIN, "isp"), new)
            with open(new, "rb") as fh:
                cls.images[key] = (old, new, fh.read())
        # The longest runs, those waiting out a silent device, first, so the short ones fill the gaps.
        order = sorted(CASES, key=lambda c: not any(f.startswith("silent") for f in c.faults))
        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            for case, outcome in zip(order, pool.map(lambda c: cls.play(c, exes[(c.type, c.layout)]), order)):
                cls.outcomes[case.name] = outcome
        for case in CASES:
            o = cls.outcomes[case.name]
            print(f"{case.name}: {'still running' if o.status is None else o.status} after {o.seconds:.1f} s",
                  file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    @staticmethod
    def make(*args):
        r = run("isp-pack", *args)
        if r.returncode != 0:
            raise RuntimeError(f"isp-pack {args}: {r.stdout}{r.stderr}")

    @classmethod
    def play(cls, case, exe):
        folder = os.path.join(cls.dir, case.name)
        os.mkdir(folder)
        link, memory = os.path.join(folder, "dev"), os.path.join(folder, "memory.bin")
        old, new, _ = cls.images[(case.type, case.layout)]
        args = ["--type", case.type, "--image", old, "--knows", new, "--link", link, "--memory-out", memory]
        for fault in case.faults:
            args += ["--fault", fault]
        sim = Simulator(args)
        env = {k: v for k, v in os.environ.items()
               if k not in ("ISP_CONFIG", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        started = time.monotonic()
        # Standard input stays open: a run waiting for an operator waits, and is seen to.
        isp = subprocess.Popen([exe, "--console", link, "FULLAUTO"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace", env=env)
        try:
            out, _ = isp.communicate(timeout=DEADLINE_S)
            status = isp.returncode
        except subprocess.TimeoutExpired:
            isp.kill()
            out, _ = isp.communicate()
            status = None
        seconds = time.monotonic() - started
        sim.stop()
        data = b""
        if os.path.exists(memory):
            with open(memory, "rb") as fh:
                data = fh.read()
        shutil.rmtree(folder, ignore_errors=True)
        return Outcome(status, seconds, out, sim.log, data)

    def check(self, case):
        o = self.outcomes[case.name]
        story = f"\n--- isp ({o.seconds:.1f} s) ---\n{tail(o.out)}\n--- isp-devsim ---\n{tail(o.sim_log, 12)}"
        self.assertIsNotNone(o.status, f"still running after {DEADLINE_S} s" + story)
        self.assertIn(o.status, case.classes, story)
        self.assertRegex(o.out, rf"Exit code {o.status}\b", story)
        if o.status in (5, 6):
            self.assertEqual(o.memory, self.images[(case.type, case.layout)][2], "success reported, but the memory differs" + story)


def add_case(case):
    def test(self):
        self.check(case)
    test.__doc__ = f"{case.name}: {' '.join(case.faults) or 'no fault'} ends in {sorted(case.classes)}"
    setattr(FaultInjection, "test_" + case.name, test)


for c in CASES:
    add_case(c)


if __name__ == "__main__":
    unittest.main()
