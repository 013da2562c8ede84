#!/usr/bin/env bash
# Installs what the browser build and its test need on top of tools/install-deps.sh
# (as root or via sudo): Debian's emscripten with node-acorn for its optimiser,
# dpkg-dev, patch, tcl and the archive's keyring to fetch, unpack and prepare
# the libraries' source packages, googletest's sources for the navigation
# tests in WebAssembly, chromium for the headless test, and npm for the
# test's browser driver.
set -euo pipefail
pkgs=(emscripten node-acorn dpkg-dev patch tcl xz-utils debian-archive-keyring googletest chromium)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
