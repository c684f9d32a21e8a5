#!/usr/bin/env bash
# The program in a real X session: it opens the catalogue named on its command line, shows
# it in its title, and on a window manager's close request stores its geometry and exits 0.
# Usage: real_window_test.sh BIN_DIR WM_CLOSE. Skips (77) when Xvfb is not installed.
set -u
bin=$1
wmclose=$2
. "$(dirname "$0")/../support/xvfb_session.sh" 99

catalogue="$work/My Disks/NAME.VDB"
mkdir -p "$work/My Disks"
"$bin/korvane-cli" create "$catalogue" || { echo "cannot create the catalogue"; exit 1; }

run_and_close "$bin" "$wmclose" "$catalogue" "Korvane - Name.vdb"
[ "$found" -eq 0 ] || { echo "the window with the catalogue's name never showed"; exit 1; }
[ "$code" -eq 0 ] || { echo "korvane exited with $code"; exit 1; }

ini="$XDG_CONFIG_HOME/Korvane/Korvane.ini"
for key in Top Left Height Width; do
  grep -q "^$key=[0-9]" "$ini" || { echo "Main/$key not stored"; cat "$ini"; exit 1; }
done
grep -q "^LastUseFile=$catalogue\$" "$ini" || { echo "LastUseFile not stored"; cat "$ini"; exit 1; }

# A session that ends (SIGTERM) closes the window the same way: settings stored, exit 0.
rm -f "$ini"
"$bin/korvane" "$catalogue" &
kpid=$!
"$wmclose" "Korvane - Name.vdb" 20 --find-only || { echo "the window never showed the second time"; kill "$kpid"; exit 1; }
kill -TERM "$kpid"
for _ in $(seq 100); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kpid" 2>/dev/null; then
  echo "korvane did not exit on SIGTERM"; kill -KILL "$kpid"; exit 1
fi
wait "$kpid"
code=$?
[ "$code" -eq 0 ] || { echo "korvane exited with $code on SIGTERM"; exit 1; }
grep -q "^LastUseFile=$catalogue\$" "$ini" || { echo "settings not stored on SIGTERM"; exit 1; }
echo "ok"
