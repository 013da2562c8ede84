#!/usr/bin/env bash
# The busiest level (career 22, the one with the most objects) in the browser
# build under headless chromium against the native window under Xvfb, in one
# run, at one quality: prints both frame rates and their ratio.
#   bench/web/web_vs_native.sh [low|medium|high] [SECONDS]
# Needs build/default (the native game) and build/web (cmake --build --preset web),
# and the test's browser driver in build/web-node (tools/web/test.sh installs it).
# Both play the level by autoplay from its start, paced to at most 60 frames/s.
set -euo pipefail
cd "$(dirname "$0")/../.."
quality=${1:-low}
seconds=${2:-20}
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$work"' EXIT

# Progress with career 1..22 open and level 22 chosen (its index 21).
python3 - "$work/data/prefs.sqlite3" <<'PY'
import os, sqlite3, sys
os.makedirs(os.path.dirname(sys.argv[1]), mode=0o700)
db = sqlite3.connect(sys.argv[1])
db.executescript("CREATE TABLE prefs_int (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
                 "CREATE TABLE prefs_text (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                 "PRAGMA user_version = 1;")
db.executemany("INSERT INTO prefs_int VALUES (?, ?)", [(f"level{n}", n) for n in range(2, 23)])
db.execute("INSERT INTO prefs_int VALUES ('levelnumber', 21)")
db.execute("INSERT INTO prefs_text VALUES ('ModeActice', 'career')")
db.commit()
PY
cp "$work/data/prefs.sqlite3" "$work/prefs.seed"

# Native: the frames of two runs of different length, so start-up cancels out.
native_time() {
  rm -rf "$work/run" && mkdir -m 700 "$work/run" && cp "$work/prefs.seed" "$work/run/prefs.sqlite3"
  local t0 t1
  t0=$(date +%s.%N)
  xvfb-run -a -s "-screen 0 1280x720x24" build/default/app/game --window --scene GamePlay --autoplay \
    --quality "$quality" --data-dir "$work/run" --frames "$1" >/dev/null 2>&1
  t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}
short=120
long=$((short + seconds * 60))
a=$(native_time $short)
b=$(native_time $long)
native=$(python3 -c "print(($long - $short) / ($b - $a))")

python3 tools/web/serve.py build/web/app --port 0 >"$work/serve.log" 2>&1 &
server=$!
for _ in $(seq 50); do grep -q '^serving ' "$work/serve.log" && break; sleep 0.1; done
url=$(sed -n 's/^serving //p' "$work/serve.log")
web=$(node bench/web/fps.mjs "$url" "$work/prefs.seed" "$quality" "$seconds" | sed -n 's/^web fps //p')

printf 'career 22 at %s, 1280x720: native window (Xvfb) %.2f frames/s, headless chromium %.2f frames/s, web/native %.2f\n' \
  "$quality" "$native" "$web" "$(python3 -c "print($web / $native)")"
