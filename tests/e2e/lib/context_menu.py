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


PAGE_ROLES = (Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME)

# A click that lands before the page takes input opens nothing: it is tried again after a while.
CLICK_AGAIN_AFTER = 5
GIVE_UP_AFTER = 60


def showing_menu_items(node, out, depth=0):
    if depth > 40:
        return
    try:
        role = node.get_role()
        states = node.get_state_set()
        if role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM) and states.contains(Atspi.StateType.SHOWING):
            out.append(node.get_name())
        # The page's own tree holds no menu, and walking it node by node is slow on a busy machine.
        if role in PAGE_ROLES:
            return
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


def press(d, keycode):
    xtest.fake_input(d, X.KeyPress, keycode)
    xtest.fake_input(d, X.KeyRelease, keycode)
    d.sync()


def main():
    app_name = sys.argv[1] if len(sys.argv) > 1 else "tenvora"
    d = display.Display()
    windows = [w for w in windows_named(d, "Tenvora") if w.get_attributes().map_state == X.IsViewable]
    if not windows:
        sys.exit("no Tenvora window")
    geometry = windows[0].get_geometry()
    spot = d.screen().root.translate_coords(windows[0], geometry.width // 2, geometry.height // 2)
    escape = d.keysym_to_keycode(XK.string_to_keysym("Escape"))
    items = []
    end = time.time() + GIVE_UP_AFTER
    while not items and time.time() < end:
        press(d, escape)
        xtest.fake_input(d, X.MotionNotify, x=spot.x, y=spot.y)
        xtest.fake_input(d, X.ButtonPress, 3)
        xtest.fake_input(d, X.ButtonRelease, 3)
        d.sync()
        again = min(end, time.time() + CLICK_AGAIN_AFTER)
        while time.time() < again:
            app = application(app_name)
            items = []
            if app is not None:
                showing_menu_items(app, items)
            if items:
                break
            time.sleep(0.2)
    press(d, escape)
    print(json.dumps(items))


if __name__ == "__main__":
    main()
