#!/usr/bin/env bash
# Programs and libraries of the build tree search no folder but their own: an empty entry in
# a search path (CMake pads one for the rewrite at install) means the working folder, so a
# library planted there would be loaded by `make run` or a test.
# Usage: build_paths_test.sh BIN_DIR
set -u
status=0
for f in "$1"/*; do
  [ -f "$f" ] && head -c 4 "$f" | grep -q 'ELF' || continue
  path=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -n "$path" ] || continue
  case ":$path:" in
    *::*) echo "$(basename "$f") searches the working folder: '$path'"; status=1 ;;
  esac
done
exit $status
