#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VINDARA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
# Once more with every native chunk run on both engines and compared: the
# translator must end every program of the suite exactly as the emulator does.
VINDARA_NATIVE_ENGINE=compare ctest --output-on-failure -j"$(nproc)" --timeout 600
