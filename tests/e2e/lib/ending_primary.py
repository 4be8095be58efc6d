#!/usr/bin/python3
"""Plays a running application that is ending: it holds the application's name on the session
bus, prints "ready", and at the first call made to it ends without replying, as a process does
when a launch asks it between its last reply and its exit. Exits 3 when asked, 0 when never."""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ASKED = 3
# Gone by itself at last, should no launch ever ask it.
LIFETIME_SECONDS = 120


def main():
    name = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_message(connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
            os._exit(ASKED)
        return message

    bus.add_filter(on_message)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)),  # DO_NOT_QUEUE
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:  # PRIMARY_OWNER
        sys.exit(f"{name} is owned already")
    print("ready", flush=True)
    GLib.timeout_add_seconds(LIFETIME_SECONDS, lambda: os._exit(0))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
