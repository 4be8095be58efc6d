#!/usr/bin/python3
"""Opens the context menu of the window titled Tenvora with a right click in its middle, as a
user would, and prints the labels of the menu's items, as a screen reader reads them (AT-SPI), as
a JSON list. Escape closes the menu again."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from Xlib import X, XK, display  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

from x11 import windows_named  # noqa: E402


def showing_menu_items(node, out, depth=0):
    if depth > 40:
        return
    try:
        role = node.get_role()
        states = node.get_state_set()
        if role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM) and states.contains(Atspi.StateType.SHOWING):
            out.append(node.get_name())
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                showing_menu_items(child, out, depth + 1)
    except Exception:
        pass


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def main():
    app_name = sys.argv[1] if len(sys.argv) > 1 else "tenvora"
    d = display.Display()
    windows = [w for w in windows_named(d, "Tenvora") if w.get_attributes().map_state == X.IsViewable]
    if not windows:
        sys.exit("no Tenvora window")
    geometry = windows[0].get_geometry()
    spot = d.screen().root.translate_coords(windows[0], geometry.width // 2, geometry.height // 2)
    x, y = spot.x, spot.y
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    xtest.fake_input(d, X.ButtonPress, 3)
    xtest.fake_input(d, X.ButtonRelease, 3)
    d.sync()
    items = []
    end = time.time() + 30
    while time.time() < end:
        app = application(app_name)
        items = []
        if app is not None:
            showing_menu_items(app, items)
        if items:
            break
        time.sleep(0.2)
    escape = d.keysym_to_keycode(XK.string_to_keysym("Escape"))
    xtest.fake_input(d, X.KeyPress, escape)
    xtest.fake_input(d, X.KeyRelease, escape)
    d.sync()
    print(json.dumps(items))


if __name__ == "__main__":
    main()
