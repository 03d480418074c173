#!/bin/sh
# Makes docs/room.png, the README's picture of a room of four: a room server on a free loopback port,
# this game in a window (under xvfb-run when there is no display) and three headless room-mates, each
# with a name and a truck of its own. Run from the top of the repository after `make build`.
set -eu
BUILD=${BUILD:-build}
WORK=$(mktemp -d)
"$BUILD/pickup-garage-server" --bind 127.0.0.1 --port 0 >"$WORK/server.log" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true; rm -rf "$WORK"' EXIT
# The server takes a free port and says which ("listening on PORT").
PORT=""
for _ in $(seq 50); do
  PORT=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$WORK/server.log")
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || { echo "the room server did not start" >&2; exit 1; }
# Profiles: a name (the player list and the name tags), a truck and a body colour.
profile() {  # folder name truck-index TRUCK r g b
  mkdir -p "$WORK/$1"
  printf 'store MYNAME text %s\nstore CURRENTCAR int %s\nstore %s_BODY_R float %s\nstore %s_BODY_G float %s\nstore %s_BODY_B float %s\n' \
    "$2" "$3" "$4" "$5" "$4" "$6" "$4" "$7" |
    "$BUILD/pickup-garage" --headless --profile "$WORK/$1" --script - >/dev/null
}
profile me Ana 2 HILUX 0.1 0.45 0.95
profile bia Bia 0 SAVEIRO 0.95 0.8 0.1
profile caio Caio 1 AMAROK 0.15 0.15 0.15
profile davi Davi 2 HILUX 0.95 0.95 0.95
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x720x24" \
  "$BUILD/pickup-garage" --profile "$WORK/me" --server "127.0.0.1:$PORT" --script docs/room-of-four.pgs \
  >"$WORK/me.log" 2>&1 &
GAME=$!
sleep 3
MATES=""
for who in bia caio davi; do
  "$BUILD/pickup-garage" --headless --profile "$WORK/$who" --server "127.0.0.1:$PORT" --script docs/room-mate.pgs \
    >"$WORK/$who.log" 2>&1 &
  MATES="$MATES $!"
  sleep 1.5
done
wait $GAME
for m in $MATES; do wait "$m" || true; done
