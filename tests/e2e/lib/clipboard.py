#!/usr/bin/python3
"""The desktop's clipboard as another program sees it.
  clipboard.py read         prints {"text": ..., "targets": [...]} (text null when none is offered)
  clipboard.py own TEXT     offers TEXT as a user's copy would, until ended"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    if sys.argv[1] == "read":
        ok, atoms = clipboard.wait_for_targets()
        targets = [a.name() for a in atoms] if ok and atoms else []
        print(json.dumps({"text": clipboard.wait_for_text(), "targets": targets}))
    elif sys.argv[1] == "own":
        clipboard.set_text(sys.argv[2], -1)
        print("owned", flush=True)
        GLib.MainLoop().run()


if __name__ == "__main__":
    main()
