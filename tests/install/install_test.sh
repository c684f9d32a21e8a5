#!/usr/bin/env bash
# The install as a packager makes it: `cmake --install` into a temporary prefix lays out the
# programs, the private utility library found through korvane's RUNPATH, the icon in every
# size, and desktop files that their own validators accept; the installed programs run from
# there, korvane registers the installed library, and with the MIME type installed a
# catalogue is recognised by its content under any name.
# Usage: install_test.sh BUILD_DIR CMAKE
set -u
build=$1
cmake=$2
id=org.korvane.Korvane

work=$(mktemp -d)
cleanup() { [ -n "${kpid:-}" ] && kill -KILL "$kpid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "install failed"; exit 1; }

# --- Layout --------------------------------------------------------------------------------
for p in korvane korvane-cli quillon2-call; do
  [ -f "$prefix/bin/$p" ] && [ -x "$prefix/bin/$p" ] || fail "bin/$p is not an installed program"
done
# bin/ holds programs only; the library is private and has no development link.
stray=$(find "$prefix/bin" -name '*.so*')
[ -z "$stray" ] || fail "libraries in bin/: $stray"
lib="$prefix/lib/korvane"
[ -L "$lib/libQuillon2.so.2" ] || fail "lib/korvane/libQuillon2.so.2 is not the soname link"
real=$(readlink -f "$lib/libQuillon2.so.2")
[ -f "$real" ] && [ "$(dirname "$real")" = "$(readlink -f "$lib")" ] || fail "the soname link leads outside lib/korvane: $real"
[ "$(stat -c %a "$real")" = 644 ] || fail "the library's mode is $(stat -c %a "$real"), not 644"
[ ! -e "$lib/libQuillon2.so" ] || fail "the development link lib/korvane/libQuillon2.so is installed"
[ -z "$(find "$prefix" -name '*.so' -o -name '*.a' -o -name '*.h' | head -1)" ] || fail "development files installed"
runpath=$(readelf -d "$prefix/bin/korvane" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/korvane' ] || fail "korvane's RUNPATH is '$runpath'"
! readelf -d "$prefix/bin/korvane" | grep -q '(RPATH)' || fail "korvane has an RPATH, which LD_LIBRARY_PATH could not override"
for p in korvane-cli quillon2-call; do
  ! readelf -d "$prefix/bin/$p" | grep -q -E '\((RPATH|RUNPATH)\)' || fail "$p keeps a library path of the build tree"
done

share="$prefix/share"
desktop="$share/applications/$id.desktop"
metainfo="$share/metainfo/$id.metainfo.xml"
mimexml="$share/mime/packages/korvane-vdb.xml"
for f in "$desktop" "$metainfo" "$mimexml" "$share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -f "$f" ] || fail "${f#"$prefix"/} is missing"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x$size/apps/$id.png"
  file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size," || fail "${png#"$prefix"/}: $(file -b "$png" 2>&1)"
done
# What Debian asks of every package, installed with the rest.
doc="$share/doc/korvane"
[ -f "$doc/copyright" ] || fail "share/doc/korvane/copyright is missing"
gzip -t "$doc/changelog.gz" 2>/dev/null && zcat "$doc/changelog.gz" | head -1 | grep -q '^korvane (' \
  || fail "share/doc/korvane/changelog.gz is not a compressed changelog"
# The manual pages, compressed as Debian asks, when the build made them; the bash completion.
if [ -d "$build/man" ]; then
  for p in korvane korvane-cli quillon2-call; do
    gzip -t "$share/man/man1/$p.1.gz" 2>/dev/null || fail "share/man/man1/$p.1.gz is not a compressed manual page"
  done
fi
[ -f "$share/bash-completion/completions/korvane-cli" ] || fail "the bash completion of korvane-cli is missing"
# One icon name everywhere: the menu entry, the MIME type and the software centre.
grep -qx "Icon=$id" "$desktop" || fail "the menu entry names another icon"
grep -q "<icon name=\"$id\"/>" "$mimexml" || fail "the MIME type names another icon"
grep -q "<icon type=\"stock\">$id</icon>" "$metainfo" || fail "the metainfo names another icon"

# --- The validators of the desktop ---------------------------------------------------------
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
echo "$out" | grep -q -E '^[EW]:' && fail "appstreamcli warns: $out"

# --- The installed programs ----------------------------------------------------------------
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
unset XDG_RUNTIME_DIR LD_LIBRARY_PATH
version=$("$prefix/bin/korvane-cli" --version 2>&1) || fail "korvane-cli --version exited $?"
echo "$version" | grep -q -E '^korvane-cli [0-9]+\.[0-9]+' || fail "korvane-cli --version printed '$version'"

# libarchive and libblkid are loaded by name when an archive is first listed or a volume
# probed, not when a program starts.
for p in korvane korvane-cli; do
  for l in libarchive libblkid; do
    LD_TRACE_LOADED_OBJECTS=1 "$prefix/bin/$p" | grep -q $l && fail "$p loads $l at start"
  done
done
mkdir -p "$work/disk/docs" "$XDG_CONFIG_HOME/Korvane"
echo hello >"$work/disk/docs/readme.txt"
tar -C "$work/disk" -cf "$work/disk/pack.tar" docs
printf '[Drives]\nK=%s\n' "$work/disk" >"$XDG_CONFIG_HOME/Korvane/Korvane.ini"
"$prefix/bin/korvane-cli" create "$work/members.vdb" >/dev/null || fail "korvane-cli create failed"
"$prefix/bin/korvane-cli" add "$work/members.vdb" K --archives >/dev/null || fail "korvane-cli add --archives failed"
"$prefix/bin/korvane-cli" export "$work/members.vdb" - --archives | grep -q '^pack.tar/docs/readme.txt ' ||
  fail "the installed korvane-cli lists no archive member"

# korvane registers the library it loaded at start, then the file type; SIGTERM ends it.
# The registration is read back through quillon2-call, which loads the library it names.
# Usage: registered BIN_DIR CONFIG_DIR: prints the library and the open command, a line each.
registered() {
  local bin=$1 registry=$2/Korvane/registry
  XDG_CONFIG_HOME=$2 "$bin/korvane" >"$2.log" 2>&1 &
  kpid=$!
  for _ in $(seq 300); do
    grep -q '"open" "command"' "$registry" 2>/dev/null && break
    kill -0 "$kpid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$kpid" 2>/dev/null
  wait "$kpid"
  kpid=
  grep -q '"open" "command"' "$registry" 2>/dev/null || { cat "$2.log" >&2; return 1; }
  reg() { XDG_CONFIG_HOME=$2 "$bin/quillon2-call" Quillon2.System GetKeyValue -2147483648 "$1" "" --ref "" | sed -n 's/^4=//p'; }
  local clsid
  clsid=$(reg 'Quillon2.File\CLSID' "$2")
  reg "CLSID\\$clsid\\InprocServer32" "$2"
  reg 'vdbfile\shell\open\command' "$2"
}
{ read -r server; read -r command; } < <(registered "$prefix/bin" "$work/installed-config")
[ "$server" = "$(readlink -f "$lib")/libQuillon2.so.2" ] || fail "the installed korvane registers '$server'"
[ "$command" = "\"$(readlink -f "$prefix/bin")/korvane\" %1" ] || fail "the installed open command is '$command'"
# From the build tree (make run) it finds and registers the library beside itself.
{ read -r server; read -r command; } < <(registered "$build/bin" "$work/build-config")
[ "$server" = "$(readlink -f "$build/bin")/libQuillon2.so.2" ] || fail "the built korvane registers '$server'"

# --- The MIME type, as a desktop without GNOME's gio resolves it ---------------------------
mkdir -p "$XDG_DATA_HOME/mime/packages"
cp "$mimexml" "$XDG_DATA_HOME/mime/packages/"
out=$(update-mime-database "$XDG_DATA_HOME/mime" 2>&1) && [ -z "$out" ] || fail "update-mime-database: $out"
compiled="$XDG_DATA_HOME/mime/application/x-korvane-vdb.xml"
grep -q '<comment>Korvane disk catalogue</comment>' "$compiled" || fail "no English comment"
grep -q '<comment xml:lang="fr">Catalogue de disques Korvane</comment>' "$compiled" || fail "no French comment"
grep -qx 'application/x-korvane-vdb application/vnd.sqlite3' "$XDG_DATA_HOME/mime/subclasses" || fail "not a kind of SQLite file"

"$prefix/bin/korvane-cli" create "$work/disks.vdb" >/dev/null || fail "korvane-cli create failed"
cp "$work/disks.vdb" "$work/x.bin"
sqlite3 "$work/other.bin" 'CREATE TABLE t(a)' || fail "cannot make a plain SQLite file"
query() { XDG_CURRENT_DESKTOP=$1 xdg-mime query filetype "$2" 2>&1; }
for desktop_name in X-Generic GNOME; do
  for f in disks.vdb x.bin; do
    got=$(query "$desktop_name" "$work/$f")
    [ "$got" = application/x-korvane-vdb ] || fail "$desktop_name: $f is '$got'"
  done
  got=$(query "$desktop_name" "$work/other.bin")
  [ "$got" = application/vnd.sqlite3 ] || fail "$desktop_name: a plain SQLite file is '$got'"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok"
