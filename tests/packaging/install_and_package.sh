#!/usr/bin/env bash
# Installs the build into a scratch root and plays the installed demo from
# there; then builds the .deb, unpacks it into another scratch root and does
# the same, and checks what the package declares.
# Arguments: the build folder.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Runs the installed player without a game: it must find the bundled demo in
# share/vindara beside its bin folder and present frames.
play_demo() {
  local root="$1"
  local shot="$scratch/shot-$(basename "$root").png"
  VINDARA_HEADLESS=1 VINDARA_MAX_FRAMES=3 VINDARA_SCREENSHOT="$shot" \
    VINDARA_MSGBOX_LOG="$scratch/boxes.jsonl" "$root/usr/bin/vindara" || fail "the installed player ended with $?"
  [ -s "$shot" ] || fail "the installed demo presented no frame"
  [ ! -s "$scratch/boxes.jsonl" ] || fail "the installed demo showed a box: $(cat "$scratch/boxes.jsonl")"
}

check_files() {
  local root="$1"
  local version
  version="$("$root/usr/bin/vindara" --version)" || fail "vindara --version ended with $?"
  [[ "$version" == vindara\ * ]] || fail "unexpected version text: $version"
  for f in usr/bin/vindara usr/bin/vxasm usr/bin/vxdump usr/share/vindara/demo.vxi usr/share/vindara/garden.vxi \
           usr/share/applications/vindara.desktop usr/share/mime/packages/vindara.xml \
           usr/share/icons/hicolor/64x64/apps/vindara.png usr/share/man/man6/vindara.6; do
    [ -e "$root/$f" ] || fail "$f is not installed in $root"
  done
  # The installed tools work from there: vxdump lists the installed demo.
  "$root/usr/bin/vxdump" "$root/usr/share/vindara/demo.vxi" > "$scratch/dump.txt" || fail "vxdump of the demo failed"
  grep -q "function 0" "$scratch/dump.txt" || fail "vxdump listed no function"
}

DESTDIR="$scratch/installed" cmake --install "$build" --prefix /usr > /dev/null
check_files "$scratch/installed"
play_demo "$scratch/installed"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$scratch/installed/usr/share/applications/vindara.desktop" || fail "the desktop entry is not valid"
fi

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$scratch"/package/*.deb)"
dpkg-deb -x "$deb" "$scratch/unpacked"
check_files "$scratch/unpacked"
play_demo "$scratch/unpacked"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libsdl2 libcurl libfreetype; do
  echo "$depends" | grep -q "$lib" || fail "the package does not depend on $lib: $depends"
done
# The emulator engine's library is opened only when that engine is chosen.
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "$recommends" | grep -q libunicorn || fail "the package does not recommend libunicorn: $recommends"
echo "installed and packaged: $(basename "$deb")"
