"""Two people on one computer (host 1 of the rig), as ordinary users made for the test
(useradd, their programs run through setpriv), each with an X server, a session bus and a
runtime folder of their own, and one logind stand-in on the computer's system bus with a
session for each ("2" alice's, "c3" carol's) whose Active and LockedHint the test sets:

- alice's session gives way to carol's while B (a development host paired with alice, on
  host 2) drives alice's desk: B's keys do not reach alice's X server, B is told (its
  session with alice ends as "the other device closed the connection"), alice's program
  frees the network ports and carol's program takes them by itself; once alice's session
  is in front again (and carol's not), alice's program takes the ports again, B admits it
  on the pairing it kept, and alice drives B;
- a start of carol's program while alice's holds the ports: carol is told through the
  desktop's notifications and the tray's status line, naming alice; once alice's program
  quits, carol's takes the ports by itself and the notification and the line go."""
import os
import shutil
import subprocess
import tempfile
import unittest
import uuid

import test_app_tray as tray
from clip_desk import BUILD_DIR, STANDIN as NOTIFICATION_STANDIN
from mavrole_test.app import AppProcess, AppRigTest
from mavrole_test.core_host import connected_to, make_identity, peer_up
from mavrole_test.desk import X_PROBE, DeskTool
from mavrole_test.timing import until
from mavrole_test.tools import needs
from mavrole_test.users import InstalledTree, Seat

LOGIND_STANDIN = os.environ.get("MAVROLE_LOGIND_STANDIN", "")
CONTROL_PORT = 42421
SCREEN = (1280, 800)
HID = {c: 4 + i for i, c in enumerate("abcdefghijklmnopqrstuvwxyz")}
TREE = None


