#!/usr/bin/env bash
# korvane given a file:// URL, as desktops pass it for %u: it opens the file the URL names
# (its name shows in the window's title) and remembers that path. Skips (77) without Xvfb.
# Usage: gui_url_test.sh BIN_DIR WM_CLOSE
set -u
bin=$1
wmclose=$2
. "$(dirname "$0")/../support/xvfb_session.sh" 120

catalogue="$work/My Disks/url.vdb"
mkdir -p "$work/My Disks"
"$bin/korvane-cli" create "$catalogue" || { echo "cannot create the catalogue"; exit 1; }
url="file://${work// /%20}/My%20Disks/url.vdb"

run_and_close "$bin" "$wmclose" "$url" "Korvane - Url.vdb"
[ "$found" -eq 0 ] || { echo "no window with the catalogue of the URL"; exit 1; }
[ "$code" -eq 0 ] || { echo "korvane exited with $code"; exit 1; }
grep -qF "LastUseFile=$catalogue" "$XDG_CONFIG_HOME/Korvane/Korvane.ini" ||
  { echo "LastUseFile is not the path of the URL"; cat "$XDG_CONFIG_HOME/Korvane/Korvane.ini"; exit 1; }
echo ok
