#!/bin/sh
# Every figure of the speed targets in one table, for a person to read: builds what the
# benchmarks need (release build with debug information, in build/ unless BUILD_DIR says
# otherwise), runs them and prints each figure beside its target.
#
#   bench/run.sh            the table
#   IDLE_SECONDS=10 bench/run.sh
#                           a shorter look at the idle program (60 s by default; 0 leaves it out)
#
# The machine is measured as it is: other work on it shows in the figures (the load average
# is printed with them).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
idle_seconds=${IDLE_SECONDS:-60}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j2 isp isp-devsim isp-pack readfiles_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/isp-bench-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# The start-up scan first: it lasts milliseconds, and the update runs leave hundreds of
# megabytes of station files behind that the system writes back and frees for a while after.
"$build/bench/readfiles_bench" >"$work/readfiles.txt"
python3 "$here/update_bench.py" --bin "$build/bin" --json >"$work/update.json"
if [ "$idle_seconds" != 0 ]; then
    python3 "$here/idle_bench.py" --bin "$build/bin" --seconds "$idle_seconds" --json >"$work/idle.json"
else
    echo '{}' >"$work/idle.json"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work" "$load_before" "$load_after" <<'EOF'
import json
import re
import sys

work, load_before, load_after = sys.argv[1:4]
update = json.load(open(f"{work}/update.json"))
idle = json.load(open(f"{work}/idle.json"))
readfiles = open(f"{work}/readfiles.txt").read()


def rate(pattern):
    m = re.search(pattern, readfiles)
    return float(m.group(1)) if m else float("nan")


scan = rate(r"ReadFiles: .* median of \d+ start-ups = (\d+) MB/s")
rows = [
    ("whole update / line time of every byte", f"{update['wire_ratio']:.3f}", "<= 1.03", update["wire_ratio"] <= 1.03),
    ("CPU of isp over that run", f"{update['cpu_percent']:.2f} % of a core", "<= 1 %", update["cpu_percent"] <= 1.0),
    (f"{update['stations']} updates at once vs one", f"{update['parallel_ratio']:.3f}", "<= 1.05",
     update["parallel_ratio"] <= 1.05),
    ("start-up decipher and check of 20 images (median of 5)", f"{scan:.0f} MB/s", ">= 1,000 MB/s", scan >= 1000),
]
for name in ("terminal", "window"):
    share = idle.get(name)
    if name in idle:
        rows.append((f"idle isp, {name}", "not measured" if share is None else f"{share:.3f} % of a core", "< 0.1 %",
                     share is not None and share < 0.1))

print(f"1,051,712-byte image, type 90, 115,200 bit/s: {update['bytes']} bytes on the line = "
      f"{update['line_s']:.1f} s of line time (the line limit); the simulator handed its bytes to the tool "
      f"{update['simulator_late_us']:.1f} us after their time on average")
print(f"  one update {update['wall_s']:.1f} s = {update['wire_ratio']:.3f} x the line limit; "
      f"{update['stations']} at once: the slowest {update['parallel_wire_ratio']:.3f} x the line limit, "
      f"{update['parallel_cpu_percent']:.2f} % of a core per isp at most")
one_stream = rate(r"check in memory: (\d+) MB/s")
side_by_side = rate(r"side by side in memory: (\d+) MB/s")
print(f"  deciphering in memory: one stream {one_stream:.0f} MB/s, entries side by side {side_by_side:.0f} MB/s")
print()
width = max(len(r[0]) for r in rows)
print(f"{'figure':<{width}}  {'now':>20}  {'target':<14} met")
for name, now, target, met in rows:
    print(f"{name:<{width}}  {now:>20}  {target:<14} {'yes' if met else 'NO'}")
print(f"\nload average before {load_before}, after {load_after} (2 cores; above 1 other work shares them)")
EOF
