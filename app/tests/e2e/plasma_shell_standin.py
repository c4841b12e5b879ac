"""What KWin calls of Plasma's shell, for the tests (run with Debian's own Python, which has
GObject introspection): org.kde.plasmashell on the session bus, whose /PlasmaShell
activateLauncherMenu KWin calls when Meta is pressed and let go alone (its default
modifier-only shortcut), as plasmashell owns it. Speaks JSON lines: {"ready": true} once
the name is owned, then {"event": "call", "method": ...} for each call."""
import json
import sys

from gi.repository import Gio, GLib

SHELL = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.kde.PlasmaShell">
<method name="activateLauncherMenu"/>
<method name="toggleDashboard"/>
</interface></node>""").interfaces[0]


def say(line):
    print(json.dumps(line), flush=True)


def call(connection, sender, path, interface, method, parameters, invocation):
    say({"event": "call", "method": method})
    invocation.return_value(None)


def acquired(connection, name):
    connection.register_object("/PlasmaShell", SHELL, call, None, None)


def owned(connection, name):
    say({"ready": True})


def lost(connection, name):
    print("cannot own " + name, file=sys.stderr, flush=True)
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.plasmashell", Gio.BusNameOwnerFlags.NONE, acquired, owned, lost)
GLib.MainLoop().run()
