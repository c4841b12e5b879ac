"""What GNOME Shell finds of its session besides logind, for the tests (run with Debian's
own Python, which has GObject introspection): GDM on the system bus
(org.gnome.DisplayManager, whose Version lets the shell lock the screen at all, and its
RegisterSession). Speaks JSON lines: {"ready": true} once the name is owned, then
{"event": "call", "method": ...} for each call."""
import json
import sys

from gi.repository import Gio, GLib

MANAGER = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.gnome.DisplayManager.Manager">
<method name="RegisterSession"><arg type="a{sv}" direction="in"/></method>
<property name="Version" type="s" access="read"/>
</interface></node>""").interfaces[0]


def say(line):
    print(json.dumps(line), flush=True)


def call(connection, sender, path, interface, method, parameters, invocation):
    say({"event": "call", "method": method})
    invocation.return_value(None)


def acquired(connection, name):
    connection.register_object("/org/gnome/DisplayManager/Manager", MANAGER, call,
                               lambda *args: GLib.Variant("s", "43.0"), None)


def owned(connection, name):
    say({"ready": True})


def lost(connection, name):
    print("cannot own " + name, file=sys.stderr, flush=True)
    sys.exit(1)


# A desk's system bus is its session bus (DBUS_SYSTEM_BUS_ADDRESS).
Gio.bus_own_name(Gio.BusType.SYSTEM, "org.gnome.DisplayManager", Gio.BusNameOwnerFlags.NONE, acquired, owned, lost)
GLib.MainLoop().run()
