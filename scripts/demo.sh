#!/usr/bin/env bash
# The main job on a fresh machine: installs what is needed, builds isp, isp-pack and isp-devsim,
# makes a sample firmware, appends it to a copy of isp, starts a simulated device on a
# pseudo-terminal, maps COM5 to it in an isp.toml beside the copy and runs an unattended update
# in the terminal. The run ends with "firmware successfully updated"; the script exits with
# isp's own exit status, 6 for a written firmware.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${ISP_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target isp isp-pack isp-devsim
bin="$build/bin"

work=$(mktemp -d)
devsim=
cleanup() {
  if [ -n "$devsim" ]; then
    kill -INT "$devsim" 2>/dev/null || true
    wait "$devsim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A keypad-class device (type 13) that holds version 1.00; the copy of isp carries 1.01.
type=13
layout=63424
"$bin/isp-pack" image -o "$work/device.bin" --type $type --version 1.00 --layout $layout --text "DEMO FIRMWARE ENGLISH"
"$bin/isp-pack" image -o "$work/new.bin" --type $type --version 1.01 --layout $layout --text "DEMO FIRMWARE ENGLISH"
"$bin/isp-pack" build -o "$work/isp" --exe "$bin/isp" "$work/new.bin"
"$bin/isp-pack" list "$work/isp"

"$bin/isp-devsim" --type $type --image "$work/device.bin" --link "$work/device" >/dev/null 2>"$work/devsim.log" &
devsim=$!
for _ in $(seq 100); do
  [ -e "$work/device" ] && break
  kill -0 "$devsim" 2>/dev/null || { cat "$work/devsim.log" >&2; exit 1; }
  sleep 0.1
done
printf '[ports]\nCOM5 = "%s"\n' "$work/device" >"$work/isp.toml"

echo "\$ isp 5 AUTO    (COM5: the simulated device)"
status=0
"$work/isp" --console 5 AUTO </dev/null || status=$?
echo "isp ended with exit status $status"
exit "$status"
