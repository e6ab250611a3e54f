#!/usr/bin/env bash
# Sets everything up and runs the player on the bundled demo. Without a
# display the demo runs headless, writes its last frame to build/demo.png and
# says where.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VINDARA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export VINDARA_HEADLESS=1
  export VINDARA_MAX_FRAMES="${VINDARA_MAX_FRAMES:-300}"
  export VINDARA_SCREENSHOT="${VINDARA_SCREENSHOT:-$build/demo.png}"
  export VINDARA_MSGBOX_LOG="${VINDARA_MSGBOX_LOG:-$build/demo-boxes.jsonl}"
  rm -f "$VINDARA_MSGBOX_LOG"
  echo "No display: running the demo headless."
fi
status=0
"$build/vindara" "$@" || status=$?
if [ -n "${VINDARA_HEADLESS:-}" ]; then
  [ -s "${VINDARA_MSGBOX_LOG:-}" ] && { echo "Message boxes shown (${VINDARA_MSGBOX_LOG}):"; cat "$VINDARA_MSGBOX_LOG"; }
  [ -f "${VINDARA_SCREENSHOT:-}" ] && echo "Last frame written to $VINDARA_SCREENSHOT"
fi
echo "The demo ended with status $status."
exit "$status"
