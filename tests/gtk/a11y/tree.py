# Prints the accessibility tree of the application named on the command line, as a screen
# reader finds it on the session bus given: one line per object, its depth, role, name, text
# and how it speaks when it changes ("live" of its own, else "container-live"), tab-separated.
# Usage: tree.py BUS_ADDRESS APPLICATION_NAME
import os
import sys

os.environ["DBUS_SESSION_BUS_ADDRESS"] = sys.argv[1]
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def text_of(accessible):
    if "Text" not in accessible.get_interfaces():
        return ""
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def walk(accessible, depth):
    try:
        role, name = accessible.get_role_name(), accessible.get_name() or ""
        attributes = accessible.get_attributes() or {}
        text = text_of(accessible)
    except GLib.Error:
        return  # gone while it was read
    live = attributes.get("live") or ("in " + attributes["container-live"] if "container-live" in attributes else "")
    fields = [str(depth), role, name, text, live]
    print("\t".join(f.replace("\t", " ").replace("\n", "\\n") for f in fields))
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is not None and application.get_name() == sys.argv[2]:
        walk(application, 0)
