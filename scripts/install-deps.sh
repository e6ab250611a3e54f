#!/usr/bin/env bash
# Installs every Debian package the player, its tools and its tests need.
# Idempotent and quick when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils clang libclang-rt-14-dev python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev libcapstone-dev libffi-dev libsdl2-dev libstb-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri libepoxy-dev libglu1-mesa-dev libfreetype-dev libfontconfig-dev libssl-dev
  ccache libzydis-dev libglm-dev fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core fonts-liberation2 libsystemd-dev
  libsoxr-dev libsamplerate0-dev libsndfile1-dev libfluidsynth-dev fluid-soundfont-gm libopenmpt-dev
  libcurl4-openssl-dev curl zlib1g-dev libassimp-dev
  ibus ibus-anthy python3-gi dbus-bin dbus-daemon
  libcli11-dev libinih-dev
  xvfb xauth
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

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