def setUpModule():
    global TREE
    if not (BUILD_DIR and NOTIFICATION_STANDIN and tray.TRAY_STANDIN and X_PROBE and LOGIND_STANDIN):
        raise unittest.SkipTest("needs MAVROLE_BUILD_DIR and the stand-ins (notifications, tray, logind, X probe)")
    missing = [t for t in ("setpriv", "useradd", "userdel") if not any(
        os.access(os.path.join(d, t), os.X_OK) for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin"])]
    if missing:
        raise unittest.SkipTest(needs(*missing))
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root (useradd, network namespaces)")
    TREE = InstalledTree(BUILD_DIR, (NOTIFICATION_STANDIN, tray.TRAY_STANDIN, X_PROBE))


def tearDownModule():
    if TREE:
        TREE.remove()


def port_owners(rig, index):
    """The users whose sockets are bound to the connection port in host `index`, by uid."""
    owners = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        text = subprocess.run(rig.command(index, ["cat", table]), capture_output=True, text=True).stdout
        for line in text.splitlines()[1:]:
            fields = line.split()
            if len(fields) > 7 and int(fields[1].rsplit(":", 1)[1], 16) == CONTROL_PORT:
                owners.add(int(fields[7]))
    return owners


def key(kind, letter):
    return {"kind": kind, "code": HID[letter]}


class TwoUsersOnOneComputer(AppRigTest):
    def setUp(self):
        super().setUp()
        self.seat = Seat(self.rig, 1)
        self.addCleanup(self.seat.stop)
        self.alice, self.carol = self.seat.user("alice"), self.seat.user("carol")
        self.logind = self.seat.tool([LOGIND_STANDIN, f"2={self.alice.uid}", f"c3={self.carol.uid}"],
                                     "logind stand-in")

    def session(self, session, prop, value):
        self.logind.send("set", session=session, property=prop, value=value)

    def start(self, user, home, desk):
        """The user's program on their desk, with a tray (so no window opens at start)."""
        host = desk.keep(DeskTool(desk, [TREE.path(tray.TRAY_STANDIN)], f"{user.name}'s tray"))
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        app = AppProcess(self.rig, 1, home, user.program(TREE.app), leak_check=False, desk=desk)
        self.addCleanup(app.stop)
        host.wait_event(lambda _: True, 20, "tray item registered")
        return app, host

    def logged(self, app, text, timeout=20):
        until(lambda: any(text in line for line in app.log), timeout, f"{app.name}: {text!r}")

    def owned_by(self, user, timeout=20):
        until(lambda: port_owners(self.rig, 1) == {user.uid}, timeout, f"the connection port {user.name}'s")

    @staticmethod
    def tray_lines(host):
        """The tray menu's status line and the line under it, as shown."""
        layout = host.call("layout")["layout"]
        labels = tray.visible_labels(layout)
        at = next(i for i, label in enumerate(labels) if label.startswith(("Not connected", "Connected")))
        return labels[at:at + 2]

    def test_a_session_in_the_background_is_never_driven_and_gives_way(self):
        alice_id, carol_id, b_id = (str(uuid.uuid4()) for _ in range(3))
        keys = tempfile.mkdtemp(prefix="mavrole-users-keys-")
        self.addCleanup(shutil.rmtree, keys, True)
        home_a = self.alice.home()
        fp_a = make_identity(self.rig, 1, alice_id, home_a.identity_path)
        b = self.host(2, "desk-b", device_id=b_id, require_pairing=True,
                      identity_path=os.path.join(keys, "b.pem"),
                      trusted_peers=[{"peer_id": alice_id, "fingerprint": fp_a}],
                      displays=[{"x": 0, "y": 0, "width": 1440, "height": 900, "scale": 1}])
        fp_b = b.event("started")["fingerprint"]
        home_a.seed({
            "mavrole.device-id": alice_id,
            "mavrole.settings": {"diagnostics": False, "switchDelay": 0.05},
            "mavrole.trusted-peers": [{"peer_id": b_id, "fingerprint": fp_b}],
            "mavrole.known-peers": [{"id": b_id, "name": "desk-b", "platform": "linux",
                                     "address": self.rig.address(2), "port": 0}],
            "mavrole.placements": [{"peer_id": b_id, "offset": {"x": SCREEN[0], "y": 0},
                                    "updated_ms": 1_700_000_000_000}],
        })
        home_c = self.carol.home({"mavrole.device-id": carol_id, "mavrole.settings": {"diagnostics": False}})
        desk_a = self.alice.desk("%dx%d" % SCREEN)
        desk_c = self.carol.desk("%dx%d" % SCREEN)
        on_a = desk_a.keep(DeskTool(desk_a, [TREE.path(X_PROBE)], "alice's x probe"))
        on_a.call("window")

        # alice at the seat, carol's session behind hers (her program started there earlier).
        self.session("c3", "Active", False)
        a, _ = self.start(self.alice, home_a, desk_a)
        b.wait(connected_to(alice_id), timeout=45, what="B connected to alice")
        carol, _ = self.start(self.carol, home_c, desk_c)
        self.owned_by(self.alice)
        b.drive(alice_id)
        for kind in (5, 6):
            b.call("qx_core_send_input", event=key(kind, "a"))
        on_a.wait_event(lambda e: e["event"] == "key_press" and e["keysym"] == "a", 20, "B's key on alice's desk")
        on_a.drain()

        # alice's session gives way to carol's, as logind tells it: Active, then LockedHint.
        self.session("2", "Active", False)
        self.session("2", "LockedHint", True)
        self.session("c3", "Active", True)
        self.logged(a, "the session gave way to another")
        # B goes on typing into alice's desk, whose screen nobody sees.
        for letter in "hjkl":
            for kind in (5, 6):
                b.call("qx_core_send_input", event=key(kind, letter))
        ended = b.wait(lambda e: e.get("event") == "disconnected" and e.get("peer_id") == alice_id, 20,
                       "B told that alice's computer let it go")
        self.assertEqual(ended.get("reason_code"), "peer_closed", ended)
        # Carol's program, in front now, takes the ports by itself; B finds it.
        self.owned_by(self.carol)
        b.wait(peer_up(carol_id), timeout=20, what="carol's program found by B")
        # Nothing B sent after the switch was typed on alice's desk (the probe has seen
        # everything the server did once it answers).
        on_a.call("sync")
        typed = [e["keysym"] for e in on_a.drain() if e["event"] == "key_press"]
        self.assertEqual(typed, [])

        # alice's session in front again, carol's behind: alice's program takes the ports
        # again, B lets it in on the pairing both kept, and alice drives B.
        self.session("c3", "Active", False)
        self.session("2", "Active", True)
        self.session("2", "LockedHint", False)
        self.owned_by(self.alice, timeout=30)
        b.wait(connected_to(alice_id), timeout=45, what="B connected to alice again")
        self.assertIn(b_id, home_a.stored().get("mavrole.trusted-peers", ""))
        on_a.call("move", x=SCREEN[0] - 1, y=300)

        def crossed():
            try:
                b.wait(lambda e: e.get("event") == "remote_control_started" and e.get("peer_id") == alice_id,
                       0.05, "alice driving B")
                return True
            except AssertionError:
                on_a.call("move_by", dx=2, dy=0)  # a push against the edge where B stands
                return False
        until(crossed, 30, "alice driving B", every=0.05)
        self.assertIsNone(a.proc.poll(), a.log[-20:])
        self.assertIsNone(carol.proc.poll(), carol.log[-20:])

    def test_a_start_with_the_ports_held_is_told_until_they_free(self):
        home_a = self.alice.home({"mavrole.device-id": str(uuid.uuid4()), "mavrole.settings": {"diagnostics": False}})
        home_c = self.carol.home({"mavrole.device-id": str(uuid.uuid4()), "mavrole.settings": {"diagnostics": False}})
        desk_a = self.alice.desk("%dx%d" % SCREEN)
        desk_c = self.carol.desk("%dx%d" % SCREEN)
        notices = desk_c.keep(DeskTool(desk_c, [TREE.path(NOTIFICATION_STANDIN)], "carol's notifications"))
        # Both sessions active, as on two seats of one computer.
        a, _ = self.start(self.alice, home_a, desk_a)
        self.owned_by(self.alice)
        carol, carol_tray = self.start(self.carol, home_c, desk_c)

        posted = notices.wait_event(lambda e: e["event"] == "notify", 20, "carol told the port is held")
        self.assertIn(f"“{self.alice.name}”", posted["body"])
        self.assertEqual(posted["summary"], "Mavrole cannot connect to other devices")
        until(lambda: self.tray_lines(carol_tray)[0] == "Not connected: the connection port is in use", 10,
              "carol's tray saying the port is held")
        self.assertIn(f"“{self.alice.name}”", self.tray_lines(carol_tray)[1])

        # alice's program quits: carol's takes the ports with no retry, and what told her goes.
        rc, _ = a.terminate()
        self.assertEqual(rc, 0, a.log[-20:])
        self.owned_by(self.carol)
        closed = notices.wait_event(lambda e: e["event"] == "close", 20, "the notification taken back")
        self.assertEqual(closed["id"], posted["id"])
        self.assertEqual([e for e in notices.drain() if e["event"] == "notify"], [])
        until(lambda: self.tray_lines(carol_tray)[0] == "Not connected", 10, "carol's tray without the port")
        self.assertNotIn(self.alice.name, " ".join(self.tray_lines(carol_tray)))
        self.assertIsNone(carol.proc.poll(), carol.log[-20:])


if __name__ == "__main__":
    unittest.main()
