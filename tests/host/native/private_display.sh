#!/bin/sh
# Runs one command under a private X server and a private session bus, as the native tests need.
# The server picks its own display number (-displayfd), so runs side by side never collide.
set -eu
dir=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r display <"$dir/display" || true
if [ -z "${display:-}" ]; then
  echo "private_display: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$display" dbus-run-session -- "$@" || status=$?
exit "$status"
