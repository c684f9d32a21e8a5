#!/usr/bin/env bash
# Checks that no source folder includes a folder above it or beside it: the folders and
# their order are the layer diagram of the README. Prints each offending include; exits 1
# when there is one.
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2

# rank of each folder: a file may include its own folder and folders of a lower rank.
rank() {
    case "$1" in
    platform | platform/registry | platform/drives | platform/ui) echo 0 ;;
    platform/component) echo 1 ;;
    core/common) echo 2 ;;
    core/db) echo 3 ;;
    core/catalogue) echo 4 ;;
    core/drives | core/search | core/export) echo 5 ;;
    core/app) echo 6 ;;
    ui/common | cli | quillon2 | quillon2/*) echo 7 ;;
    ui/dialogs) echo 8 ;;
    ui/browser | ui/drives | ui/sheets | ui/search | ui/export) echo 9 ;;
    ui/app) echo 10 ;;
    gui) echo 11 ;;
    *) echo "" ;;
    esac
}

bad=0
while IFS= read -r file; do
    from=$(dirname "$file")
    rf=$(rank "$from")
    [ -n "$rf" ] || continue
    while IFS= read -r inc; do
        to=$(dirname "$inc")
        [ "$to" = "$from" ] && continue
        rt=$(rank "$to")
        [ -n "$rt" ] || continue
        if [ "$rt" -ge "$rf" ]; then
            echo "$file includes $inc"
            bad=1
        fi
        # Quillon2 links nothing of Korvane, and the core nothing of the windows.
        case "$from:$to" in
        quillon2*:core/* | quillon2*:ui/* | core/*:ui/* | cli:ui/*) echo "$file includes $inc"; bad=1 ;;
        esac
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    case "$from" in
    core/* | cli)
        if grep -q -E '^#include <(QtWidgets/|QWidget|QApplication|QDialog|QMainWindow|QMessageBox)' "$file"; then
            echo "$file includes a widget header"
            bad=1
        fi
        ;;
    esac
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' | grep -v -E '^(tests|bench)/')
exit $bad
