"""One mavrole program per user. A second start on the same session bus asks the running
program to show and raise its main window and ends with status 0, adding no core and no
tray icon; the running program answers org.freedesktop.Application.Activate the same way.
A start that cannot reach the running program (another bus) cleans nothing of it and ends."""
import os
import time
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import load_factor, until
from test_app_tray import TRAY_STANDIN, TrayHost, viewable_windows

APP_ID = "com.mavrole.Mavrole"


class SingleProgram(AppRigTest):
    def setUp(self):
        if not X_PROBE or not TRAY_STANDIN:
            self.skipTest("needs MAVROLE_X_PROBE and MAVROLE_TRAY_STANDIN")
        super().setUp()
        # A user who has been through the first start.
        self.user = self.home("single", {"mavrole.device-id": str(uuid.uuid4()),
                                         "mavrole.settings": {"diagnostics": False}})

    def start(self, desk):
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        return self.app(1, self.user, APP, desk=desk, leak_check=False)

    def second_start(self, desk):
        """Starts the program again for the same user; answers (status, seconds, log)."""
        started = time.monotonic()
        again = self.start(desk)
        status = again.proc.wait(timeout=20 * load_factor())
        took = time.monotonic() - started
        again.read_to_end()
        return status, took, again.log

    def test_second_start_brings_back_the_closed_window(self):
        desk = self.desk(1, "1280x800", dbus=True)
        first = self.start(desk)
        # No tray: the main window opens at start.
        until(lambda: viewable_windows(desk, "Mavrole"), 30, "the main window at start", every=0.1)
        probe = desk.probe()

        def close():
            for window in viewable_windows(desk, "Mavrole"):
                probe.call("close", window=int(window, 16))
            until(lambda: not viewable_windows(desk, "Mavrole"), 10, "the window closing", every=0.1)
            self.assertIsNone(first.proc.poll(), "closing the window ended the program")

        close()
        status, took, log = self.second_start(desk)
        self.assertEqual(status, 0, log)
        self.assertLess(took, 15, log)
        until(lambda: viewable_windows(desk, "Mavrole"), 10, "the window again", every=0.1)
        self.assertIsNone(first.proc.poll(), first.log[-20:])

        # What a desktop entry's D-Bus activation sends does the same.
        close()
        r = desk.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", "/com/mavrole/Mavrole",
                      "--method", "org.freedesktop.Application.Activate", "{}"])
        self.assertEqual(r.returncode, 0, r.stderr)
        until(lambda: viewable_windows(desk, "Mavrole"), 10, "the window after Activate", every=0.1)
        self.assertIsNone(first.proc.poll(), first.log[-20:])

    def test_second_start_adds_no_icon(self):
        desk = self.desk(1, "1280x800", dbus=True)
        host = TrayHost(desk)
        self.addCleanup(host.stop)
        first = self.start(desk)
        host.registered()
        # The panel lists the item under the program's name.
        self.assertEqual(host.call("item")["item"]["Title"], "mavrole")
        self.assertEqual(viewable_windows(desk, "Mavrole"), [])

        status, _, log = self.second_start(desk)
        self.assertEqual(status, 0, log)
        until(lambda: viewable_windows(desk, "Mavrole"), 10, "the main window of the first program", every=0.1)
        # A window for a registration that should not come; the second program has ended
        # and the first answered it (a slow machine only lets this pass).
        time.sleep(1)
        self.assertEqual(host.drain(), [], "a second icon registered")
        self.assertIsNone(first.proc.poll(), first.log[-20:])

    def test_start_out_of_reach_cleans_nothing(self):
        desk = self.desk(1, "1280x800", dbus=True)
        first = self.start(desk)
        socket = os.path.join(self.user.runtime, "mavrole", "files.sock")
        until(lambda: os.path.exists(socket), 30, "the files socket", every=0.1)
        before = os.lstat(socket).st_ino
        # What the first program pasted, in its local copies folder.
        kept = os.path.join(self.user.dir, "cache", "mavrole", "Pasted", str(uuid.uuid4()))
        os.makedirs(kept)
        with open(os.path.join(kept, "report.pdf"), "w") as f:
            f.write("pasted")

        # Another session of the same user: another bus, where the name is free.
        other = self.desk(1, "1280x800", dbus=True)
        status, took, log = self.second_start(other)
        self.assertEqual(status, 1, log)
        self.assertTrue([line for line in log if "already running" in line], log)
        self.assertEqual(os.lstat(socket).st_ino, before)
        self.assertEqual(os.listdir(kept), ["report.pdf"])
        self.assertIsNone(first.proc.poll(), first.log[-20:])


if __name__ == "__main__":
    unittest.main()
