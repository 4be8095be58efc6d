"""A stand-in logind on a private bus.

Usage: fake_logind.py <bus address> [--refuse]

Owns org.freedesktop.login1 and answers Manager.Inhibit with one end of a fresh pipe, keeping the
other end to see when every copy of the handed-out descriptor is closed. With --refuse it answers
with a D-Bus error instead. Reports on standard output, one line each:
  ready                           the name is owned
  inhibit <JSON of the four arguments>
  holds pipe:[<inode>]            the descriptor handed out
  released pipe:[<inode>]         end of file on the kept end
Ends when standard input closes.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg name="what" type="s" direction="in"/>
      <arg name="who" type="s" direction="in"/>
      <arg name="why" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="fd" type="h" direction="out"/>
    </method>
  </interface>
</node>
"""


def report(line):
    print(line, flush=True)


def watch_kept_end(kept, name):
    def on_ready(fd, _condition):
        if os.read(fd, 1):
            return True
        report(f"released {name}")
        os.close(fd)
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, kept, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          on_ready)


def main():
    address = sys.argv[1]
    refuse = "--refuse" in sys.argv[2:]
    loop = GLib.MainLoop()

    def on_call(_connection, _sender, _path, _interface, method, params, invocation):
        what, who, why, mode = params.unpack()
        report("inhibit " + json.dumps({"what": what, "who": who, "why": why, "mode": mode}))
        if refuse:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied",
                                         "Inhibiting refused by the stand-in")
            return
        kept, handed = os.pipe()
        name = f"pipe:[{os.fstat(kept).st_ino}]"
        fds = Gio.UnixFDList.new()
        fds.append(handed)  # the list holds its own copy
        os.close(handed)
        watch_kept_end(kept, name)
        report(f"holds {name}")
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)

    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/login1", info, on_call, None, None)
    Gio.bus_own_name_on_connection(connection, "org.freedesktop.login1",
                                   Gio.BusNameOwnerFlags.NONE, lambda *_: report("ready"),
                                   lambda *_: loop.quit())

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(),
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
