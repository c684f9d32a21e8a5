# Sourced by the real-window tests: skips (77) without Xvfb, makes $work (removed at exit),
# starts a private Xvfb on the first free display from $1 and points DISPLAY, the settings
# and the data folders of what runs next at it. Usage: . xvfb_session.sh FIRST_DISPLAY
command -v Xvfb >/dev/null || { echo "Xvfb not installed: skipped"; exit 77; }
work=$(mktemp -d)
cleanup() { [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

n=$1
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb
unset XDG_RUNTIME_DIR

# run_and_close BIN_DIR WM_CLOSE ARG TITLE: starts korvane with ARG, asks the window named
# TITLE to close as a window manager would, and waits for the program to end. Sets found
# (0 when the window showed) and code (the exit status); exits 1 when it does not end.
run_and_close() {
  "$1/korvane" "$3" &
  kpid=$!
  "$2" "$4" 20
  found=$?
  for _ in $(seq 100); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$kpid" 2>/dev/null; then
    echo "korvane did not exit on the close request"; kill "$kpid"; exit 1
  fi
  wait "$kpid"
  code=$?
}
