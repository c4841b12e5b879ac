"""A paired desk whose program is killed (kill -9) and started again is connected again within
5 s of its start, every time, and never waits for the time-out of the
session its peer still holds: 100 restarts of the mavrole program itself (offscreen, its
preferences and identity seeded as after a pairing), each beside a development host it is
paired with.

The desk's id sorts after its peer's, and before each kill the peer's user disconnects and
connects it again, so that the session the peer still holds when the desk comes back is the
peer's own dial: between two connections of one device the rule keeps that one. Its process
is gone, so it must give way to the desk's new connection at once, instead of being held
until its heartbeat time-out some 8 s after the kill.

The restarts run as four pairs side by side, each pair on a rig of its own, 25 restarts
each, every one at a random moment of the peer's announcement round."""
import os
import random
import signal
import statistics
import threading
import time
import unittest
import uuid

from mavrole_test.app import APP, AppProcess, AppRigTest, Home
from mavrole_test.core_host import Host, connected_to, make_identity
from mavrole_test.rig import Rig
from mavrole_test.timing import load_factor, until

PAIRS = 4
RESTARTS = 25
# From the program's start to a session on both sides, 5 s; the bound stretches with the
# load. After the program's own start-up (to its core's "started"), the protocol waits 2 s
# whatever the load: its first announcement asks the peer to answer at once, and a device
# whose id sorts second waits 2 s before it dials; the second left for the handshake and
# both programs' turns stretches with the load, the highest seen over the interval, from its
# start on: four pairs start and kill programs at once, and a machine that eases by the end
# must not shrink the bound after the fact. The fault, a new connection turned away while
# the old session waited for its time-out, is caught by its cause whatever the load, and
# took 7 to 10 s: more than the 2 + 4 s that bound reaches at the most.
PROTOCOL_WAITS = 2.0
FROM_START = 5.0
# The peer answers such a request at most once a second per address: a program started again
# within a second of its last start (its first session comes at once, as the peer dials on
# hearing it) would wait for the peer's next round instead.
ANSWER_INTERVAL = 1.0


class LoggedHome(Home):
    """A home whose program logs its core's events, "started" among them."""

    def env(self):
        return dict(super().env(), QT_LOGGING_RULES="mavrole.core.debug=true")


def lines(app, text):
    return sum(text in line for line in list(app.log))


class PeakLoad:
    """The highest load_factor() over an interval, from its start: seen() looks again and
    passes its argument on, so that it can ride along with a wait's check."""

    def __init__(self):
        self.peak = load_factor()

    def seen(self, value=None):
        self.peak = max(self.peak, load_factor())
        return value


