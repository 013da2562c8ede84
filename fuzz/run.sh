#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on a seed corpus built from the repo's own
# files (plus fuzz/corpus/<name>/), then prints executions and crashes per target.
#   fuzz/run.sh BUILD_DIR SECONDS NAME...
# FUZZ_JOBS (default 1) targets run at a time.
set -uo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
work="$build/run"
rm -rf "$work"
mkdir -p "$work"

seed() { # seed NAME FILES...
  local name=$1
  shift
  mkdir -p "$work/corpus/$name"
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$work/corpus/$name/"; done
  if [ -d "$src/fuzz/corpus/$name" ]; then cp "$src/fuzz/corpus/$name"/* "$work/corpus/$name/" 2>/dev/null; fi
}
seed scene "$src"/scenes/*.json
seed template "$src"/scenes/templates/*.json
seed settings "$src"/app/settings.json
seed script "$src"/scenes/scripts/*.txt
seed model "$src"/scenes/models/*.glb
mkdir -p "$work/corpus/prefs"
"$build/make_prefs_seeds" "$work/corpus/prefs" >/dev/null || exit 1
seed prefs

# run_target NAME: one target's run; its table row goes to $work/NAME.row.
run_target() {
  local name=$1 log="$work/$1.log" execs crashes
  mkdir -p "$work/artifacts/$name"
  if [ ! -x "$build/fuzz_$name" ]; then
    printf '%-10s %12s %8s\n' "$name" "missing" "-" >"$work/$name.row"
    return
  fi
  # Crashes are kept and the run goes on, so one finding does not hide the others.
  "$build/fuzz_$name" "$work/corpus/$name" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=4096 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$work/artifacts/$name/" >"$log" 2>&1
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  [ -z "$execs" ] && execs=$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')
  crashes=$(find "$work/artifacts/$name" -type f | wc -l)
  printf '%-10s %12s %8s\n' "$name" "${execs:-?}" "$crashes" >"$work/$name.row"
}

# FUZZ_JOBS targets run side by side (each is one process fuzzing on one core).
parallel=${FUZZ_JOBS:-1}
running=0
for name in "$@"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '%-10s %12s %8s\n' target executions crashes
for name in "$@"; do
  if [ -f "$work/$name.row" ]; then
    cat "$work/$name.row"
    [ "$(awk '{ print $3 }' "$work/$name.row")" = 0 ] || failed=1
  else
    printf '%-10s %12s %8s\n' "$name" "?" "?"
    failed=1
  fi
done
echo "logs and crash inputs: $work"
exit $failed
