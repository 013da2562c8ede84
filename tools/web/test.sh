#!/usr/bin/env bash
# The browser build's test: builds it (cmake --preset web) unless --no-build,
# installs the test's browser driver (tests/web/package.json, into
# build/web-node), serves build/web/app on 127.0.0.1 and runs
# tests/web/web_test.mjs in Debian's headless chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=1
[ "${1:-}" = "--no-build" ] && build=0
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if [ $build -eq 1 ]; then
  cmake --preset web >/dev/null
  cmake --build --preset web
fi
[ -f build/web/app/game.html ] || { echo "web test: build/web/app/game.html missing (cmake --preset web && cmake --build --preset web)" >&2; exit 2; }
command -v chromium >/dev/null || { echo "web test: chromium is not installed (tools/install-web-deps.sh)" >&2; exit 2; }

mkdir -p build/web-node
if ! cmp -s tests/web/package-lock.json build/web-node/package-lock.json || [ ! -d build/web-node/node_modules/puppeteer-core ]; then
  cp tests/web/package.json tests/web/package-lock.json build/web-node/
  (cd build/web-node && npm ci --no-audit --no-fund --loglevel=error)
fi

log=$(mktemp)
python3 tools/web/serve.py build/web/app --port 0 >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q '^serving ' "$log" && break; sleep 0.1; done
url=$(sed -n 's/^serving //p' "$log")
[ -n "$url" ] || { cat "$log" >&2; exit 2; }
python3 tools/web/size.py build/web/app
node tests/web/web_test.mjs "$url"
