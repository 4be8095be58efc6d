#!/usr/bin/python3
"""Asks the X server about top-level windows, and closes one as a window manager would."""
import sys
import time

from Xlib import X, display, protocol


def windows_named(d, name):
    found = []

    def walk(window):
        try:
            if window.get_wm_name() == name:
                found.append(window)
            for child in window.query_tree().children:
                walk(child)
        except Exception:
            pass

    walk(d.screen().root)
    return found


def main():
    command, name = sys.argv[1], sys.argv[2]
    d = display.Display()
    windows = windows_named(d, name)
    if command == "count":
        print(len(windows))
    elif command == "visible":
        print(sum(1 for w in windows if w.get_attributes().map_state == X.IsViewable))
    elif command == "close":
        wm_protocols = d.intern_atom("WM_PROTOCOLS")
        wm_delete = d.intern_atom("WM_DELETE_WINDOW")
        for w in windows:
            event = protocol.event.ClientMessage(
                window=w, client_type=wm_protocols, data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
            w.send_event(event)
        d.flush()
        time.sleep(0.2)
        print(len(windows))


if __name__ == "__main__":
    main()
