#!/usr/bin/env bash
# Installs the Debian packages the game builds and runs with, and clang for the
# fuzz targets (as root or via sudo).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      libbullet-dev libsqlite3-dev nlohmann-json3-dev libcli11-dev librecast-dev
      libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libepoxy-dev fonts-dejavu-core
      libtinygltf-dev libstb-dev libimgui-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libgles2 libgles-dev
      clang-format python3 clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
fi
