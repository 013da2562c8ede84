#!/usr/bin/env bash
# Builds everything and runs every test, then the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer (tools/sanitize.sh asan).
#   tools/test.sh [--no-sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"
if [ "${1:-}" != "--no-sanitize" ]; then
  JOBS=$jobs tools/sanitize.sh asan
fi
