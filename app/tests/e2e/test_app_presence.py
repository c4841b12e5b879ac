"""Presence between real programs, each desk with a private session bus and a stand-in
screen saver on it (app/tests/screen_saver_standin.cpp):

- a peer's user active holds an inhibit on this desk; a lock here gives it back, and so do
  SIGTERM (UnInhibit) and SIGKILL (the bus sees the connection close);
- lock together between two mavrole programs that trust each other: a lock on A locks B
  within 2 s and B's lock is not echoed back; with lock sync off on B nothing happens there;
  a third device that is not admitted cannot lock anyone."""
import json
import os
import signal
import time
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest, ini_text
from mavrole_test.core_host import connected_to, peer_up
from mavrole_test.desk import DeskTool
from mavrole_test.timing import load_factor, until

STANDIN = os.environ.get("MAVROLE_SCREEN_SAVER_STANDIN", "")


class ScreenSaver(DeskTool):
    """The stand-in screen saver on a desk's bus: what it was asked, and locks and unlocks
    of its screen."""

    def __init__(self, desk):
        super().__init__(desk, [STANDIN], "screen saver stand-in")

    def expect(self, event, timeout=10):
        """The first line of that event not taken yet."""
        return self.wait_event(lambda e: e["event"] == event, timeout, f"{event} at the screen saver")

    def quiet(self, event, seconds):
        """True when no line of that event comes for that long (stretched by the load)."""
        try:
            self.wait_event(lambda e: e["event"] == event, seconds, event)
        except AssertionError:
            return True
        return False

    def set_active(self, active):
        """The screen locks (True) or unlocks here."""
        self.send("active", value=active)


class PresenceTest(AppRigTest):
    def setUp(self):
        super().setUp()
        if not STANDIN:
            self.skipTest("needs MAVROLE_SCREEN_SAVER_STANDIN")

    def screen_saver(self, desk):
        s = ScreenSaver(desk)
        self.addCleanup(s.stop)
        return s

    @staticmethod
    def sessions(app, peer_id):
        """How many sessions with the peer the program has logged."""
        return sum(line.startswith("mavrole.core: connected ") and peer_id in line for line in app.log)

    def wait_connected(self, app, peer_id, timeout=45):
        try:
            until(lambda: self.sessions(app, peer_id), timeout, f"session with {peer_id}", every=0.1)
        except AssertionError as e:
            raise AssertionError(f"{e}: {app.log[-10:]}") from None


class PeerActivity(PresenceTest):
    """B is driven: its peer, a development host, reports its user active."""

    def start_held(self):
        b_id, a_id = str(uuid.uuid4()), str(uuid.uuid4())
        desk = self.desk(2, "1280x800", dbus=True)
        self.saver = self.screen_saver(desk)
        home = self.home("beta", {
            "mavrole.device-id": b_id,
            "mavrole.settings": {"pairedOnly": False},
            "mavrole.placements": [{"peer_id": a_id, "offset": {"x": -800, "y": 0}, "updated_ms": 1}],
        })
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        self.b = self.app(2, home, program=APP, desk=desk, leak_check=False)
        self.a = self.host(1, "alpha", device_id=a_id,
                           placements=[{"peer_id": b_id, "offset": {"x": 1280, "y": 0}, "updated_ms": 1}])
        self.a.wait(connected_to(b_id), timeout=45, what="session with B")
        self.assertTrue(self.a.call("qx_core_report_user_activity")["result"])
        inhibit = self.saver.expect("inhibit", timeout=10)
        self.assertEqual(inhibit["application"], "Mavrole")
        self.saver.expect("activity", timeout=5)
        return inhibit["cookie"]

    def test_a_lock_here_gives_the_inhibit_back(self):
        cookie = self.start_held()
        self.saver.set_active(True)
        self.assertEqual(self.saver.expect("uninhibit", timeout=5)["cookie"], cookie)

    def test_sigterm_gives_the_inhibit_back(self):
        cookie = self.start_held()
        rc, _ = self.b.terminate(signal.SIGTERM)
        self.assertEqual(rc, 0, self.b.log[-20:])
        self.assertEqual(self.saver.expect("uninhibit", timeout=5)["cookie"], cookie)
        self.assertEqual(self.b.sanitizer_reports(), [])

    def test_sigkill_leaves_no_inhibit_behind(self):
        cookie = self.start_held()
        self.b.terminate(signal.SIGKILL)
        self.assertEqual(self.saver.expect("released", timeout=5)["cookie"], cookie)


