#!/usr/bin/python3
"""Orca, the installed screen reader, started for one test's desktop.

    private_orca.py DEBUG_LOG

Two things differ from `orca --debug-file=DEBUG_LOG`:
- the debug log is written a line at a time, so that a test waiting for
  what Orca says reads each line once Orca has said it (Orca's own log is
  written in blocks, and its last block only when it ends);
- it neither looks for nor is seen as another Orca of this user: Orca
  started as itself kills (--replace) or gives way to every Orca of the
  same user, which on a shared machine may belong to another desktop.
"""
import runpy
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    from orca import debug

    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(sys.argv[1], "w", buffering=1, encoding="utf-8")
    # Orca's own entry, loaded without running it, then run with the two
    # look-ups of other Orcas and the renaming of this process left out.
    entry = runpy.run_path("/usr/bin/orca", run_name="private_orca")["main"]
    entry.__globals__["otherOrcas"] = lambda: []
    entry.__globals__["setProcessName"] = lambda name: None
    sys.argv = [sys.argv[0]]
    return entry()


if __name__ == "__main__":
    sys.exit(main())
