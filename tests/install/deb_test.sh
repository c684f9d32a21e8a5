#!/usr/bin/env bash
# The Debian package as `make deb` makes it: the installed tree under /usr, dependencies
# computed from the binaries, no maintainer scripts (triggers refresh the caches), and
# nothing lintian calls an error.
# Usage: deb_test.sh BUILD_DIR CPACK
set -u
build=$1
cpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && "$cpack" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
debs=("$work"/korvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work"; echo "no single .deb"; exit 1; }
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsqlite3-0 libc6 libarchive13 libblkid1; do
  echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -e "$deb" "$work/control"
scripts=$(cd "$work/control" && ls | grep -v -x -E 'control|md5sums')
[ -z "$scripts" ] || fail "maintainer files: $scripts"
dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$work/files"
for f in ./usr/bin/korvane ./usr/bin/korvane-cli ./usr/lib/korvane/libQuillon2.so.2 \
  ./usr/share/applications/org.korvane.Korvane.desktop ./usr/share/mime/packages/korvane-vdb.xml \
  ./usr/share/doc/korvane/copyright ./usr/share/doc/korvane/changelog.gz; do
  grep -q -x -F "$f" "$work/files" || fail "$f is not in the package"
done
! grep -q -x -F ./usr/lib/korvane/libQuillon2.so "$work/files" || fail "the development link is packaged"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
  grep '^E:' "$work/lintian.log" && fail "lintian reports errors"
else
  fail "lintian is not installed"
fi
[ "$failures" -eq 0 ] || exit 1
echo "ok"