class LockTogether(PresenceTest):
    hosts = 3

    def identity(self, index, home, device_id):
        """Makes the program's identity in its home with a development host; its fingerprint."""
        folder = os.path.join(home.data, "mavrole")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        h = self.host(index, "keys", device_id=device_id, identity_path=os.path.join(folder, "identity.pem"))
        fingerprint = h.event("started")["fingerprint"]
        h.stop()
        return fingerprint

    @staticmethod
    def seed(home, own_id, peer_id, peer_fingerprint, peer_address, offset, lock_sync):
        """Pairing required, the other side trusted, known and placed: the two connect by themselves."""
        values = {
            "mavrole.device-id": own_id,
            "mavrole.settings": {"lockSync": lock_sync},
            "mavrole.trusted-peers": [{"peer_id": peer_id, "fingerprint": peer_fingerprint}],
            "mavrole.known-peers": [{"id": peer_id, "name": "peer", "platform": "linux", "address": peer_address,
                                     "port": 0}],
            "mavrole.placements": [{"peer_id": peer_id, "offset": offset, "updated_ms": 1_700_000_000_000}],
        }
        os.makedirs(os.path.dirname(home.conf_path), exist_ok=True)
        with open(home.conf_path, "w") as f:
            f.write("[General]\n")
            for key, value in values.items():
                f.write(f"{key}={ini_text(value if isinstance(value, str) else json.dumps(value))}\n")

    def test_locks_go_to_trusted_peers_once_and_only_where_lock_sync_is_on(self):
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        home_a, home_b = self.home("alpha"), self.home("beta")
        fp_a, fp_b = self.identity(1, home_a, a_id), self.identity(2, home_b, b_id)
        self.seed(home_a, a_id, b_id, fp_b, self.rig.address(2), {"x": 1280, "y": 0}, True)
        self.seed(home_b, b_id, a_id, fp_a, self.rig.address(1), {"x": -1280, "y": 0}, True)
        desk_a, desk_b = self.desk(1, "1280x800", dbus=True), self.desk(2, "1280x800", dbus=True)
        saver_a, saver_b = self.screen_saver(desk_a), self.screen_saver(desk_b)
        a = self.app(1, home_a, program=APP, desk=desk_a, leak_check=False)
        b = self.app(2, home_b, program=APP, desk=desk_b, leak_check=False)
        self.wait_connected(a, b_id)
        self.wait_connected(b, a_id)

        # A locks: B follows within 2 s, and B's lock (its screen saver now active) is not sent back.
        saver_a.drain()
        saver_b.drain()
        locked_at = time.monotonic()
        saver_a.set_active(True)
        # The bound is the behaviour; on oversubscribed processors it stretches by their load.
        bound = 2.0 * load_factor()
        saver_b.expect("lock", timeout=bound)
        self.assertLess(time.monotonic() - locked_at, bound)
        self.assertTrue(saver_a.quiet("lock", 3), "B's lock was echoed back to A")

        # A third device that is not admitted asks both to lock: nothing happens.
        c = self.host(3, "gamma", require_pairing=False)
        for target, target_id in ((a, a_id), (b, b_id)):
            c.wait(peer_up(target_id), timeout=15, what="peer_up")
            c.call("qx_core_connect", peer_id=target_id)
            c.wait(connected_to(target_id), timeout=20, what="C's side of the session")
        saver_a.set_active(False)
        saver_b.set_active(False)
        saver_a.drain()
        saver_b.drain()
        self.assertTrue(c.call("qx_core_lock_peers")["result"])
        self.assertTrue(saver_a.quiet("lock", 3), "a device that was not admitted locked A")
        self.assertTrue(saver_b.quiet("lock", 0.5), "a device that was not admitted locked B")

        # Lock sync off on B: A's lock reaches B's program, which leaves its screen alone.
        before = self.sessions(a, b_id)
        b.stop()
        self.seed(home_b, b_id, a_id, fp_a, self.rig.address(1), {"x": -1280, "y": 0}, False)
        b2 = self.app(2, home_b, program=APP, desk=desk_b, leak_check=False)
        self.wait_connected(b2, a_id)
        until(lambda: self.sessions(a, b_id) != before, 30, "A taking B back", every=0.1)
        saver_a.set_active(False)
        saver_b.drain()
        saver_a.set_active(True)
        self.assertTrue(saver_b.quiet("lock", 3), "B locked with lock sync off")
        for p in (a, b2):
            p.stop()
            self.assertEqual(p.sanitizer_reports(), [])


if __name__ == "__main__":
    unittest.main()
