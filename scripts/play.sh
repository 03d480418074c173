#!/usr/bin/env bash
# Starts the game: the window when there is a display (X11 or Wayland), otherwise the headless
# demo, a short scripted session in a throw-away profile. The demo prints a summary of what it
# did; its whole output (the game's log, and the state as JSON from the script's `dump`) goes to
# files next to the game (or in OUT), named at the end.
#   play.sh GAME [OUT]
set -euo pipefail
game="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$game"
fi
out="${2:-$(dirname "$game")/demo}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out/output.txt" "$out/game.log"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
echo "No display: playing the headless demo (scenarios/demo.pgs)."
status=0
"$game" --headless --profile "$profile" --script "$here/scenarios/demo.pgs" --log "$out/game.log" \
  > "$out/output.txt" || status=$?
# What the script printed for a person: the summaries (the JSON lines stay in the file).
grep -v '^{' "$out/output.txt" || true
echo
echo "The whole output, with the state as one JSON line (dump): $out/output.txt ($(du -h "$out/output.txt" | cut -f1))"
echo "The game's log:                                            $out/game.log"
echo "With a display, make play opens the window."
exit "$status"
