"""A stranger on the network claims two paired desks' ids, as anyone could: from its own address
it announces each desk's id to the other, every 250 ms or every 50 ms, answers every dial with
a certificate of its own, reads the dialler's Hello and closes with code 1, 2, 3 or 4 in turn,
never saying Hello itself. The desks (mavrole programs) find each other all the same: started
together while it runs they connect within 20 s; a desk switched off for 10 s is shown
connected on the other within 15 s of its start, and so is one back after 1 s; their pairing
never changes. "Connect" in a desk's row while the other desk is off reaches only the stranger,
and the row then says that another device answered at its address; the other desk, started
again, is connected by itself. A desk that left while the stranger stood in for it, and came
back at the stranger's very address and port once the stranger had gone (as with a new lease),
is connected within 10 s, although only the other desk dials, and its row tells no more of
another device."""
import json
import os
import subprocess
import time
import unittest
import uuid

import test_app_pairing_ui as pairing_ui
from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import make_identity
from mavrole_test.desk import can_use_accessibility
from mavrole_test.jsonlines import JsonLinesProcess
from mavrole_test.timing import load_factor, until

STRANGER_ANSWERS = os.environ.get("MAVROLE_STRANGER_ANSWERS", "")
# The close codes the stranger answers dials with, in turn: pairing declined, disconnected,
# refused, pairing timed out, each a final reason when the paired device itself sends it.
CODES = "1,2,3,4"
# Bounds of the behaviour, stretched by the machine's load (at most 4 times): both desks
# started together are connected within 20 s, a desk started again within 15 s of its start.
# The fault they catch is no connection at all: one stranger's close stopped reconnection for
# good (no dial between the desks 45 s after the stranger had gone), which no stretch hides.
BOTH_STARTED = 20.0
ONE_STARTED = 15.0
# How long the fault is waited for before the test says it never connected.
NEVER = 75.0
# A desk back at the address where the stranger answered is connected within this bound. The
# fault it catches kept the desk out until the stranger's address was trusted again, a minute
# after its answer.
BACK = 10.0


def connections(app):
    """How many sessions the program's log tells of so far."""
    return sum(line.startswith("mavrole.core: connected to") for line in list(app.log))


def pairing_kept(home, peer_id):
    stored = home.stored()
    return ([t["peer_id"] for t in json.loads(stored.get("mavrole.trusted-peers", "[]"))] == [peer_id]
            and json.loads(stored.get("mavrole.unpaired-peers", "[]")) == [])


