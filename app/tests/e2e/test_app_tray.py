"""The mavrole program on a desk of its own: with a tray host (a stand-in
StatusNotifierWatcher on the desk's session bus) its icon registers, its menu is read and
driven over D-Bus as a panel would (the sharing switch reaches the settings file, "Quit
Mavrole" ends the program with status 0) and no window opens; without a tray host the
main window opens at start."""
import json
import os
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.desk import DeskTool
from mavrole_test.timing import load_factor, until

TRAY_STANDIN = os.environ.get("MAVROLE_TRAY_STANDIN", "")


class TrayHost(DeskTool):
    """tray-standin on a desk: answers commands in order, collects reports."""

    def __init__(self, desk):
        super().__init__(desk, [TRAY_STANDIN], "tray-standin")

    def registered(self, timeout=20):
        return self.wait_event(lambda _: True, timeout, "tray item registered")


def items(layout):
    """The menu's entries top to bottom as (id, label, props); a separator's label is "---"."""
    out = []
    for child in layout["children"]:
        props = child["props"]
        label = "---" if props.get("type") == "separator" else props.get("label", "")
        out.append((child["id"], label, props))
    return out


def visible_labels(layout):
    return [label for _, label, props in items(layout) if props.get("visible", True)]


def entry(layout, label):
    for ident, text, props in items(layout):
        if text == label:
            return ident, props
    raise AssertionError(f"no entry {label!r} in {visible_labels(layout)}")


def viewable_windows(desk, title):
    """The ids of the desk's top-level windows with this title that are mapped and viewable."""
    tree = desk.run(["xwininfo", "-root", "-children"]).stdout.decode(errors="replace")
    found = []
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x") or f'"{title}"' not in line:
            continue
        ident = line.split()[0]
        info = desk.run(["xwininfo", "-id", ident]).stdout.decode(errors="replace")
        if "Map State: IsViewable" in info:
            found.append(ident)
    return found


class AppTray(AppRigTest):
    def setUp(self):
        if not TRAY_STANDIN:
            self.skipTest("needs MAVROLE_TRAY_STANDIN")
        super().setUp()

    def start(self, desk, seed_settings):
        home = self.home("tray", {"mavrole.device-id": str(uuid.uuid4()), "mavrole.settings": seed_settings})
        return home, self.app(1, home, APP, desk=desk)

    def test_menu_over_dbus_switches_sharing_and_quits(self):
        desk = self.desk(1, "1280x800", dbus=True)
        host = TrayHost(desk)
        self.addCleanup(host.stop)
        # A user who has been through the first start: the main window stays closed.
        home, app = self.start(desk, {"diagnostics": False})
        registered = host.registered()
        self.assertTrue(registered["service"], registered)
        item = host.call("item")["item"]
        self.assertEqual(item["Menu"], "/MenuBar", item)

        layout = host.call("layout")["layout"]
        self.assertEqual(visible_labels(layout), [
            "Open Main Window", "Share keyboard and mouse", "Sync clipboard and files", "---",
            "Lock the pointer to this screen (Ctrl+Alt+Super+L)", "Not connected", "---", "Settings…",
            "Quit Mavrole"])
        ident, sharing = entry(layout, "Share keyboard and mouse")
        self.assertEqual((sharing.get("toggle-type"), sharing.get("toggle-state")), ("checkmark", 1))
        _, status = entry(layout, "Not connected")
        self.assertFalse(status.get("enabled", True))
        self.assertEqual(viewable_windows(desk, "Mavrole"), [], "a window opened although a tray shows the icon")

        host.call("click", id=ident)
        until(lambda: not json.loads(home.stored().get("mavrole.settings", "{}")).get("sharing", True), 10,
              "sharing off in the settings file", every=0.1)
        _, sharing = entry(host.call("layout")["layout"], "Share keyboard and mouse")
        self.assertEqual(sharing.get("toggle-state"), 0)

        # The menu opens the main window (and closing it is not quitting).
        open_id, _ = entry(layout, "Open Main Window")
        host.call("click", id=open_id)
        until(lambda: viewable_windows(desk, "Mavrole"), 10, "the main window opening", every=0.2)

        quit_id, _ = entry(layout, "Quit Mavrole")
        host.call("click", id=quit_id)
        self.assertEqual(app.proc.wait(timeout=15 * load_factor()), 0, app.log[-20:])
        self.assertEqual(app.sanitizer_reports(), [])

    def test_without_a_tray_the_main_window_opens(self):
        desk = self.desk(1, "1280x800", dbus=True)
        _, app = self.start(desk, {"diagnostics": False})

        def shown():
            self.assertIsNone(app.proc.poll(), app.log[-20:])
            return viewable_windows(desk, "Mavrole")
        until(shown, 20, "the main window at start", every=0.2)


if __name__ == "__main__":
    unittest.main()
