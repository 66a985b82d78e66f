#!/usr/bin/env bash
# Sets up a fresh machine, builds isp, gives it a container of sample firmware and starts it
# unattended on the console.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${ISP_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target isp isp-pack
bin="$build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/isp-pack" image -o "$work/panel.bin" --type 159 --version 1.23 --layout 532288 --text "DEMO FIRMWARE ENGLISH"
"$bin/isp-pack" build -o "$work/isp" --exe "$bin/isp" "$work/panel.bin"
"$bin/isp-pack" list "$work/isp"
"$work/isp" --console </dev/null
