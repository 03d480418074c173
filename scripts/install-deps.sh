#!/usr/bin/env bash
# Installs the Debian 12 packages that building, playing and testing need.
# Only what is missing is installed; a machine that has everything runs no apt-get at all.
set -euo pipefail

packages=(
  g++ cmake make pkgconf git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libimgui-dev libstb-dev libgl-dev
  libglm-dev libbullet-dev libenet-dev libsqlite3-dev libcli11-dev nlohmann-json3-dev libopus-dev
  libhiredis-dev libsodium-dev redis-server clang libclang-rt-14-dev
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 fonts-dejavu-core xvfb xauth
  dpkg-dev desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
