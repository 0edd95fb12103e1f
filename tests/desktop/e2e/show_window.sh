#!/bin/bash
# Runs tuckfold-desktop on the current X display with the given arguments,
# waits (up to a minute, for a loaded machine) for its window to be mapped,
# records its identity and a screenshot in OUT, then ends it by HOW (close or
# term) and records the exit status, waiting up to a minute for the exit.
# Usage: show_window.sh BINARY OUT HOW [ARGS...]
set -u
binary=$1 out=$2 how=$3
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
"$binary" "$@" 2>"$out/stderr" &
pid=$!
window=""
# The window is created unmapped and shown with its first frame.
for _ in $(seq 1 1200); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/Tuckfold"/ {print $1; exit}')
  [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q "Map State: IsViewable" && break
  window=""
  sleep 0.05
done
if [ -z "$window" ]; then
  echo "no window" >"$out/failure"
  kill -KILL "$pid" 2>/dev/null
  exit 1
fi
xprop -id "$window" WM_CLASS WM_NAME >"$out/xprop"
# The title as UTF-8, as the desktop shows it.
xdotool getwindowname "$window" >"$out/title" 2>/dev/null
xwininfo -id "$window" >"$out/xwininfo"
# The first frames still settle (layout, glyphs added to the atlas): the
# screenshot is taken once two in a row, a moment apart, are the same.
import -window root "$out/screen.png"
for _ in $(seq 1 300); do
  sleep 0.2
  import -window root "$out/again.png"
  cmp -s "$out/screen.png" "$out/again.png" && break
  mv "$out/again.png" "$out/screen.png"
done
rm -f "$out/again.png"
if [ "$how" = close ]; then
  /usr/bin/python3 "$here/close_window.py" "$window"
else
  kill -TERM "$pid"
fi
for _ in $(seq 1 1200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running" >"$out/failure"
  kill -KILL "$pid"
fi
wait "$pid"
echo $? >"$out/status"
