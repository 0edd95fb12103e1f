#!/bin/bash
# Shows tuckfold-desktop for DOC on the current X display and, once its
# picture has settled (see settled), records where it differs from EMPTY (the same window
# with the value empty): the box of the value's ink, in OUT/ink. With CLICK
# "yes", clicks the value's field, moves the mouse away, and records for a
# few screenshots how wide the part of that box (widened by a few pixels for
# the caret) that differs from the unfocused picture is, one a line in
# OUT/focused (0: none differs; a caret is a line one or two pixels wide);
# then types a letter and records in OUT/typed how many pixels changed.
# Usage: shaped_field.sh BINARY OUT DOC EMPTY CLICK
set -u
binary=$1 out=$2 doc=$3 empty=$4 click=$5
"$binary" "$doc" 2>"$out/stderr" &
pid=$!
window=""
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
# Settled: the same picture for two seconds on end, so that what workers
# add after the first frames (the payload's "Opens with") is in it.
settled() {
  import -window root "$1"
  same=0
  for _ in $(seq 1 600); do
    sleep 0.25
    import -window root "$out/again.png"
    if cmp -s "$1" "$out/again.png"; then
      same=$((same + 1))
      [ "$same" -ge 8 ] && break
    else
      same=0
      mv "$out/again.png" "$1"
    fi
  done
  rm -f "$out/again.png"
}
settled "$out/screen.png"
if [ -n "$empty" ]; then
  compare -highlight-color white -lowlight-color black "$empty" "$out/screen.png" "$out/diff.png" 2>/dev/null
  # WxH+X+Y of what differs.
  convert "$out/diff.png" -trim -format '%wx%h%O' info: >"$out/ink" 2>/dev/null
fi
if [ "$click" = yes ] && [ -s "$out/ink" ]; then
  read -r w h x y < <(sed 's/[x+]/ /g' "$out/ink")
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.3
  xdotool mousemove 1 1
  region="$((w + 8))x$((h + 4))+$((x - 4))+$((y - 2))"
  convert "$out/screen.png" -crop "$region" +repage "$out/unfocused.png"
  : >"$out/focused"
  for i in $(seq 1 6); do
    import -window root "$out/shot.png"
    convert "$out/shot.png" -crop "$region" +repage "$out/focused.png"
    differing=$(compare -metric AE "$out/unfocused.png" "$out/focused.png" null: 2>&1)
    if [ "$differing" = 0 ]; then
      echo 0 >>"$out/focused"
    else
      compare -highlight-color white -lowlight-color black "$out/unfocused.png" "$out/focused.png" "$out/d.png" 2>/dev/null
      convert "$out/d.png" -trim -format '%w\n' info: >>"$out/focused"
    fi
    sleep 0.2
  done
  # Typing shows that the field had the keyboard.
  # Waited for, up to a minute on a loaded machine, until the letter shows.
  xdotool type x
  for _ in $(seq 1 300); do
    import -window root "$out/shot.png"
    convert "$out/shot.png" -crop "$region" +repage "$out/typed.png"
    compare -metric AE "$out/unfocused.png" "$out/typed.png" null: 2>"$out/typed"
    [ "$(cat "$out/typed")" != 0 ] && break
    sleep 0.2
  done
fi
kill -TERM "$pid"
for _ in $(seq 1 1200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
wait "$pid"
echo $? >"$out/status"
