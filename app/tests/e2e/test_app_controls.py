"""Every kind of control changes the setting, not only the picture, when a screen reader
uses it: the mavrole program on a desk with an accessibility bus, driven through AT-SPI
only (and the keyboard for the drop-down list, whose accessibility actions only open it).
Each case checks the stored setting and what the control then shows."""
import json
import unittest

from mavrole_test.app import APP, AppRigTest
from mavrole_test.desk import X_PROBE, can_use_accessibility
from mavrole_test.timing import until


class SettingsByAccessibility(AppRigTest):
    """The test's hands on the program through AT-SPI; the desk and program are each case's."""

    def settings(self):
        return json.loads(self.home_.stored().get("mavrole.settings", "{}"))

    def item(self, role, name, timeout=60):
        """The showing accessible object of the program with that role and name."""
        return self.item_where(lambda n: n["role"] == role and n["name"] == name, timeout, f"{role} '{name}'")

    def item_where(self, predicate, timeout, what):
        def found():
            for it in self.desk_.accessible_items():
                if it["showing"] and predicate(it):
                    return it
            return None
        try:
            return until(found, timeout, what, every=0.3)
        except AssertionError as e:
            windows = [(n["role"], n["name"], n["showing"]) for n in self.desk_.accessible_items()
                       if len(n["path"]) == 2 or "combo" in n["role"] or "delay" in n["name"].lower()]
            raise AssertionError(f"{e}; windows {windows}; log {self.app_.log[-10:]}") from None

    def stored(self, key, value, what):
        try:
            until(lambda: self.settings().get(key) == value, 10, what, every=0.2)
        except AssertionError:
            raise AssertionError(f"{what}: stored {key} is {self.settings().get(key)!r}, not {value!r}") from None

    def viewable_top_down(self):
        """The titles of the desk's viewable top-level windows, top-most first (xwininfo
        lists the root's children from the top of the stacking order down)."""
        tree = self.desk_.run(["xwininfo", "-root", "-children"]).stdout.decode(errors="replace")
        titles = []
        for line in tree.splitlines():
            line = line.strip()
            if not line.startswith("0x") or '"' not in line:
                continue
            ident, title = line.split()[0], line.split('"')[1]
            info = self.desk_.run(["xwininfo", "-id", ident]).stdout.decode(errors="replace")
            if "Map State: IsViewable" in info:
                titles.append(title)
        return titles