class Restarts(AppRigTest):
    def pair(self, index):
        """A development host and the program on a rig of their own, paired with each other:
        (rig, host, program's home, host's id, program's id)."""
        rig = self.rig if index == 0 else Rig(2)
        if index:
            self.addCleanup(rig.down)
        host_id = "0" + str(uuid.uuid4())[1:]
        app_id = "f" + str(uuid.uuid4())[1:]
        home = LoggedHome(f"desk{index}")
        self.addCleanup(home.remove)
        keys = os.path.join(home.dir, "host-keys")
        fingerprints = {host_id: make_identity(rig, 1, host_id, os.path.join(keys, "host.pem")),
                        app_id: make_identity(rig, 2, app_id, home.identity_path)}
        home.seed({
            "mavrole.device-id": app_id,
            "mavrole.settings": {"diagnostics": False},
            "mavrole.trusted-peers": [{"peer_id": host_id, "fingerprint": fingerprints[host_id]}],
        })
        host = Host(rig, 1, f"peer{index}", device_id=host_id, require_pairing=True,
                    identity_path=os.path.join(keys, "host.pem"),
                    trusted_peers=[{"peer_id": app_id, "fingerprint": fingerprints[app_id]}])
        self.addCleanup(host.stop)
        return rig, host, home, host_id, app_id

    def restarts(self, index, rows, reports):
        rig, host, home, _, app_id = self.pair(index)
        # A rig just made still changes its addresses for a moment, and each change restarts
        # the program's discovery: the restarts measure a network at rest.
        until(lambda: rig.settled((1, 2)), 30, "the rig's addresses settled")
        app = self.start(rig, home)
        until(lambda: lines(app, "core event: started"), 60, "the program's core", every=0.02)
        asked = time.monotonic()  # its request to answer at once went out before this
        host.wait(connected_to(app_id), timeout=60, what="first session")
        for n in range(RESTARTS):
            # The peer dials: the session it holds through the kill is its own connection.
            self.assertTrue(host.call("qx_core_disconnect_peer", peer_id=app_id)["result"])
            host.event("disconnected", peer_id=app_id, reason="local request")
            self.assertTrue(host.call("qx_core_connect", peer_id=app_id)["result"])
            host.wait(connected_to(app_id), timeout=30, what="the peer's own dial")
            until(lambda: lines(app, "mavrole.core: connected to") >= 2, 30, "the program seeing the dial",
                  every=0.02)
            since_asked = time.monotonic() - asked
            # Any moment of the peer's 2 s announcement round, once the peer answers again.
            time.sleep(max(0.0, ANSWER_INTERVAL - since_asked) + random.uniform(0, 2))
            app.proc.send_signal(signal.SIGKILL)
            app.proc.wait()
            app.close_streams()
            reports += app.sanitizer_reports()
            host.drain()

            from_start = PeakLoad()
            started = time.monotonic()
            app = self.start(rig, home)
            until(lambda: from_start.seen(lines(app, "core event: started")), 60, "the program's core",
                  every=0.02)
            asked = time.monotonic()
            core = asked - started
            from_core = PeakLoad()
            until(lambda: from_core.seen(lines(app, "mavrole.core: connected to")), 60, "the program's session",
                  every=0.02)
            host.wait(connected_to(app_id), timeout=60, what="the peer's session with the restarted program")
            back = time.monotonic() - started
            from_core.seen()
            # The program's first connection was taken, not turned away as a duplicate of the
            # peer's old session (its process gone, that one still waited for its time-out).
            turned_away = lines(app, "mavrole.core: disconnected from")
            # The old session may still time out first, when the program took 8 s to come back.
            timed_out = [e["reason"] for e in host.drain() if e.get("event") == "disconnected"]
            rows.append({"pair": index, "restart": n, "core": core, "back": back, "turned_away": turned_away,
                         "timed_out": timed_out, "bound": PROTOCOL_WAITS + from_core.peak,
                         "from_start": FROM_START * max(from_start.peak, from_core.peak)})
        app.stop()
        reports += app.sanitizer_reports()

    def start(self, rig, home):
        """The program in its pair's rig; the leak check at exit is no part of a restart."""
        app = AppProcess(rig, 2, home, APP, leak_check=False)
        self.addCleanup(app.stop)
        return app

    def test_each_restart_is_back_within_5_s(self):
        rows, reports, failures = [], [], []

        def run(index):
            try:
                self.restarts(index, rows, reports)
            except BaseException as e:  # reported by the test's own thread
                failures.append(e)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(PAIRS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if failures:
            raise failures[0]
        self.assertEqual(len(rows), PAIRS * RESTARTS)
        def spread(values):
            values = sorted(values)
            return (f"median {statistics.median(values):.2f}, 90th percentile {values[len(values) * 9 // 10]:.2f}, "
                    f"max {values[-1]:.2f}")

        print(f"from the program's start to a session on both sides, s: {spread(r['back'] for r in rows)}; "
              f"from its core's start: {spread(r['back'] - r['core'] for r in rows)}; "
              f"restarts after which the old session timed out first: {sum(bool(r['timed_out']) for r in rows)}")
        self.assertEqual(reports, [])
        self.assertEqual([r for r in rows if r["turned_away"]], [])
        self.assertEqual([r for r in rows if r["back"] - r["core"] >= r["bound"]], [])
        self.assertEqual([r for r in rows if r["back"] >= r["from_start"]], [])


if __name__ == "__main__":
    unittest.main()
