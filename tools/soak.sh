#!/usr/bin/env bash
# Soak run: the game plays itself (--autoplay) through every level of both
# modes, again and again, headless, until GAME_SECONDS of game time have
# passed, under faults: the ad stand-in fails loads at random, the analytics
# dependency check fails, and the app goes to the background and back every
# 45 s. Autoplay ends its process once every level is won, so each loop is one
# process on a fresh data folder (57 scene loads, 50 levels, about 84 000
# frames). After each loop the store must hold every unlock key.
#
# Memory: the resident size of each process is sampled every 50 ms. Within a
# loop, the first quarter of the samples is warm-up (start-up, the first
# levels, caches filling); the loop fails when the peak of its last quarter
# exceeds the peak of its second quarter by more than --growth-kb, which is
# a leak within one process. Across loops, the run fails when a later loop's
# peak exceeds the first loop's by as much. A sanitizer build skips both
# checks (AddressSanitizer's quarantine of freed memory grows by design);
# there a leak makes the process exit non-zero at its end, failing the loop.
#
#   tools/soak.sh [--game-time SECONDS] [--build DIR] [--out DIR] [--fill-rate R]
#                   [--growth-kb KB] [--loop-frames N]
#
# Prints one line per loop and a summary; exits 1 on a failed loop, an
# incomplete store or memory growth above --growth-kb (default 2048; a loop of
# the default build stays within about 150 kB after warm-up).
set -euo pipefail
cd "$(dirname "$0")/.."

game_seconds=3600
build=build/default
out=""
fill=0.5
growth_kb=2048
loop_frames=180000 # 50 minutes of game time: a loop that has not won by then is stuck
while [ $# -gt 0 ]; do
  case $1 in
    --game-time) game_seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --fill-rate) fill=$2; shift 2 ;;
    --growth-kb) growth_kb=$2; shift 2 ;;
    --loop-frames) loop_frames=$2; shift 2 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
game="$build/app/game"
[ -x "$game" ] || { echo "soak.sh: no $game (build it first)" >&2; exit 2; }
sanitized=0
if grep -qs '^GAME_SANITIZE:STRING=.' "$build/CMakeCache.txt" ||
  { command -v readelf >/dev/null && readelf -d "$game" 2>/dev/null | grep -q 'NEEDED.*lib[at]san'; }; then
  sanitized=1
  # The same suppressions of system libraries as the asan test preset.
  export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/soak-XXXXXX")
mkdir -p "$out"
dt=$(awk 'BEGIN { printf "%.10f", 1/60 }')

# Settings: the documented defaults with failing ad loads and a failing check.
make_settings() { # make_settings FILE SEED
  python3 - "$1" "$2" "$fill" <<'PY'
import json, sys
path, seed, fill = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
s = json.load(open("app/settings.json"))
stand_in = s["ads"]["standIn"]
stand_in["seed"] = seed
for fmt in ("banner", "mrec", "interstitial", "rewarded", "appOpen"):
    stand_in[fmt]["fillRate"] = fill
s["analytics"]["primary"]["dependencyStatus"] = "UnavailableOther"
json.dump(s, open(path, "w"), indent=2)
PY
}

# Background and foreground every 45 s of script time, for longer than a loop.
script="$out/background.txt"
: >"$script"
for ((i = 0; i < 200; i++)); do
  printf '+45 background\n+2 foreground\n' >>"$script"
done

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

total_time=0 total_frames=0 loop=0 failed=0 first_peak=0 max_peak=0
# Growth within one process: the peak of the last quarter of the samples over
# the peak of the second quarter; "-" when there are too few samples to judge.
inner_growth() { # inner_growth FILE
  awk '{ v[NR] = $1 } END {
    if (NR < 40) { print "-"; exit }
    a = 0; b = 0
    for (i = int(NR / 4) + 1; i <= int(NR / 2); i++) if (v[i] > a) a = v[i]
    for (i = int(3 * NR / 4) + 1; i <= NR; i++) if (v[i] > b) b = v[i]
    print b - a }' "$1"
}

printf '%-5s %10s %8s %10s %10s %10s %s\n' loop game-time frames peak-kb final-kb grown-kb store
while awk -v t="$total_time" -v g="$game_seconds" 'BEGIN { exit !(t < g) }'; do
  loop=$((loop + 1))
  dir="$out/loop$loop"
  mkdir -p "$dir"
  make_settings "$dir/settings.json" "$loop"
  "$game" --headless --autoplay --trace --seed "$loop" --dt "$dt" --frames "$loop_frames" \
    --data-dir "$dir/data" \
    --settings "$dir/settings.json" --script "$script" >"$dir/trace.txt" 2>"$dir/stderr.txt" &
  pid=$!
  peak=0 last=0
  : >"$dir/rss.txt"
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(rss_kb "$pid")
    if [ -n "$kb" ]; then
      echo "$kb" >>"$dir/rss.txt"
      last=$kb
      [ "$kb" -gt "$peak" ] && peak=$kb
    fi
    sleep 0.05
  done
  status=0
  wait "$pid" || status=$?
  t=$(tail -n 1 "$dir/trace.txt" | sed -n 's/^t=\([0-9.]*\) .*/\1/p')
  f=$(tail -n 1 "$dir/trace.txt" | sed -n 's/^t=[0-9.]* f=\([0-9]*\) .*/\1/p')
  t=${t:-0} f=${f:-0}
  # Every unlock key holds its own number.
  store=$(python3 - "$dir/data/prefs.sqlite3" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
rows = dict(db.execute("SELECT key, value FROM prefs_int"))
missing = [n for n in range(2, 50) if rows.get("level%d" % n) != n]
print("complete" if not missing else "missing:" + ",".join("level%d" % n for n in missing))
PY
  ) || store="unreadable"
  grown=$(inner_growth "$dir/rss.txt")
  printf '%-5s %10.1f %8s %10s %10s %10s %s\n' "$loop" "$t" "$f" "$peak" "$last" "$grown" "$store"
  if [ "$status" -ne 0 ] || [ "$store" != complete ] || ! grep -q "every level is won" "$dir/trace.txt"; then
    echo "loop $loop failed (exit status $status); see $dir" >&2
    tail -n 20 "$dir/stderr.txt" >&2
    failed=1
    break
  fi
  if [ "$sanitized" -eq 0 ] && [ "$grown" != - ] && [ "$grown" -gt "$growth_kb" ]; then
    echo "loop $loop: memory grew by ${grown} kB within the process (bound ${growth_kb} kB);" \
      "samples in $dir/rss.txt" >&2
    failed=1
    break
  fi
  [ "$first_peak" -eq 0 ] && first_peak=$peak
  [ "$peak" -gt "$max_peak" ] && max_peak=$peak
  total_time=$(awk -v a="$total_time" -v b="$t" 'BEGIN { print a + b }')
  total_frames=$((total_frames + f))
done

growth=$((max_peak - first_peak))
echo "soak: $loop loops, game time ${total_time} s, $total_frames frames;" \
  "peak RSS first loop ${first_peak} kB, highest ${max_peak} kB (growth ${growth} kB); output in $out"
[ "$failed" -eq 0 ] || exit 1
if [ "$sanitized" -eq 1 ]; then
  echo "soak: sanitizer build: memory growth not checked (LeakSanitizer checked each loop's end)"
elif [ "$growth" -gt "$growth_kb" ]; then
  echo "soak: memory grew by ${growth} kB after the first loop (bound ${growth_kb} kB)" >&2
  exit 1
fi
