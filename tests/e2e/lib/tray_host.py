#!/usr/bin/python3
"""A status-notifier host for the session bus, so the menu-bar item can be used from tests.

  tray_host.py watch FILE     own the watcher name; write each registered item to FILE as JSON
  tray_host.py menu SVC PATH  print the item's menu entries as JSON: [{"id", "label"}]
  tray_host.py click SVC PATH LABEL  activate the entry with that label
  tray_host.py icon SVC PATH  print where a panel finds the item's icon: {"name", "theme_path"}
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def watch(out_file):
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (name,) = params.unpack()
            # Items register either a bus name or an object path on their own connection.
            service, obj = (sender, name) if name.startswith("/") else (name, "/StatusNotifierItem")
            items.append({"service": service, "path": obj})
            with open(out_file, "w") as f:
                json.dump(items, f)
        invocation.return_value(None)

    def get_property(conn, sender, path, iface, prop):
        values = {
            "RegisteredStatusNotifierItems": GLib.Variant("as", [i["service"] + i["path"] for i in items]),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }
        return values[prop]

    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get_property, None)
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, None, None)
    with open(out_file, "w") as f:
        json.dump(items, f)
    GLib.MainLoop().run()


def menu_path(bus, service, path):
    reply = bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                          GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def entries(bus, service, path):
    reply = bus.call_sync(service, menu_path(bus, service, path), "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, ["label"])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _revision, (_id, _props, children) = reply.unpack()
    return [{"id": child[0], "label": child[1].get("label", "")} for child in children]


def click(bus, service, path, label):
    match = [e for e in entries(bus, service, path) if e["label"] == label]
    if not match:
        sys.exit(f"no menu entry labelled {label!r}")
    bus.call_sync(service, menu_path(bus, service, path), "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (match[0]["id"], "clicked", GLib.Variant("i", 0), 0)),
                  None, Gio.DBusCallFlags.NONE, 5000, None)


def icon(bus, service, path):
    def get(prop):
        reply = bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)),
                              GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    return {"name": get("IconName"), "theme_path": get("IconThemePath")}


def main():
    command = sys.argv[1]
    if command == "watch":
        watch(sys.argv[2])
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if command == "menu":
        print(json.dumps(entries(bus, sys.argv[2], sys.argv[3]), ensure_ascii=False))
    elif command == "icon":
        print(json.dumps(icon(bus, sys.argv[2], sys.argv[3])))
    elif command == "click":
        click(bus, sys.argv[2], sys.argv[3], sys.argv[4])


if __name__ == "__main__":
    main()
