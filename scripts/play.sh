#!/usr/bin/env bash
# Starts the game: the window when there is a display (X11 or Wayland), otherwise the headless
# demo, a short scripted session in a throw-away profile that prints its log.
set -euo pipefail
game="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$game"
fi
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
echo "No display: playing the headless demo (scenarios/demo.pgs)."
"$game" --headless --profile "$profile" --script "$here/scenarios/demo.pgs"
