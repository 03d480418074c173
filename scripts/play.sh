#!/usr/bin/env bash
# Starts the game. Until the window front end lands, `make play` plays the headless demo: a short
# scripted session in a throw-away profile that prints its log.
set -euo pipefail
game="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
echo "Playing the headless demo (scenarios/demo.pgs)."
"$game" --headless --profile "$profile" --script "$here/scenarios/demo.pgs"
