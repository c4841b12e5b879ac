"""The mavrole program itself: started with a seeded preferences file, connected to a
development host, and ended by a signal while the session is live."""
import signal
import unittest
import uuid

from app_harness import APP, AppRigTest
from harness import connected_to


class AppShutdown(AppRigTest):
    def run_connected_app(self):
        app_id, host_id = str(uuid.uuid4()), str(uuid.uuid4())
        # Pairing not required and each placed beside the other: the cores connect by themselves.
        home = self.home("app", {
            "mavrole.device-id": app_id,
            "mavrole.settings": {"pairedOnly": False},
            "mavrole.placements": [{"peer_id": host_id, "offset": {"x": 800, "y": 0}, "updated_ms": 1}],
        })
        app = self.app(1, home, APP)
        host = self.host(2, "beta", device_id=host_id,
                         placements=[{"peer_id": app_id, "offset": {"x": -800, "y": 0}, "updated_ms": 1}])
        host.wait(connected_to(app_id), timeout=20, what="connection from the application")
        return app, host, app_id

    def test_signal_ends_live_session_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                app, host, app_id = self.run_connected_app()
                rc, took = app.terminate(sig)
                self.assertEqual(rc, 0, app.log[-20:])
                self.assertLess(took, 1.0)
                host.event("disconnected", peer_id=app_id, reason="peer closed the connection")
                self.assertEqual(app.sanitizer_reports(), [])
                host.stop()


if __name__ == "__main__":
    unittest.main()
