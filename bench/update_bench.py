#!/usr/bin/env python3
"""Whole unattended updates of a 1,051,712-byte image at 115,200 bit/s against isp-devsim
--pace, which delivers bytes no faster than the line would.

Reports, for one run and for N runs side by side (eight by default):
  wire efficiency  wall time of the run / line time of every byte that crossed the line in
                   both directions, each at the speed and parity it crossed at (the entry's
                   requests go at a few thousand bit/s), as isp-devsim counts it;
                   isp-devsim also says how late it handed its bytes to the tool, the
                   simulator's own share of the difference
  cpu              CPU time of the isp process / its wall time
  parallel         wall time of N runs at once / wall time of one

usage: bench/update_bench.py [--bin build/bin] [--parallel 8] [--layout 1051712] [--type 90] [--json]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

LINE_BPS = 115_200
BITS_PER_BYTE = 10


class Station:
    """One copy of isp with its own simulated device on its own pseudo-terminal."""

    def __init__(self, bin_dir, work, index, type_, layout):
        self.bin = bin_dir
        self.dir = os.path.join(work, f"station{index}")
        os.makedirs(self.dir)
        self.exe = os.path.join(self.dir, "isp")
        self.type = type_
        new = self.path("new.bin")
        old = self.path("old.bin")
        self.tool("isp-pack", "image", "-o", new, "--layout", layout, "--type", type_, "--version", "1.01",
                  "--seed", "2")
        self.tool("isp-pack", "image", "-o", old, "--layout", layout, "--type", type_, "--version", "1.00",
                  "--seed", "1")
        self.tool("isp-pack", "build", "-o", self.exe, "--exe", os.path.join(bin_dir, "isp"), new)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write(f'[ports]\nCOM5 = "{self.path("dev")}"\n')
        self.old, self.new = old, new

    def path(self, name):
        return os.path.join(self.dir, name)

    def tool(self, program, *args):
        subprocess.run([os.path.join(self.bin, program), *map(str, args)], check=True, capture_output=True)

    def start_device(self):
        self.devsim = subprocess.Popen(
            [os.path.join(self.bin, "isp-devsim"), "--type", str(self.type), "--image", self.old, "--knows",
             self.new, "--link", self.path("dev"), "--pace", "--exit-after-restart"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not self.devsim.stdout.readline():
            sys.exit("isp-devsim did not start: " + self.devsim.stderr.read())

    def start_run(self):
        env = dict(os.environ)
        env.pop("ISP_CONFIG", None)
        self.started = time.monotonic()
        self.proc = subprocess.Popen([self.exe, "--console", "5", "FULLAUTO"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)

    def finish(self):
        """Waits for isp and its device; wall time, CPU time of isp, bytes on the line."""
        _, status, usage = os.wait4(self.proc.pid, 0)
        wall = time.monotonic() - self.started
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.proc.stderr.close()
        _, err = self.devsim.communicate(timeout=60)
        m = re.search(r"(\d+) bytes from the tool, (\d+) bytes to the tool, .*?([\d.]+) s of line time"
                      r", bytes to the tool handed over ([\d.]+) us after their time", err)
        if self.proc.returncode != 6 or not m:
            sys.exit(f"run in {self.dir} failed: isp exit status {self.proc.returncode}\n{err}")
        return (wall, usage.ru_utime + usage.ru_stime, int(m.group(1)) + int(m.group(2)), float(m.group(3)),
                float(m.group(4)))


def run_stations(stations):
    for s in stations:
        s.start_device()
    for s in stations:
        s.start_run()
    started = time.monotonic()
    results = [s.finish() for s in stations]
    return time.monotonic() - started, results


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--parallel", type=int, default=8)
    parser.add_argument("--layout", type=int, default=1_051_712)
    # A family whose boot loader runs at 115,200 bit/s after the speed raise.
    parser.add_argument("--type", type=int, default=90)
    parser.add_argument("--json", action="store_true", help="one JSON object instead of lines")
    args = parser.parse_args()

    figures = {}
    with tempfile.TemporaryDirectory(prefix="isp-bench-") as work:
        one = Station(args.bin, work, 0, args.type, args.layout)
        _, [(wall, cpu, carried, line_time, late_us)] = run_stations([one])
        figures.update(wall_s=wall, line_s=line_time, bytes=carried, wire_ratio=wall / line_time,
                       cpu_percent=100 * cpu / wall, simulator_late_us=late_us)
        if not args.json:
            print(f"one run: {wall:.1f} s wall, {carried} bytes on the line = {line_time:.1f} s of line time"
                  f" ({carried * BITS_PER_BYTE / LINE_BPS:.1f} s all at {LINE_BPS:,} bit/s)")
            print(f"  wire efficiency {wall / line_time:.3f} x line time (target <= 1.03)")
            print(f"  cpu {100 * cpu / wall:.2f} % of one core ({cpu:.2f} s) (target <= 1 %)")
            print(f"  the simulator handed its bytes over {late_us:.1f} us after their time on average")

        if args.parallel > 1:
            stations = [Station(args.bin, work, i + 1, args.type, args.layout) for i in range(args.parallel)]
            total, results = run_stations(stations)
            slowest = max(r[0] for r in results)
            figures.update(stations=args.parallel, parallel_wall_s=total, parallel_ratio=total / wall,
                           parallel_wire_ratio=slowest / line_time,
                           parallel_cpu_percent=100 * max(r[1] / r[0] for r in results))
            if not args.json:
                print(f"{args.parallel} runs at once: {total:.1f} s wall, slowest run {slowest:.1f} s")
                print(f"  parallel {total / wall:.3f} x one run (target <= 1.05)")
                print(f"  slowest run {slowest / line_time:.3f} x line time")
                print(f"  cpu per isp {figures['parallel_cpu_percent']:.2f} % of one core at most")
    if args.json:
        print(json.dumps(figures))


if __name__ == "__main__":
    main()
