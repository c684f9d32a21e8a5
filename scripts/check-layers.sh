#!/usr/bin/env bash
# Checks that no source folder includes a folder above it or beside it: the folders and
# their order are the layer diagram of the README. Prints each offending include; exits 1
# when there is one. Usage: check-layers.sh [SOURCE_DIR]
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2

sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -co --exclude-standard -- '*.h' '*.cpp'
    else
        find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||'
    fi
}

sources | grep -v -E '^(tests|bench|build[^/]*)/' | xargs awk '
# The rank of each folder: a file may include its own folder and folders of a lower rank.
function rank(dir) {
    if (dir ~ /^platform(\/(registry|drives|ui))?$/) return 0
    if (dir == "platform/component") return 1
    if (dir == "core/common") return 2
    if (dir == "core/db") return 3
    if (dir == "core/catalogue") return 4
    if (dir ~ /^core\/(drives|search|export)$/) return 5
    if (dir == "core/app") return 6
    if (dir ~ /^(ui\/common|cli|quillon2(\/.*)?)$/) return 7
    if (dir == "ui/dialogs") return 8
    if (dir ~ /^ui\/(browser|drives|sheets|search|export)$/) return 9
    if (dir == "ui/app") return 10
    if (dir == "gui") return 11
    return -1
}
function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
FNR == 1 { from = folder(FILENAME); rf = rank(from) }
rf < 0 { nextfile }
/^#include "/ {
    inc = $0
    sub(/^#include "/, "", inc)
    sub(/".*/, "", inc)
    to = folder(inc)
    if (to == from) next
    rt = rank(to)
    if (rt < 0) next
    # Quillon2 links nothing of Korvane, and the core and the command line nothing of the windows.
    crossed = (from ~ /^quillon2/ && to ~ /^(core|ui)\//) || (from ~ /^(core\/|cli$)/ && to ~ /^ui\//)
    if (rt >= rf || crossed) { print FILENAME " includes " inc; bad = 1 }
}
/^#include <(QtWidgets\/|QWidget|QApplication|QDialog|QMainWindow|QMessageBox)/ {
    if (from ~ /^(core\/|cli$)/) { print FILENAME " includes a widget header"; bad = 1 }
}
END { exit bad }
' || exit 1
