"""The mavrole program itself: started with a seeded preferences file, connected to a
development host, and ended by a signal while the session is live."""
import os
import signal
import time
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import connected_to
from mavrole_test.timing import load_factor


def settled(home, quiet=0.5, timeout=30):
    """Waits until the program has stopped writing its preferences (it records the peer it
    met): the signal is to end a settled session, not to wait behind a write under way."""
    deadline = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        stamp = os.stat(home.conf_path).st_mtime_ns
        if stamp != last:
            last, since = stamp, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.05)
    raise AssertionError(f"the preferences were still being written after {timeout} s")


class AppShutdown(AppRigTest):
    def run_connected_app(self):
        app_id, host_id = str(uuid.uuid4()), str(uuid.uuid4())
        # Pairing not required and each placed beside the other: the cores connect by themselves.
        # A user who has been through the first start: no permission guide records its
        # choice while the program ends.
        home = self.home("app", {
            "mavrole.device-id": app_id,
            "mavrole.settings": {"pairedOnly": False, "diagnostics": False},
            "mavrole.placements": [{"peer_id": host_id, "offset": {"x": 800, "y": 0}, "updated_ms": 1}],
        })
        app = self.app(1, home, APP, leak_check=getattr(self, "leak_check", True))
        host = self.host(2, "beta", device_id=host_id,
                         placements=[{"peer_id": app_id, "offset": {"x": -800, "y": 0}, "updated_ms": 1}])
        host.wait(connected_to(app_id), timeout=45, what="connection from the application")
        settled(home)
        return app, host, app_id

    def end_with(self, sig, limit):
        app, host, app_id = self.run_connected_app()
        rc, took = app.terminate(sig, timeout=30)
        self.assertEqual(rc, 0, app.log[-20:])
        # The bound is the behaviour; on oversubscribed processors it stretches by their load.
        self.assertLess(took, limit * load_factor())
        host.event("disconnected", peer_id=app_id, reason="peer closed the connection")
        self.assertEqual(app.sanitizer_reports(), [])

    def test_sigterm_ends_live_session_within_a_second(self):
        # The leak check at exit scans the whole heap; it is not part of the shutdown.
        self.leak_check = False
        self.end_with(signal.SIGTERM, 1.0)

    def test_sigint_ends_live_session_without_leaks(self):
        self.end_with(signal.SIGINT, 5.0)

if __name__ == "__main__":
    unittest.main()
