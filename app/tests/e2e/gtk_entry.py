"""A GTK 3 text entry on a desk, for the tests: it says {"ready": true}, then answers one JSON
command per line on standard input: {"cmd": "window"} raises its window and gives the entry
the focus, {"cmd": "text"} answers {"text": ...}, {"cmd": "clear"} empties it. It tells each
change of the input method's text still being composed as {"event": "preedit", "text": ...}.
What the entry holds is what a person would see typed there, through the desk's input method
(GTK_IM_MODULE). Runs with Debian's Python (python3-gi, gir1.2-gtk-3.0)."""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="entry")
window.set_default_size(600, 80)
entry = Gtk.Entry()
entry.connect("preedit-changed", lambda _, text: answer({"event": "preedit", "text": text}))
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()


def command(source, condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    cmd = json.loads(line).get("cmd")
    if cmd == "window":
        window.present_with_time(Gtk.get_current_event_time())
        entry.grab_focus()
        answer({"window": window.get_window().get_xid()})
    elif cmd == "text":
        answer({"text": entry.get_text()})
    elif cmd == "clear":
        entry.set_text("")
        answer({"cleared": True})
    else:
        answer({"error": "unknown command"})
    return True


def ready():
    answer({"ready": True})
    return False


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
GLib.idle_add(ready)
Gtk.main()
