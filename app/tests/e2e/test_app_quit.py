"""Ending the mavrole program on a desk without a tray host, where no tray menu offers
"Quit Mavrole": closing the main window leaves it running and a second start brings the
window back (saying so on its terminal); Ctrl+Q in the window (or in the welcome or the
settings window over it), its tool bar button as a screen reader presses it, and the desktop
entry's "Quit" action (what a launcher runs, or calls over the session bus) each end it with
status 0, release its name on the bus and leave none of its processes behind."""
import configparser
import os
import shlex
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import load_factor, until
from test_app_tray import viewable_windows

APP_ID = "com.mavrole.Mavrole"
ENTRY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging",
                                      APP_ID + ".desktop"))


def desktop_entry():
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(ENTRY, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def processes_of(home):
    """The pids of every process whose environment has this home: the program and whatever
    it started (the file domain's helper and provider), wherever they were reparented."""
    found = []
    wanted = ("HOME=" + home.dir).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return f"{pid} (gone)"


class QuitWithoutTray(AppRigTest):
    def setUp(self):
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        super().setUp()
        self.desk_ = self.accessible_desk(1, "1280x800")
        # A user who has been through the first start: only the main window opens.
        self.user = self.home("quit", {"mavrole.device-id": str(uuid.uuid4()),
                                       "mavrole.settings": {"diagnostics": False}})

    def start(self):
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        app = self.app(1, self.user, APP, desk=self.desk_, leak_check=False)
        # No tray: the main window opens at start.
        until(lambda: viewable_windows(self.desk_, "Mavrole"), 30 * load_factor(), "the main window at start",
              every=0.1)
        return app

    def owns_name(self):
        r = self.desk_.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{APP_ID}"],
                           text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return "boolean true" in r.stdout

    def assert_ended(self, app):
        """The program ends with status 0, gives up its name, and nothing it started stays."""
        rc = app.proc.wait(timeout=60 * load_factor())
        app.read_to_end()
        self.assertEqual(rc, 0, app.log[-20:])
        self.assertFalse(self.owns_name())
        try:
            until(lambda: not processes_of(self.user), 15 * load_factor(), "its processes ending", every=0.1)
        except AssertionError as e:
            raise AssertionError(f"{e}: {[command_line(pid) for pid in processes_of(self.user)]}; "
                                 f"log {app.log[-20:]}") from None

    def test_closed_window_comes_back_and_ctrl_q_quits(self):
        app = self.start()
        probe = self.desk_.probe()
        for window in viewable_windows(self.desk_, "Mavrole"):
            probe.call("close", window=int(window, 16))
        until(lambda: not viewable_windows(self.desk_, "Mavrole"), 10, "the window closing", every=0.1)
        self.assertIsNone(app.proc.poll(), "closing the window ended the program")

        again = self.app(1, self.user, APP, desk=self.desk_, leak_check=False)
        self.assertEqual(again.proc.wait(timeout=30 * load_factor()), 0)
        again.read_to_end()
        self.assertEqual(again.log, ["mavrole: already running: showed its main window"])
        until(lambda: viewable_windows(self.desk_, "Mavrole"), 10, "the window again", every=0.1)

        # The window came back in front with the keyboard: Ctrl+Q as a person types it.
        until(lambda: any(n["role"] == "frame" and n["name"] == "Mavrole" and n["active"]
                          for n in self.desk_.accessible_items()), 30, "the window active")
        for keysym, down in (("Control_L", True), ("q", True), ("q", False), ("Control_L", False)):
            probe.call("key", keysym=keysym, down=down)
        self.assert_ended(app)

    def test_ctrl_q_quits_from_the_welcome_and_settings_windows(self):
        """The welcome window holds the main window's keys off while it is open (on a first
        start the main window is activated over it, as a window manager may do, and every
        key typed there was dropped), and the settings window is a window of its own: the
        keyboard reaches the welcome window, and Ctrl+Q quits from each."""
        probe = self.desk_.probe()
        for title, user in (("Welcome to Mavrole", self.home("first-start", {"mavrole.device-id": str(uuid.uuid4())})),
                            ("Mavrole Settings", self.user)):
            with self.subTest(title):
                self.user = user
                app = self.start()
                try:
                    if title == "Mavrole Settings":
                        self.desk_.press(until(lambda: self.showing("push button", "Settings…"), 30, "Settings…"))
                    until(lambda: any(n["name"] == title and n["active"] for n in self.desk_.accessible_items()),
                          30, f"{title} active")
                    for keysym, down in (("Control_L", True), ("q", True), ("q", False), ("Control_L", False)):
                        probe.call("key", keysym=keysym, down=down)
                    self.assert_ended(app)
                finally:
                    app.stop()

    def showing(self, role, name):
        return next((n for n in self.desk_.accessible_items() if n["showing"] and n["role"] == role and
                     n["name"] == name), None)

    def test_quit_button_as_a_screen_reader_presses_it(self):
        app = self.start()
        button = until(lambda: next((n for n in self.desk_.accessible_items() if n["showing"] and
                                     n["role"] == "push button" and n["name"] == "Quit Mavrole"), None),
                       30, "the Quit Mavrole button")
        self.desk_.press(button)
        self.assert_ended(app)

    def test_desktop_entry_quit_action(self):
        entry = desktop_entry()
        self.assertIn("quit", entry["Desktop Entry"]["Actions"].split(";"))
        action = entry["Desktop Action quit"]
        self.assertEqual(action["Name"], "Quit Mavrole")
        # A launcher without D-Bus activation runs the action's command line.
        command = shlex.split(action["Exec"])
        self.assertEqual(command[0], "mavrole")

        app = self.start()
        r = self.desk_.run([APP, *command[1:]], timeout=90 * load_factor(), text=True)
        self.assertEqual((r.returncode, r.stderr), (0, "mavrole: the running program has quit\n"))
        # It answered once the program had ended, not before.
        self.assertIsNotNone(app.proc.poll())
        self.assert_ended(app)

        # With nothing running it starts nothing.
        r = self.desk_.run([APP, *command[1:]], timeout=30 * load_factor(), text=True)
        self.assertEqual((r.returncode, r.stderr), (0, "mavrole: not running\n"))
        self.assertFalse(self.owns_name())
        self.assertEqual(processes_of(self.user), [])

    def test_launcher_activates_the_quit_action_over_the_bus(self):
        # What a launcher does with a D-Bus activatable entry's action.
        app = self.start()
        r = self.desk_.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", "/com/mavrole/Mavrole",
                            "--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}"], text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_ended(app)


if __name__ == "__main__":
    unittest.main()
