#!/usr/bin/env bash
# Sanitizer suites.
#   tools/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: every test
#   tools/sanitize.sh tsan   ThreadSanitizer: the executables with threads (analytics check worker,
#                              ad stand-in notifications, main-thread hand-off, the game runs)
#   tools/sanitize.sh        both
# Build folders: build/asan and build/tsan (the presets'), or ${SANITIZE_BUILD_PREFIX}asan / tsan.
# Parallel jobs: $JOBS (default: the number of processors).
# SANITIZE_EXCLUDE: a regular expression of tests the asan suite leaves out (ctest -E).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
prefix=${SANITIZE_BUILD_PREFIX:-build/}

run_asan() {
  local dir="${prefix}asan"
  cmake --preset asan -B "$dir" >/dev/null
  cmake --build "$dir" -j"$jobs"
  # The same environment as `ctest --preset asan`: LeakSanitizer skips the
  # system libraries listed in tools/lsan.supp, and nothing of ours.
  export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure ${SANITIZE_EXCLUDE:+-E "$SANITIZE_EXCLUDE"}
}

run_tsan() {
  local dir="${prefix}tsan"
  local exes=(test_core test_analytics test_ads test_game)
  cmake --preset tsan -B "$dir" >/dev/null
  cmake --build "$dir" -j"$jobs" --target game "${exes[@]}"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  local failed=0
  for exe in "${exes[@]}"; do
    echo "== $exe (ThreadSanitizer)"
    "$dir/tests/$exe" --gtest_brief=1 || failed=1
  done
  return $failed
}

case $what in
  asan) run_asan ;;
  tsan) run_tsan ;;
  all) run_asan && run_tsan ;;
  *) echo "usage: tools/sanitize.sh [asan|tsan|all]" >&2; exit 2 ;;
esac
