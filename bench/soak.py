#!/usr/bin/env python3
"""Soak: many consecutive updates in ONE isp process, through the terminal's "program again".

isp runs in the terminal front end with a pseudo-terminal on its standard input (so the run's
questions are asked: each is answered "y", and the port list with the simulator's COM5); before
every run a fresh isp-devsim plays a device that
still holds the old firmware, so every run is a whole update: entry, erase, blank check, write,
verify, restart. Every SAMPLE_EVERY runs, at the idle prompt (no port open), the isp process's
open file descriptors (/proc/PID/fd), threads (/proc/PID/task) and resident memory (VmRSS) are
sampled and printed as a table. The script fails (exit 1) when a run does not end in 6 or when
anything grows beyond noise between the first sample and the last.

Not run by ctest: it takes a few minutes.

usage: bench/soak.py [--bin build/bin] [--runs 200] [--every 20] [--type 13] [--layout 6471]
"""
import argparse
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

IDLE_PROMPT = "[p]rogram, [i]nformation or [q]uit: "
QUESTION = re.compile(r"\[y\]es / \[n\]o(?: / yes to \[a\]ll)?: $")
PORT_LIST = re.compile(r"^\s*(\d+)\) COM5$", re.M)
PORT_QUESTION = "Number, or empty to cancel: "
EXIT_LINE = re.compile(r"Exit code (\d+): result (\d+)")
RUN_DEADLINE_S = 60

# Beyond noise: no descriptor or thread may stay behind; resident memory may wander by the
# allocator's page cache, not by something kept per run.
RSS_NOISE_KB = 1024


class Soak:
    def __init__(self, args, work):
        self.bin = args.bin
        self.work = work
        self.type = args.type
        self.link = os.path.join(work, "dev")
        self.old = os.path.join(work, "old.bin")
        self.new = os.path.join(work, "new.bin")
        self.exe = os.path.join(work, "isp")
        self.tool("isp-pack", "image", "-o", self.old, "--layout", args.layout, "--type", args.type, "--version",
                  "1.00", "--seed", "1")
        self.tool("isp-pack", "image", "-o", self.new, "--layout", args.layout, "--type", args.type, "--version",
                  "1.01", "--seed", "2")
        self.tool("isp-pack", "build", "-o", self.exe, "--exe", os.path.join(self.bin, "isp"), self.new)
        with open(os.path.join(work, "isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.link}"\n')
        self.devsim = None
        self.seen = ""

    def tool(self, program, *args):
        subprocess.run([os.path.join(self.bin, program), *map(str, args)], check=True, capture_output=True)

    def start_device(self):
        self.stop_device()
        self.devsim = subprocess.Popen(
            [os.path.join(self.bin, "isp-devsim"), "--type", str(self.type), "--image", self.old, "--knows", self.new,
             "--link", self.link], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if not self.devsim.stdout.readline():
            sys.exit("isp-devsim did not start")

    def stop_device(self):
        if self.devsim is None:
            return
        self.devsim.send_signal(signal.SIGINT)
        try:
            self.devsim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.devsim.kill()
            self.devsim.wait()
        self.devsim.stdout.close()
        self.devsim = None

    def start_isp(self):
        master, slave = pty.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[3] &= ~termios.ECHO  # the answers are not read back
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        env = {k: v for k, v in os.environ.items()
               if k not in ("ISP_CONFIG", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        # With a run report, as production stations run it: written after every run.
        report = os.path.join(self.work, "report.json")
        self.isp = subprocess.Popen([self.exe, "--console", "5", "--report", report], stdin=slave, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, env=env)
        os.close(slave)
        self.answers = master
        os.set_blocking(self.isp.stdout.fileno(), False)

    def say(self, text):
        os.write(self.answers, text.encode())

    def one_run(self):
        """Reads the run to its exit line, answering every question yes; returns the result."""
        deadline = time.monotonic() + RUN_DEADLINE_S
        result = None
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.isp.stdout], [], [], 0.5)
            if ready:
                chunk = self.isp.stdout.read()
                if not chunk:
                    sys.exit("isp ended:\n" + self.seen[-2000:])
                self.seen += chunk.decode(errors="replace")
            if QUESTION.search(self.seen):
                self.seen = self.seen[:-1]  # consumed
                self.say("y\n")
            if self.seen.endswith(PORT_QUESTION):
                m = PORT_LIST.search(self.seen)
                if not m:
                    sys.exit("COM5 is not in the port list:\n" + self.seen[-2000:])
                self.seen = self.seen[:-1]
                self.say(m.group(1) + "\n")
            m = EXIT_LINE.search(self.seen)
            if m:
                result = int(m.group(2))
            if result is not None and self.seen.endswith(IDLE_PROMPT):
                self.seen = ""
                return result
        sys.exit(f"a run did not end within {RUN_DEADLINE_S} s:\n" + self.seen[-2000:])

    def sample(self):
        pid = self.isp.pid
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        threads = len(os.listdir(f"/proc/{pid}/task"))
        with open(f"/proc/{pid}/status") as fh:
            rss = int(re.search(r"VmRSS:\s+(\d+) kB", fh.read()).group(1))
        return fds, threads, rss

    def finish(self):
        self.say("q\n")
        try:
            self.isp.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.isp.kill()
        os.close(self.answers)
        self.stop_device()


def verdict(samples):
    """What grew beyond noise between the first sample and the later ones."""
    (_, fds0, threads0, rss0), later = samples[0], samples[1:]
    problems = []
    if any(fds > fds0 for _, fds, _, _ in later):
        problems.append(f"open descriptors grew from {fds0} to {max(s[1] for s in later)}")
    if any(threads > threads0 for _, _, threads, _ in later):
        problems.append(f"threads grew from {threads0} to {max(s[2] for s in later)}")
    last_rss = later[-1][3] if later else rss0
    if last_rss - rss0 > RSS_NOISE_KB:
        problems.append(f"resident memory grew by {last_rss - rss0} kB (noise: {RSS_NOISE_KB} kB)")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser.add_argument("--bin", default=os.path.join(root, "build", "bin"))
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--every", type=int, default=20)
    parser.add_argument("--type", type=int, default=13)
    parser.add_argument("--layout", type=int, default=6471)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="isp-soak-") as work:
        soak = Soak(args, work)
        samples = []
        failures = 0
        started = time.monotonic()
        print(f"{'run':>5} {'fds':>5} {'threads':>8} {'VmRSS kB':>9} {'elapsed s':>10}", flush=True)
        try:
            soak.start_device()
            soak.start_isp()  # the port on the command line: the first run starts at once
            for n in range(1, args.runs + 1):
                if n > 1:
                    soak.start_device()
                    soak.say("p\n")
                result = soak.one_run()
                if result != 6:
                    failures += 1
                    print(f"run {n} ended in {result}", flush=True)
                if n % args.every == 0:
                    fds, threads, rss = soak.sample()
                    samples.append((n, fds, threads, rss))
                    print(f"{n:>5} {fds:>5} {threads:>8} {rss:>9} {time.monotonic() - started:>10.1f}", flush=True)
        finally:
            soak.finish()

    problems = verdict(samples) if samples else ["no sample taken"]
    if failures:
        problems.append(f"{failures} of {args.runs} runs did not end in 6")
    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print(f"OK: {args.runs} updates, nothing grew beyond noise")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
