#!/usr/bin/env bash
# The browser build's test: builds it (cmake --preset web) unless --no-build,
# installs the test's browser driver (tests/web/package.json, into
# build/web-node), serves build/web/app on 127.0.0.1 and runs
# tests/web/web_test.mjs in Debian's headless chromium.
#   tools/web/test.sh [--no-build | --build-only]
# --build-only builds and installs the driver without testing (CI does that in
# the background and tests later). WEB_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=1 test=1
case "${1:-}" in
  "") ;;
  --no-build) build=0 ;;
  --build-only) test=0 ;;
  *) echo "usage: tools/web/test.sh [--no-build | --build-only]" >&2; exit 2 ;;
esac
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
missing_build() { echo "web test: build/web/app/game.html missing (cmake --preset web && cmake --build --preset web)" >&2; exit 2; }
[ $build -eq 1 ] || [ -f build/web/app/game.html ] || missing_build

mkdir -p build/web-node
if ! cmp -s tests/web/package-lock.json build/web-node/package-lock.json || [ ! -d build/web-node/node_modules/puppeteer-core ]; then
  cp tests/web/package.json tests/web/package-lock.json build/web-node/
  (cd build/web-node && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ $build -eq 1 ]; then
  cmake --preset web >/dev/null
  cmake --build --preset web ${WEB_JOBS:+-j "$WEB_JOBS"}
fi
[ $test -eq 1 ] || exit 0
[ -f build/web/app/game.html ] || missing_build
command -v chromium >/dev/null || { echo "web test: chromium is not installed (tools/install-web-deps.sh)" >&2; exit 2; }

# Navigation: with Recast/Detour in the build, the desktop build's navigation
# tests run in WebAssembly first (under node; emscripten's loader reads its
# .wasm as a file only without node's fetch); the page is then expected to
# build meshes. Without it the page is expected to say why it has none.
nav=$(cat build/web/navigation.txt 2>/dev/null || echo recast)
if [ "$nav" = recast ]; then
  check=build/web/tests/web/nav_check.js
  [ -f "$check" ] || { echo "web test: $check missing (cmake --build --preset web; googletest from tools/install-web-deps.sh)" >&2; exit 2; }
  out=$(LP_NUM_THREADS=2 node --no-experimental-fetch "$check" 2>&1) && grep -q '^\[  PASSED  \]' <<<"$out" || {
    printf '%s\n' "$out" | grep -E '^(\[|.*Failure|.*Expected|.*Which is|.*still)' | tail -40
    echo "web test: the navigation tests failed in WebAssembly" >&2
    exit 1
  }
  grep -E '^\[  PASSED  \]' <<<"$out" | sed 's/^/web test: navigation in WebAssembly: /'
fi

log=$(mktemp)
python3 tools/web/serve.py build/web/app --port 0 >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q '^serving ' "$log" && break; sleep 0.1; done
url=$(sed -n 's/^serving //p' "$log")
[ -n "$url" ] || { cat "$log" >&2; exit 2; }
python3 tools/web/size.py build/web/app
WEB_TEST_NAV=$nav node tests/web/web_test.mjs "$url"
