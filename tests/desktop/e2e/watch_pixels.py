#!/usr/bin/python3
"""watch_pixels.py WINDOW SECONDS

Reads the pixels of the X window WINDOW (a number), prints "ready", then
reads them again and again until they differ, and prints the moment they
first did, in seconds of the monotonic clock (the clock C++'s steady_clock
reads). Exits 1 when they stayed the same for SECONDS."""
import sys
import time

from Xlib import X, display


def main(argv):
    window_id, seconds = int(argv[1], 0), float(argv[2])
    screen = display.Display()
    window = screen.create_resource_object("window", window_id)

    def pixels():
        size = window.get_geometry()
        return window.get_image(0, 0, size.width, size.height, X.ZPixmap, 0xFFFFFFFF).data

    before = pixels()
    print("ready", flush=True)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pixels() != before:
            print("changed at %.6f" % time.monotonic(), flush=True)
            return 0
        # A breath between looks, so that the watcher does not take the
        # processor from the window it times.
        time.sleep(0.005)
    print("unchanged", flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