class ControlsThroughAccessibility(SettingsByAccessibility):
    def setUp(self):
        super().setUp()
        if not can_use_accessibility():
            self.skipTest("needs at-spi2-core and python3-pyatspi")
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        self.desk_ = self.desk(1, "1280x800", dbus=True, accessibility=True)
        self.home_ = self.home("controls")
        # Leaks are checked offscreen: Qt's X11 libraries keep caches to the end of the process.
        self.app_ = self.app(1, self.home_, program=APP, desk=self.desk_, leak_check=False)

    def test_each_kind_of_control_changes_the_stored_setting(self):
        # The first-start guide opens over the main window, with no window manager to raise it.
        guide = self.item("dialog", "Welcome to Mavrole")
        self.item("frame", "Mavrole")
        shown = until(lambda: [t for t in self.viewable_top_down() if t in ("Mavrole", "Welcome to Mavrole")],
                      10, "both windows mapped", every=0.2)
        self.assertEqual(shown, ["Welcome to Mavrole", "Mavrole"])

        # The guide's check box, then its button.
        inside = [n for n in self.desk_.accessible_items()
                  if n["path"][:len(guide["path"])] == guide["path"] and n["showing"]]
        share = [n for n in inside if n["role"] == "check box"]
        self.assertEqual(len(share), 1, inside)
        self.assertFalse(share[0]["checked"])
        self.desk_.act(share[0], "Toggle")
        done = [n for n in inside if n["role"] == "push button" and n["name"] in ("Get Started", "Set Up Later")]
        self.assertEqual(len(done), 1, inside)
        self.desk_.press(done[0])
        self.stored("diagnostics", True, "the guide's check box")

        # The main window's sharing switch (a check box): its "Toggle" pauses sharing.
        sharing = self.item("check box", "Keyboard and Mouse Sharing")
        self.assertTrue(sharing["checked"])
        self.desk_.act(sharing, "Toggle")
        self.stored("sharing", False, "sharing switch")
        self.assertFalse(self.item("check box", "Keyboard and Mouse Sharing Paused")["checked"])

        self.desk_.press(self.item("push button", "Settings…"))
        self.item_where(lambda n: n["name"] == "Mavrole Settings" and n["role"] in ("frame", "dialog", "window", "filler"),
                        30, "the settings window")

        # A settings switch ("Only allow paired devices" is on by default).
        paired = self.item("check box", "Only allow paired devices")
        self.assertTrue(paired["checked"])
        self.desk_.act(paired, "Toggle")
        self.stored("pairedOnly", False, "paired-only switch")
        self.assertFalse(self.item("check box", "Only allow paired devices")["checked"])
        # And back: the switch answers the next toggle too.
        self.desk_.act(self.item("check box", "Only allow paired devices"), "Toggle")
        self.stored("pairedOnly", True, "paired-only switch again")

        # A segment of the appearance choice.
        light = self.item("check box", "Light")
        self.assertFalse(light["checked"])
        self.desk_.act(light, "Toggle")
        self.stored("theme", "light", "appearance segment")
        self.assertTrue(self.item("check box", "Light")["checked"])

        # The lock page's switches, reached by its tab.
        self.desk_.press(self.item("page tab", "Lock Screen"))
        for name, key, before in (("Lock together", "lockSync", False),
                                  ("Keep awake while another device is in use", "keepAwake", True)):
            switch = self.item("check box", name)
            self.assertEqual(switch["checked"], before, name)
            self.desk_.act(switch, "Toggle")
            self.stored(key, not before, name)
            self.assertEqual(self.item("check box", name)["checked"], not before, name)

        # A drop-down list (named after the entry it shows): its accessibility action opens
        # the list, the keyboard chooses in it.
        self.desk_.press(self.item("page tab", "Pointer"))
        self.desk_.act(self.item("combo box", "Short (150 ms)"), "Press")
        self.item("list item", "Medium (300 ms)")
        probe = self.desk_.probe()
        for keysym in ("Down", "Return"):
            for down in (True, False):
                probe.call("key", keysym=keysym, down=down)
        self.stored("switchDelay", 0.3, "edge delay list")
        self.item("combo box", "Medium (300 ms)")

        # A line edit: the address typed into "Add Device" is stored, and the sheet stays to
        # say what became of it.
        self.desk_.press(self.item("push button", "Add Device"))
        field = self.item("text", "IP address or device name")
        self.desk_.set_text(field, "no-such-desk.invalid")
        self.desk_.press(self.item("push button", "Add"))
        until(lambda: self.settings().get("manualAddresses") == ["no-such-desk.invalid"], 10,
              "stored manual address", every=0.2)
        outcome = self.item_where(lambda n: n["role"] == "label" and n["name"].startswith(
            ("Cannot resolve this name", "No response")), 60, "the address's outcome")
        self.assertTrue(self.item("dialog", "Add Device")["showing"], outcome)

        self.app_.stop()
        self.assertEqual(self.app_.sanitizer_reports(), [], self.app_.log[-20:])


class TakenHotKeyShown(SettingsByAccessibility):
    """A hot key another program holds (as a desktop's shortcut daemon holds its own keys)
    is shown as taken on the settings' Keyboard page, and the other key combination, free,
    takes the warning away."""

    def setUp(self):
        super().setUp()
        if not can_use_accessibility():
            self.skipTest("needs at-spi2-core and python3-pyatspi")
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        self.desk_ = self.desk(1, "1280x800", dbus=True, accessibility=True)
        holder = self.desk_.probe()
        self.assertEqual(
            holder.call("grab_key", keysym="Up", modifiers=["control", "alt", "shift", "super"])["grab_key"], "success")
        self.home_ = self.home("taken", {"mavrole.settings": {"diagnostics": False}})
        self.app_ = self.app(1, self.home_, program=APP, desk=self.desk_, leak_check=False)

    def test_a_taken_hot_key_is_shown_with_another_to_choose(self):
        warning = ("The switch or lock shortcut is taken by another program. Change the key combination or "
                   "quit the conflicting program.")
        self.desk_.press(self.item("push button", "Settings…"))
        self.desk_.press(self.item("page tab", "Keyboard"))
        self.item("label", warning)
        self.desk_.act(self.item("combo box", "Ctrl+Alt+Shift+Super+Arrow keys"), "Press")
        self.item("list item", "Ctrl+Alt+Super+Arrow keys")
        probe = self.desk_.probe()
        for keysym in ("Down", "Return"):
            for down in (True, False):
                probe.call("key", keysym=keysym, down=down)
        self.item("combo box", "Ctrl+Alt+Super+Arrow keys")
        until(lambda: not any(n["showing"] and n["name"] == warning for n in self.desk_.accessible_items()), 10,
              "the warning gone")
        self.assertEqual(self.app_.sanitizer_reports(), [], self.app_.log[-20:])


if __name__ == "__main__":
    unittest.main()
