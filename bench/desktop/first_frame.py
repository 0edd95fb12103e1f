#!/usr/bin/python3
# Starts the program given on the current X display and prints, in ms from
# just before its exec, when its "Tuckfold" window was mapped and when the
# first frame was drawn in it: the first moment from which a handful of
# sample pixels along its right and bottom edges, where only the window's
# background is drawn, already show what they show once it has settled.
# A mapped window that has not drawn yet shows whatever the server filled
# it with, which is never the settled picture.
# Usage: first_frame.py SETTLE_SECONDS BINARY [ARGS...]
import os, signal, subprocess, sys, time
from Xlib import X, display

settle = float(sys.argv[1])
d = display.Display()
root = d.screen().root


def find(window):
    name = window.get_wm_name()
    if isinstance(name, str) and name.endswith("Tuckfold"):
        return window
    for child in window.query_tree().children:
        found = find(child)
        if found:
            return found
    return None


start = time.monotonic()
proc = subprocess.Popen(sys.argv[2:], stderr=subprocess.DEVNULL)
deadline = start + 60
window = None
while window is None or window.get_attributes().map_state != X.IsViewable:
    if time.monotonic() > deadline or proc.poll() is not None:
        sys.exit("no window")
    try:
        window = find(root)
    except Exception:  # a window went away while the tree was read
        window = None
    time.sleep(0.001)
mapped = time.monotonic()
geometry = window.get_geometry()
points = [(int(geometry.width * fx), int(geometry.height * fy))
          for fx, fy in ((0.99, 0.5), (0.99, 0.99), (0.5, 0.99), (0.01, 0.99), (0.99, 0.2))]


def sample():
    return tuple(window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data for x, y in points)


samples = []
while time.monotonic() < mapped + settle:
    samples.append((time.monotonic(), sample()))
    time.sleep(0.001)
final = sample()
drawn = samples[-1][0]
for when, pixels in reversed(samples):
    if pixels != final:
        break
    drawn = when
proc.send_signal(signal.SIGTERM)
proc.wait()
print(f"{(mapped - start) * 1000:.0f} {(drawn - start) * 1000:.0f}")
