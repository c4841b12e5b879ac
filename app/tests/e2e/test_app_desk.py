"""Desks for application processes: each namespace gets an X server of the size asked for
and a session bus of its own, the application runs on them, and nothing is left behind."""
import os
import unittest

from mavrole_test.app import MODEL_HOST, AppRigTest


class Desks(AppRigTest):
    def test_two_desks_with_their_own_screen_and_bus(self):
        a = self.desk(1, "1920x1080", dbus=True)
        b = self.desk(2, "1440x900")
        self.assertIsNone(b.dbus_address)
        self.assertEqual(b.env(), {"DISPLAY": b.display, "QT_QPA_PLATFORM": "xcb"})

        # The screens have their sizes: the pointer stops at the last pixel.
        for desk, corner in ((a, (1919, 1079)), (b, (1439, 899))):
            probe = desk.probe()
            probe.call("move", x=5000, y=5000)
            self.assertEqual(probe.pointer(), corner)

        # The bus answers in the namespace, and is not the one of the test's own session.
        names = a.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"], text=True)
        self.assertEqual(names.returncode, 0, names.stderr)
        self.assertIn("org.freedesktop.DBus", names.stdout)
        self.assertNotEqual(a.dbus_address, os.environ.get("DBUS_SESSION_BUS_ADDRESS"))

        # An application on the desk connects to its X server: its window shows up there.
        home = self.home("desk")
        app = self.app(1, home, program=MODEL_HOST, desk=a)
        app.wait_state(lambda s: s["core_state"] == "running", what="running core")
        clients = a.run(["xwininfo", "-root", "-tree"], text=True)
        self.assertEqual(clients.returncode, 0, clients.stderr)
        self.assertIn("mavrole-model-host", clients.stdout)

        # Stopping the desk ends its server and bus and removes its directory.
        app.stop()
        a.stop()
        self.assertFalse(os.path.exists(a.dir))
        self.assertNotEqual(a.run(["xwininfo", "-root"]).returncode, 0)
        self.assertEqual(b.run(["xwininfo", "-root"]).returncode, 0)


if __name__ == "__main__":
    unittest.main()
