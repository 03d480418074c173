#!/usr/bin/env bash
# `make package`: CPack makes the two Debian packages from BUILD's install rules (nothing is built
# again), and each holds its own files, maintainer scripts and dependencies.
#   package_test.sh BUILD VERSION
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# gzip: the test reads the packages, it does not ship them (xz takes many times longer).
cpack --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
game="$work/pickup-garage_${version}-1_amd64.deb"
server="$work/pickup-garage-server_${version}-1_amd64.deb"
[ -f "$game" ] && [ -f "$server" ] || { ls "$work"; fail "the two packages are not there"; }

field() { dpkg-deb --field "$1" "$2"; }
has_dep() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$2"; }

[ "$(field "$game" Package)" = pickup-garage ] || fail "game package name"
[ "$(field "$server" Package)" = pickup-garage-server ] || fail "server package name"
for deb in "$game" "$server"; do
  [ "$(field "$deb" Version)" = "${version}-1" ] || fail "$deb: version $(field "$deb" Version)"
  [ "$(field "$deb" Section)" = games ] || fail "$deb: section"
  [ -n "$(field "$deb" Maintainer)" ] || fail "$deb: no maintainer"
done
for dep in fonts-dejavu-core libgl1 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libbullet3.24 libenet7 libsqlite3-0 libc6; do
  has_dep "$game" "$dep" || fail "the game does not depend on $dep: $(field "$game" Depends)"
done
has_dep "$server" libenet7 || fail "the server does not depend on libenet7"
for dep in libsdl2-2.0-0 libsdl2-mixer-2.0-0 fonts-dejavu-core libgl1; do
  has_dep "$server" "$dep" && fail "the server depends on $dep, which it does not use"
done

dpkg-deb --info "$server" > "$work/server.info"
for script in postinst prerm postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/server.info" || fail "no executable $script in the server package"
done
dpkg-deb --ctrl-tarfile "$server" | tar -xO ./conffiles > "$work/conffiles"
grep -qx /etc/default/pickup-garage-server "$work/conffiles" || fail "the flags file is not a conffile"
dpkg-deb --ctrl-tarfile "$server" | tar -xO ./postinst | grep -q 'deb-systemd-invoke "$action"' ||
  fail "the server's postinst does not start the service"

contents() { dpkg-deb --contents "$1" | awk '{ print $2, $NF }'; }
contents "$game" > "$work/game.list"
contents "$server" > "$work/server.list"
app_id="$(sed -n 's/^PG_APP_ID:STRING=//p' "$build/CMakeCache.txt")"
for f in ./usr/bin/pickup-garage "./usr/share/applications/$app_id.desktop" \
         "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" "./usr/share/metainfo/$app_id.metainfo.xml" \
         ./usr/share/pickup-garage/demo.pgs; do
  grep -qx "root/root $f" "$work/game.list" || fail "the game package has no $f (owned by root)"
done
for f in ./usr/bin/pickup-garage-server ./usr/lib/systemd/system/pickup-garage-server.service \
         ./etc/default/pickup-garage-server; do
  grep -qx "root/root $f" "$work/server.list" || fail "the server package has no $f (owned by root)"
done
grep -q 'pickup-garage-server' "$work/game.list" && fail "the game package holds the server's files"
grep -qE '/bin/pickup-garage$|/applications/' "$work/server.list" && fail "the server package holds the game's files"
# Stripped programs: the packages carry no debug information.
dpkg-deb -x "$game" "$work/game"
file_info="$(readelf -S "$work/game/usr/bin/pickup-garage")"
grep -q '\.debug_' <<< "$file_info" && fail "the packaged game is not stripped"
echo "both packages: $(basename "$game"), $(basename "$server")"
