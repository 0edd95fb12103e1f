#!/usr/bin/python3
"""A screen reader's view of one application on the accessibility bus,
through libatspi (pyatspi), the library Orca reads the desktop with.

  atspi_client.py tree APP               prints the application's tree
  atspi_client.py windows APP            prints how many windows (children)
        the application shows now, without waiting for one
  atspi_client.py do APP NAME            the "click" action of the node NAME
  atspi_client.py set-text APP NAME TEXT sets a text field's contents (the
        last field of that name: a row's value rather than its key)
  atspi_client.py set-value APP NAME N   sets a numeric field's value
  atspi_client.py focus APP NAME         asks for keyboard focus on NAME
  atspi_client.py read APP NAME          reads the text field NAME as a screen
        reader moving through it does: length, caret, the word and the
        character at offset 3, its rectangle on the screen
  atspi_client.py watch APP EVENT TEXT   prints "ready", then waits for an
        EVENT (e.g. object:state-changed:focused) from APP whose line
        "type | detail1 | source role | source name | any data" holds TEXT,
        and prints that line
  atspi_client.py focus-moves APP N     prints "ready", then "role | name" of
        each of APP's controls that gains focus, one a line, until N have

Every wait is bounded by a minute; a failure exits non-zero with a line
saying what was missing.
"""
import sys
import time

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

LIMIT_SECONDS = 60
# Deeper than any window lays out; a cycle in a broken tree ends here.
MOST_DEPTH = 64


def find_app(name):
    deadline = time.monotonic() + LIMIT_SECONDS
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.05)
    seen = ["%r with %d children" % (app.name, app.childCount) for app in desktop if app is not None]
    sys.exit("no application named %r on the accessibility bus; there are: %s" % (name, ", ".join(seen)))


def role(node):
    return node.getRole().value_nick


def states(node):
    return sorted(s.value_nick for s in node.getState().getStates())


def describe(node):
    parts = [role(node), node.name]
    if node.description:
        parts.append("description=" + node.description)
    parts.append(",".join(states(node)))
    interfaces = node.get_interfaces()
    if "EditableText" in interfaces or (
            "Text" in interfaces and role(node) not in ("label", "heading", "status-bar", "static")):
        parts.append("text=" + node.queryText().getText(0, -1))
    if "Value" in interfaces:
        v = node.queryValue()
        parts.append("value=%g..%g:%g" % (v.minimumValue, v.maximumValue, v.currentValue))
    if "Action" in interfaces:
        a = node.queryAction()
        parts.append("actions=" + ",".join(a.getName(i) for i in range(a.nActions)))
    return " | ".join(parts)


def walk(node, depth=0):
    if depth > MOST_DEPTH:
        sys.exit("tree deeper than %d" % MOST_DEPTH)
    yield depth, node
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def find_node(app, name, interface, last=False):
    """The first node named `name` that offers `interface` (a row and the
    fields in it share a key's name), or the last one: a row's key field and
    its value field are both named by the key, and the value comes last."""
    found = None
    for _, node in walk(app):
        if node.name == name and interface in node.get_interfaces():
            if not last:
                return node
            found = node
    if found is None:
        sys.exit("no node named %r with %s" % (name, interface))
    return found


def find_focusable(app, name):
    for _, node in walk(app):
        if node.name == name and "focusable" in states(node):
            return node
    sys.exit("no focusable node named %r" % name)


def watch(app_name, event_type, text):
    app = find_app(app_name)
    seen = []

    def on_event(event):
        try:
            source = event.source
            if source.getApplication() != app:
                return
            said = "%s | %d | %s | %s | %s" % (event.type, event.detail1, role(source), source.name, event.any_data)
        except Exception as error:  # a source gone while the event travelled, or slow to answer
            said = "%s | %d | unreadable source: %s" % (event.type, event.detail1, error)
        if text in said:
            seen.append(said)
            pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_event, event_type)
    GLib.timeout_add_seconds(LIMIT_SECONDS, give_up)
    print("ready", flush=True)
    pyatspi.Registry.start()
    if not seen:
        sys.exit("no %s event with %r" % (event_type, text))
    print(seen[0], flush=True)


def focus_moves(app_name, count):
    app = find_app(app_name)
    seen = []

    def on_event(event):
        if event.detail1 != 1:
            return
        try:
            source = event.source
            if source.getApplication() != app:
                return
            said = "%s | %s" % (role(source), source.name)
        except Exception as error:  # a source gone while the event travelled
            said = "unreadable source: %s" % error
        seen.append(said)
        print(said, flush=True)
        if len(seen) >= count:
            pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    GLib.timeout_add_seconds(LIMIT_SECONDS, give_up)
    print("ready", flush=True)
    pyatspi.Registry.start()
    if len(seen) < count:
        sys.exit("%d focus moves of %d" % (len(seen), count))


def main(argv):
    command, app_name = argv[1], argv[2]
    if command == "watch":
        watch(app_name, argv[3], argv[4])
        return
    if command == "windows":
        counts = [app.childCount for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == app_name]
        print(max(counts, default=0))
        return
    if command == "focus-moves":
        focus_moves(app_name, int(argv[3]))
        return
    app = find_app(app_name)
    if command == "tree":
        for depth, node in walk(app):
            print("  " * depth + describe(node))
    elif command == "do":
        ok = find_node(app, argv[3], "Action").queryAction().doAction(0)
        print("done" if ok else "refused")
    elif command == "set-text":
        ok = find_node(app, argv[3], "EditableText", last=True).queryEditableText().setTextContents(argv[4])
        print("done" if ok else "refused")
    elif command in ("set-long-text", "insert-long-text"):
        editable = find_node(app, argv[3], "EditableText", last=True).queryEditableText()
        text = "x" * int(argv[4])
        try:
            if command == "set-long-text":
                ok = editable.setTextContents(text)
            else:
                ok = editable.insertText(0, text, len(text))
            print("done" if ok else "refused")
        except Exception as error:  # the bus's error, by name
            print("error: %s" % error)
    elif command == "set-value":
        find_node(app, argv[3], "Value").queryValue().currentValue = float(argv[4])
        print("done")
    elif command == "focus":
        ok = find_focusable(app, argv[3]).queryComponent().grabFocus()
        print("done" if ok else "refused")
    elif command == "read":
        node = find_node(app, argv[3], "EditableText", last=True)
        text = node.queryText()
        word = text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_WORD_START)
        char = text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_CHAR)
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print("%d %d | %s %d-%d | %s | %d,%d,%d,%d" % (
            text.characterCount, text.caretOffset, word[0], word[1], word[2], char[0],
            box.x, box.y, box.width, box.height))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
