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
started=$SECONDS

# What the program was doing when it was given up on: enough to tell a stall
# from a slow machine in a run that cannot be repeated at will.
record_failure() {
  {
    echo "$1 (after $((SECONDS - started)) s)"
    echo "--- the display ($DISPLAY):"
    xdpyinfo 2>&1 | head -3
    xwininfo -root -tree 2>/dev/null | grep 'Tuckfold"'
    echo "--- process:"
    grep -E '^(State|Threads|VmRSS)' "/proc/$pid/status" 2>/dev/null
    for task in /proc/"$pid"/task/*; do
      echo "$(cat "$task/comm" 2>/dev/null) $(awk '{print $3}' "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
    done
    echo "--- standard error:"
    head -c 4000 "$out/stderr"
    if command -v gdb >/dev/null; then
      echo "--- threads:"
      timeout 120 gdb -batch -p "$pid" -ex "thread apply all bt 20" 2>&1 | grep -E '^(Thread|#)' | head -200
    fi
  } >"$out/failure"
}

window=""
# The window is created unmapped and shown with its first frame. Any window
# of that name counts once it is viewable.
for _ in $(seq 1 1200); do
  for candidate in $(xwininfo -root -tree 2>/dev/null | awk '/Tuckfold"/ {print $1}'); do
    if xwininfo -id "$candidate" 2>/dev/null | grep -q "Map State: IsViewable"; then
      window=$candidate
      break
    fi
  done
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$window" ]; then
  if kill -0 "$pid" 2>/dev/null; then
    record_failure "no window"
  else
    wait "$pid"
    record_failure "no window: the program ended with status $?"
  fi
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
  record_failure "still running"
  kill -KILL "$pid"
fi
wait "$pid"
echo $? >"$out/status"
