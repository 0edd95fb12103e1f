#!/bin/sh
# on_fresh_screen.sh WIDTHxHEIGHT COMMAND [ARG...]
# Runs COMMAND with DISPLAY set to a new Xvfb screen and ends that server
# however COMMAND ends, a timeout's signal included. The server picks its own
# free display number (-displayfd), so screens started at the same moment
# never share one, and a server left over from an earlier run cannot be
# mistaken for ours.
size=$1
shift
dir=$(mktemp -d) || exit 1
mkfifo "$dir/number" || exit 1
# -noreset: the server otherwise resets each time its last client leaves (a
# test's xwininfo between two looks), and refuses a program that connects
# during the reset.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/number" 2>"$dir/xvfb.log" &
server=$!
finish() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
# The server writes its number once it accepts clients; nothing if it fails.
read -r number <"$dir/number"
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