class ClaimedIds(AppRigTest):
    hosts = 3

    def setUp(self):
        if not STRANGER_ANSWERS:
            self.skipTest("needs MAVROLE_STRANGER_ANSWERS (the stranger-answers program)")
        super().setUp()

    def paired_desks(self):
        """Homes of two desks paired with each other, as after a pairing: (home, id) each."""
        desks = []
        for index, name in ((1, "alpha"), (2, "beta")):
            home = self.home(name)
            device_id = str(uuid.uuid4())
            desks.append((home, device_id, make_identity(self.rig, index, device_id, home.identity_path)))
        for (home, device_id, _), (_, other_id, other_fp) in zip(desks, reversed(desks)):
            home.seed({"mavrole.device-id": device_id, "mavrole.settings": {"diagnostics": False},
                       "mavrole.trusted-peers": [{"peer_id": other_id, "fingerprint": other_fp}]})
        return [(home, device_id) for home, device_id, _ in desks]

    def stranger(self, interval_ms, *ids):
        """The stranger in host 3, claiming the ids; once it listens and has announced them."""
        stranger = JsonLinesProcess(self.rig.command(3, [STRANGER_ANSWERS, str(interval_ms), CODES, *ids]),
                                    "stranger")
        self.addCleanup(stranger.stop)
        stranger.wait(lambda e: e.get("ready"), what="the stranger announcing")
        return stranger

    def ip(self, index, *args):
        """Runs ip in host `index`'s namespace."""
        subprocess.run(["ip", "-n", self.rig.namespace(index), *args], check=True, capture_output=True)

    def start(self, index, home, desk=None, program=APP):
        # Leak checking at exit is no part of what this test looks at.
        return self.app(index, home, program, leak_check=False, desk=desk)

    def connected_after(self, started, *apps_and_counts):
        """Seconds from `started` until each program's log tells of one more session than the
        count given with it (None when that never came)."""
        try:
            until(lambda: all(connections(app) > count for app, count in apps_and_counts), NEVER,
                  "sessions", every=0.05)
        except AssertionError:
            return None
        return time.monotonic() - started

    def switched_off(self, b, seconds, home_b, a):
        """B (host 2) off for `seconds`, then started again: the new B, and the seconds from
        its start until A tells of a session (None when that never came)."""
        b.stop()
        time.sleep(seconds)  # how long the desk is off: the scenario, not a wait for something
        before = connections(a)
        started = time.monotonic()
        b = self.start(2, home_b)
        return b, self.connected_after(started, (a, before))

    def connected_on_screen(self):
        """Both desks paired and started, A on a desk whose screen the test reads, once A's row
        shows B connected: A's screen, A, B, and each desk's (home, id)."""
        (home_a, a_id), (home_b, b_id) = self.paired_desks()
        screen = pairing_ui.Screen(self.desk(1, "1280x800", dbus=True, accessibility=True))
        a = self.start(1, home_a, screen.desk)
        b = self.start(2, home_b)
        screen.wait_for("push button", "Disconnect", what="A connected to B")
        return screen, a, b, (home_a, a_id), (home_b, b_id)

    @staticmethod
    def disconnect(screen):
        """A's user disconnects B."""
        screen.press(screen.wait_for("push button", "Disconnect"))
        screen.wait_for("push button", "Connect", what="A disconnected")

    def answered(self, screen, stranger):
        """A's user presses "Connect", which reaches only the stranger: the row's text saying so."""
        answered = f"Another device answered at {self.rig.address(3)}"
        screen.press(screen.wait_for("push button", "Connect"))
        screen.wait_for("label", answered, timeout=30, what="the row saying another device answered")
        stranger.wait(lambda e: "answered" in e, what="the stranger answering A's dial")
        return answered

    def test_desks_reconnect_while_a_stranger_claims_their_ids(self):
        (home_a, a_id), (home_b, b_id) = self.paired_desks()
        figures = {}
        for interval_ms in (250, 50):
            with self.subTest(interval_ms=interval_ms):
                stranger = self.stranger(interval_ms, a_id, b_id)
                started = time.monotonic()
                a, b = self.start(1, home_a), self.start(2, home_b)
                both = self.connected_after(started, (a, 0), (b, 0))

                # B switched off for 10 s, then started again; then back after 1 s.
                b, off_10_s = self.switched_off(b, 10, home_b, a)
                b, off_1_s = self.switched_off(b, 1, home_b, a)

                answered = [e for e in stranger.drain() if "answered" in e]
                figures[interval_ms] = (both, off_10_s, off_1_s, len(answered))
                print(f"\nstranger every {interval_ms} ms, {len(answered)} dials answered by it: both started, "
                      f"connected after {both} s; B off 10 s, {off_10_s} s; B off 1 s, {off_1_s} s", flush=True)
                for app in (a, b):
                    app.stop()
                stranger.stop()
                self.assertIsNotNone(both, "both started: never connected")
                self.assertLess(both, BOTH_STARTED * load_factor())
                for took in (off_10_s, off_1_s):
                    self.assertIsNotNone(took, "B started again: never connected")
                    self.assertLess(took, ONE_STARTED * load_factor())
                self.assertTrue(pairing_kept(home_a, b_id) and pairing_kept(home_b, a_id))
        # The stranger took part: dials reached it (the desks could not know where B was).
        self.assertGreater(sum(f[3] for f in figures.values()), 0, figures)

    @unittest.skipUnless(can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")
    def test_connect_while_a_stranger_claims_the_other_desk(self):
        screen, a, b, (home_a, a_id), (home_b, b_id) = self.connected_on_screen()

        # The stranger comes; A's user disconnects B, and B is switched off.
        stranger = self.stranger(50, a_id, b_id)
        self.disconnect(screen)
        b.stop()

        # "Connect" reaches only the stranger, which announces B: the row says so.
        answered = self.answered(screen, stranger)

        # B started again is connected by itself: the stranger's answer stopped nothing.
        started = time.monotonic()
        b = self.start(2, home_b)
        screen.wait_for("push button", "Disconnect", timeout=NEVER, what="A connected to B again")
        took = time.monotonic() - started
        print(f"\nB connected {took:.1f} s after it started again", flush=True)
        self.assertLess(took, ONE_STARTED * load_factor())
        self.assertFalse(screen.showing("label", answered))
        until(lambda: pairing_kept(home_a, b_id) and pairing_kept(home_b, a_id), 10, "both pairings kept")

    @unittest.skipUnless(can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")
    def test_a_desk_back_where_the_stranger_stood_is_connected(self):
        screen, a, _, (home_a, a_id), (home_b, b_id) = self.connected_on_screen()

        # A's user disconnects B, which then leaves B alone: only A dials from now on. B leaves
        # the network; the stranger at host 3 announces B's id.
        self.disconnect(screen)
        self.ip(2, "link", "set", "eth0", "down")
        self.ip(2, "addr", "flush", "dev", "eth0")
        stranger = self.stranger(50, b_id)

        # The user's Connect reaches the stranger, which says nothing for B.
        stood_at = self.rig.address(3)
        answered = self.answered(screen, stranger)

        # The stranger goes, and B comes back at its address, with the same port.
        stranger.stop()
        self.ip(3, "addr", "flush", "dev", "eth0")
        before = connections(a)
        self.ip(2, "addr", "add", f"{stood_at}/24", "brd", "+", "dev", "eth0")
        self.ip(2, "link", "set", "eth0", "up")
        self.ip(2, "route", "replace", "224.0.0.0/4", "dev", "eth0")
        # A learns where the address went, as from the announcement a new lease makes.
        self.ip(1, "neigh", "flush", "to", stood_at)
        took = self.connected_after(time.monotonic(), (a, before))
        print(f"\nB back at {stood_at}: connected after {took} s", flush=True)
        self.assertIsNotNone(took, "B back where the stranger stood: never connected")
        self.assertLess(took, BACK * load_factor())

        # B's row shows it connected, and nothing of another device.
        screen.wait_for("push button", "Disconnect", what="A's row showing B connected")
        self.assertFalse(screen.showing("label", answered))
        until(lambda: pairing_kept(home_a, b_id) and pairing_kept(home_b, a_id), 10, "both pairings kept")


if __name__ == "__main__":
    unittest.main()
