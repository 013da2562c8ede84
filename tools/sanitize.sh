#!/usr/bin/env bash
# Sanitizer suites.
#   tools/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: every test
#   tools/sanitize.sh tsan   ThreadSanitizer: the executables with threads (analytics check worker,
#                              ad stand-in notifications, main-thread hand-off, the game runs)
#   tools/sanitize.sh        both
# Build folders: build/asan and build/tsan (the presets'), or ${SANITIZE_BUILD_PREFIX}asan / tsan.
# Parallel jobs: $JOBS (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
prefix=${SANITIZE_BUILD_PREFIX:-build/}

run_asan() {
  local dir="${prefix}asan"
  cmake --preset asan -B "$dir" >/dev/null
  cmake --build "$dir" -j"$jobs"
  # The system's D-Bus library, loaded by SDL, keeps allocations to the end.
  printf 'leak:libdbus-1.so\n' >"$dir/lsan.supp"
  export LSAN_OPTIONS="suppressions=$PWD/$dir/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  # Tests of the window draw through Mesa's software GL driver, which is
  # unloaded before the leak check, so its allocations cannot be told from
  # ours: those run with every address and UB check but without the leak check.
  local window
  window="^($("$dir/tests/test_window" --gtest_list_tests | sed -n 's/^\([^ #][^ ]*\)\.$/\1/p' |
    paste -sd'|'))\\."
  local status=0
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure -E "$window" || status=1
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure -R "$window" || status=1
  return $status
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
