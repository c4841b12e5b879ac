"""The mavrole program itself: started with a seeded preferences file, connected to a
development host, and ended by a signal while the session is live."""
import os
import signal
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import connected_to
from mavrole_test import timing
from mavrole_test.timing import load_factor


def settled(home):
    """Waits until the program has stopped writing its preferences (it records the peer it
    met): the signal is to end a settled session, not to wait behind a write under way."""
    timing.settled(lambda: os.stat(home.conf_path).st_mtime_ns, 0.5, 30, "preferences no longer written")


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
        return app, host, app_id, host_id, home

    def end_with(self, sig, limit):
        app, host, app_id, _, _ = self.run_connected_app()
        rc, took = app.terminate(sig, timeout=30)
        self.assertEqual(rc, 0, app.log[-20:])
        # The bound is the behaviour; on oversubscribed processors it stretches by their load.
        self.assertLess(took, limit * load_factor())
        host.event("disconnected", peer_id=app_id, reason="peer closed the connection")
        self.assertEqual(app.sanitizer_reports(), [])

    def sigterm_live(self):
        """SIGTERM while the session is live: how long the program took to end."""
        app, host, app_id, _, _ = self.run_connected_app()
        rc, took = app.terminate(signal.SIGTERM, timeout=30)
        self.assertEqual(rc, 0, app.log[-20:])
        host.event("disconnected", peer_id=app_id, reason="peer closed the connection")
        self.assertEqual(app.sanitizer_reports(), [])
        host.stop()
        return took

    def sigterm_alone(self):
        """The same program in the same state, except that its peer has gone before the
        signal: what ending costs on this machine at this load."""
        app, host, _, host_id, home = self.run_connected_app()
        host.stop()
        timing.until(lambda: any(line.startswith("mavrole.core: disconnected ") and host_id in line
                                 for line in app.log), 30, "the program seeing its peer gone")
        settled(home)
        rc, baseline = app.terminate(signal.SIGTERM, timeout=30)
        self.assertEqual(rc, 0, app.log[-20:])
        return baseline

    def test_sigterm_ends_live_session_within_a_second(self):
        # The leak check at exit scans the whole heap; it is not part of the shutdown.
        self.leak_check = False
        # The live session may add less than a second to what ending costs; waiting for the
        # peer (a close handshake, a drain, a thread's time-out) adds more on an idle or a
        # busy machine, every time. The two are measured one right after the other, and
        # again should the load have changed between them (other tests starting at once can
        # slow one of the pair): a wait for the peer fails every pair, a burst of load one.
        pairs = []
        for _ in range(3):
            pairs.append((self.sigterm_live(), self.sigterm_alone()))
            if pairs[-1][0] - pairs[-1][1] < 1.0:
                break
        took, baseline = min(pairs, key=lambda p: p[0] - p[1])
        self.assertLess(took - baseline, 1.0, f"with a live session {took:.2f} s, without {baseline:.2f} s "
                        f"(all pairs: {pairs})")

    def test_sigint_ends_live_session_without_leaks(self):
        self.end_with(signal.SIGINT, 5.0)

if __name__ == "__main__":
    unittest.main()
