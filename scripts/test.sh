#!/usr/bin/env bash
# Sets up a fresh machine (Debian packages), builds everything and runs every test.
#
# Made for a quick run on a fresh clone. The program, the tools and the adapter, window and
# end-to-end tests are built without debug information and run from `build`. The codec, unit and
# scenario tests are built in `build-sanitize` alone, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and run there: that build goes on at low priority while the
# end-to-end tests, which mostly wait on their lines, run. ISP_SKIP_SANITIZE=1 builds and runs
# them in `build` instead, without the sanitizers. Both trees compile the test programs' sources in
# batches (ISP_UNITY_TESTS), much quicker from nothing. For day-to-day work configure a tree of
# your own (see CONTRIBUTING.md).
set -euo pipefail
cd "$(dirname "$0")/.."
# Where the time goes, on the log: seconds since the start at the end of each phase.
phase() { echo "== $1 done at ${SECONDS} s"; }
./scripts/install-deps.sh
phase "packages"
jobs=$(nproc)
build=${ISP_BUILD_DIR:-build}
core_tests=ON
[ "${ISP_SKIP_SANITIZE:-0}" != 1 ] && core_tests=OFF
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DISP_DEBUG_LEVEL=0 -DISP_CTEST_PER_CASE=OFF \
  -DISP_BUILD_CORE_TESTS=$core_tests -DISP_UNITY_TESTS=ON
cmake --build "$build" -j "$jobs"
phase "build"

sanitize=${ISP_SANITIZE_DIR:-build-sanitize}
targets=(codec_tests unit_tests)
[ -n "$(ls tests/scenario/*.cpp 2>/dev/null)" ] && targets+=(scenario_tests)
sanitize_build=""
if [ "${ISP_SKIP_SANITIZE:-0}" != 1 ]; then
  # Line tables are enough for the sanitizers' reports.
  cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DISP_SANITIZE=ON -DISP_BUILD_BENCH=OFF \
    -DISP_DEBUG_LEVEL=1 -DISP_CTEST_PER_CASE=OFF -DISP_BUILD_CORE_TESTS=ON -DISP_UNITY_TESTS=ON >/dev/null
  nice -n 19 cmake --build "$sanitize" -j "$jobs" --target "${targets[@]}" >"$sanitize/build.log" 2>&1 &
  sanitize_build=$!
fi

# No more entries at once than cores: the bus runs miss their answers when starved of the CPU.
failed=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || failed=1
phase "ctest"

if [ -n "$sanitize_build" ]; then
  # The rest of the sanitized build at normal priority again (where allowed: root may raise it).
  renice -n 0 -p "$sanitize_build" $(pgrep -P "$sanitize_build" 2>/dev/null) >/dev/null 2>&1 || true
  if ! wait "$sanitize_build"; then
    cat "$sanitize/build.log"
    exit 1
  fi
  phase "sanitized build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Two shards of each program side by side: the scenario tests alone would keep one core busy
  # for minutes under the sanitizers.
  pids=()
  for t in "${targets[@]}"; do
    for shard in 0 1; do
      GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard "$sanitize/tests/$t" --gtest_brief=1 &
      pids+=($!)
    done
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  phase "sanitized tests"
fi
exit "$failed"
