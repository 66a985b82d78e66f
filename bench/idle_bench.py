#!/usr/bin/env python3
"""CPU of an idle isp: started with firmware and no port, it waits for the operator. Measured
over --seconds (60 by default) once start-up is over (a second without CPU time), in the terminal (a standard input that
stays open and silent) and in the window (on a virtual X display from Xvfb, when installed).

Prints one line per front end: CPU time over wall time, in percent of one core.

usage: bench/idle_bench.py [--bin build/bin] [--seconds 60] [--json]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SETTLE_MAX_S = 20.0
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as fh:
        fields = fh.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def make_isp(bin_dir, work):
    image = os.path.join(work, "image.bin")
    exe = os.path.join(work, "isp")
    subprocess.run([os.path.join(bin_dir, "isp-pack"), "image", "-o", image, "--layout", "1051712", "--type", "90",
                    "--version", "1.00"],
                   check=True, capture_output=True)
    subprocess.run([os.path.join(bin_dir, "isp-pack"), "build", "-o", exe, "--exe", os.path.join(bin_dir, "isp"), image],
                   check=True, capture_output=True)
    return exe


def idle_share(command, env, seconds):
    """CPU share of `command` while it idles; None when it ended by itself."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    try:
        # Start-up is over once a second passes without any CPU time.
        deadline = time.monotonic() + SETTLE_MAX_S
        last = -1.0
        while time.monotonic() < deadline and proc.poll() is None:
            time.sleep(1.0)
            now = cpu_seconds(proc.pid)
            if now == last:
                break
            last = now
        if proc.poll() is not None:
            return None
        cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        if proc.poll() is not None:
            return None
        return (cpu_seconds(proc.pid) - cpu0) / (time.monotonic() - t0)
    finally:
        proc.kill()
        proc.wait()


def base_env():
    env = dict(os.environ)
    for name in ("ISP_CONFIG", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


def window_share(exe, seconds):
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        return None
    display = f":{90 + os.getpid() % 100}"
    server = subprocess.Popen([xvfb, display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        env = base_env()
        env["DISPLAY"] = display
        return idle_share([exe], env, seconds)
    finally:
        server.terminate()
        server.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--json", action="store_true", help="one JSON object instead of lines")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="isp-idle-") as work:
        exe = make_isp(args.bin, work)
        results = {"terminal": idle_share([exe, "--console"], base_env(), args.seconds),
                   "window": window_share(exe, args.seconds)}
    if args.json:
        print(json.dumps({k: (None if v is None else 100 * v) for k, v in results.items()}))
        return
    for name, share in results.items():
        if share is None:
            print(f"idle {name}: not measured (the program ended, or no Xvfb for the window)")
        else:
            print(f"idle {name}: {100 * share:.3f} % of one core over {args.seconds:.0f} s (target < 0.1 %)")


if __name__ == "__main__":
    sys.exit(main())
