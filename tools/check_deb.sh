#!/usr/bin/env bash
# Builds the .deb from a configured build folder, unpacks it into a scratch
# root and checks that the player there runs, finds its demo and has its
# desktop files.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null
deb=("$scratch"/pkg/vindara_*.deb)
info="$(dpkg-deb --info "${deb[0]}")"
[[ "$info" == *"Depends:"*libsdl2* ]] || { echo "the package names no dependencies"; exit 1; }
dpkg-deb -x "${deb[0]}" "$scratch/root"
version="$("$scratch/root/usr/bin/vindara" --version)"
[[ "$version" == vindara\ * ]] || { echo "unexpected version text: $version"; exit 1; }
for f in usr/bin/vxasm usr/bin/vxdump usr/share/vindara/demo.vxi usr/share/applications/vindara.desktop \
         usr/share/mime/packages/vindara.xml usr/share/man/man6/vindara.6 usr/share/icons/hicolor/64x64/apps/vindara.png; do
  [ -e "$scratch/root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
# With no game the installed player runs its bundled demo.
VINDARA_HEADLESS=1 VINDARA_MAX_FRAMES=2 "$scratch/root/usr/bin/vindara"
echo "$version"
