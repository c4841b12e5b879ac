"""Asks the session bus for a screen lock as the desktops' shortcuts and scripts do, for the
tests: it says {"ready": true}, then for each {"cmd": "lock", "service": ..., "path": ...,
"interface": ... or null} sends the method call Lock there (with no interface when null, as
qdbus sends it), no reply awaited, and answers {"sent": true}. Runs with Debian's Python
(python3-gi)."""
import json
import sys

from gi.repository import Gio

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
print(json.dumps({"ready": True}), flush=True)
for line in sys.stdin:
    c = json.loads(line)
    m = Gio.DBusMessage.new_method_call(c["service"], c["path"], c.get("interface"), "Lock")
    m.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
    bus.send_message(m, Gio.DBusSendMessageFlags.NONE)
    bus.flush_sync(None)
    print(json.dumps({"sent": True}), flush=True)
