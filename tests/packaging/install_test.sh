#!/usr/bin/env bash
# `make install` as a packager runs it: the install rules of BUILD into a temporary DESTDIR with
# the prefix /usr; then the installed game plays the installed demo headless from an empty folder
# (no source tree, the save file in the player's default data folder), and the installed server
# starts the way its systemd unit starts it, with the flags of the installed flags file.
#   install_test.sh BUILD
set -euo pipefail
build="$1"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dest="$work/root"
DESTDIR="$dest" cmake --install "$build" --prefix /usr > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

app_id="$(sed -n 's/^PG_APP_ID:STRING=//p' "$build/CMakeCache.txt")"
for f in usr/bin/pickup-garage usr/bin/pickup-garage-server \
         "usr/share/applications/$app_id.desktop" "usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
         "usr/share/metainfo/$app_id.metainfo.xml" usr/share/pickup-garage/demo.pgs \
         usr/lib/systemd/system/pickup-garage-server.service etc/default/pickup-garage-server; do
  [ -f "$dest/$f" ] || fail "not installed: /$f"
done
[ -x "$dest/usr/bin/pickup-garage" ] && [ -x "$dest/usr/bin/pickup-garage-server" ] || fail "the programs are not executable"

desktop-file-validate "$dest/usr/share/applications/$app_id.desktop" || fail "the menu entry does not validate"
grep -qx "Icon=$app_id" "$dest/usr/share/applications/$app_id.desktop" || fail "the menu entry names another icon"
appstreamcli validate --no-net --pedantic "$dest/usr/share/metainfo/$app_id.metainfo.xml" > "$work/appstream.log" ||
  { cat "$work/appstream.log"; fail "the AppStream entry does not validate"; }

unit="$dest/usr/lib/systemd/system/pickup-garage-server.service"
for line in 'ExecStart=/usr/bin/pickup-garage-server $PICKUP_GARAGE_SERVER_FLAGS' \
            'EnvironmentFile=-/etc/default/pickup-garage-server' 'DynamicUser=yes' 'Restart=on-failure'; do
  grep -qxF "$line" "$unit" || fail "the unit has no line $line"
done

# The game, from a folder that holds nothing of the source tree, with a home of its own.
mkdir -p "$work/empty" "$work/home"
(cd "$work/empty" && env -u XDG_DATA_HOME HOME="$work/home" \
   "$dest/usr/bin/pickup-garage" --headless --script "$dest/usr/share/pickup-garage/demo.pgs") > "$work/game.log" 2>&1 ||
  { cat "$work/game.log"; fail "the installed game did not play the demo"; }
grep -q '^{"time":' "$work/game.log" || { cat "$work/game.log"; fail "the demo printed no dump"; }
grep -q 'driving the Saveiro at [1-9]' "$work/game.log" || { cat "$work/game.log"; fail "the demo's summary has no drive"; }
[ -f "$work/home/.local/share/pickup-garage/settings.db" ] || fail "no save file in the default data folder"

# The server as its unit runs it: the program and the flags of the flags file (on a free loopback
# port here); it says where it listens, and SIGTERM stops it with status 0.
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
program="$dest${exec_start%% *}"
flags="$(. "$dest/etc/default/pickup-garage-server" && echo "$PICKUP_GARAGE_SERVER_FLAGS")"
flags="$(echo "$flags" | sed -E 's/--port [0-9]+/--port 0/; s/--bind [^ ]+/--bind 127.0.0.1/')"
# shellcheck disable=SC2086  # the flags are words, as systemd splits them
"$program" $flags > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 1 200); do
  grep -q '^listening on [0-9]' "$work/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
grep -q '^listening on [0-9]' "$work/server.out" || { cat "$work/server.err"; fail "the installed server does not listen"; }
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" -eq 0 ] || { cat "$work/server.err"; fail "the server exited with $status on SIGTERM"; }
echo "installed into $dest: the game played the demo, the server started and stopped"
