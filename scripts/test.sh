#!/usr/bin/env bash
# Sets up a fresh machine (Debian packages), builds everything and runs every test; then
# builds the codec, unit and scenario tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them (set ISP_SKIP_SANITIZE=1 to leave that out locally).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
build=${ISP_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ "${ISP_SKIP_SANITIZE:-0}" != 1 ]; then
  sanitize=${ISP_SANITIZE_DIR:-build-sanitize}
  cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DISP_SANITIZE=ON -DISP_BUILD_BENCH=OFF
  targets=(codec_tests unit_tests)
  [ -n "$(ls tests/scenario/*.cpp 2>/dev/null)" ] && targets+=(scenario_tests)
  cmake --build "$sanitize" -j "$jobs" --target "${targets[@]}"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  for t in "${targets[@]}"; do "$sanitize/tests/$t" --gtest_brief=1; done
fi
