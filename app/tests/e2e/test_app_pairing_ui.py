"""Pairing through the windows, as a screen-reader user does it: two mavrole programs in two
namespaces, each on its own X server, session bus and accessibility bus, driven only
through AT-SPI. "Connect" in the peer's row asks both users to confirm the same code; "Pair"
on both pairs the devices for good, "Cancel" on one leaves nothing trusted on either.
"Unpair" holds on both desks, whichever restarts, until a user clicks "Connect"; a declined
question pauses other devices' requests, which the window says with the time they resume, and
"Connect" still pairs. A third device that asks while a question is open is turned away, and
only then does the window name it, until the question is settled."""
import json
import re
import shutil
import tempfile
import time
import unittest

from mavrole_test.app import APP, AppRigTest, debug_detail, with_host_name
from mavrole_test.core_host import peer_up
from mavrole_test.desk import can_use_accessibility
from mavrole_test.dials import Dials
from mavrole_test.timing import load_factor, until


# A device row's status line while its pairing question is open here, and once this side
# has confirmed.
ASKED = "Confirm the pairing code in the window that opened"
WAITING = "Waiting for the other device to confirm the pairing…"
# The status line of a device whose own user ended the pairing.
UNPAIRED_THERE = "Unpaired on the other device"
# The main window's notice while pairing requests nobody here asked for are paused.
PAUSED = "Pairing requests from other devices are paused"
# The end of the main window's notice that names a device turned away while a question was open.
TURNED_AWAY = " asked to pair and was turned away"
# A third device's name as it chose it, and as the window shows it: controls neutralised.
GAMMA_NAME = "gam\u202ema\n<b>3</b>"
GAMMA_SHOWN = "gamma <b>3</b>"
# How long restarted desks are watched for a question or a dial once each found the other:
# a desk that still dials or asks does so within 2 s of finding the other (a first automatic
# dial waits at most 2 s; the question follows the connection), so this catches the fault on
# a busy machine too.
QUIET = 6


class Screen:
    """What a screen-reader user finds and presses on a desk made with accessibility=True."""

    def __init__(self, desk):
        self.desk = desk

    def nodes(self):
        return [n for n in self.desk.accessible_items(application=None) if n["showing"]]

    def wait(self, predicate, timeout=45, what="node"):
        """The first showing node (with the others) that satisfies predicate(node, nodes)."""
        last = []

        def found():
            last[:] = self.nodes()
            return next(((n, list(last)) for n in last if predicate(n, last)), None)
        try:
            return until(found, timeout, what, every=0.3)
        except AssertionError as e:
            raise AssertionError(f"{e}; showing {[(n['role'], n['name'][:40]) for n in last]}") from None

    def wait_for(self, role, name, timeout=45, what=None):
        """The first showing node of that role and name."""
        node, _ = self.wait(lambda n, _: n["role"] == role and n["name"] == name, timeout,
                            what or f"{role} {name!r}")
        return node

    def wait_gone(self, role, name, timeout=45):
        until(lambda: not self.showing(role, name), timeout, f"end of {role} {name}", every=0.3)

    def press(self, node):
        self.desk.press(node)

    def showing(self, role, name):
        return any(n["role"] == role and n["name"] == name for n in self.nodes())

    def pairing_dialog(self, timeout=45):
        """The "Pair with …" dialog, its code and its nodes."""
        dialog, nodes = self.wait(lambda n, _: n["role"] == "dialog" and n["name"].startswith("Pair with"),
                                  timeout, "pairing dialog")
        inside = [n for n in nodes if n["path"][:len(dialog["path"])] == dialog["path"]]
        codes = [m.group(1) for n in inside for m in [re.search(r"\n\n(\d{3} \d{3})\n\n", n["name"])] if m]
        return dialog, inside, codes

    def pairing_dialogs(self):
        return [n for n in self.nodes() if n["role"] == "dialog" and n["name"].startswith("Pair with")]

    def button(self, nodes, name):
        found = [n for n in nodes if n["role"] == "push button" and n["name"] == name and "Press" in n["actions"]]
        if not found:
            raise AssertionError(f"no button {name}: {[(n['role'], n['name'][:30]) for n in nodes]}")
        return found[0]


def trusted(home):
    return [t["peer_id"] for t in json.loads(home.stored().get("mavrole.trusted-peers", "[]"))]


def unpaired(home):
    """The devices kept as unpaired, each with whether the other device ended the pairing."""
    return {u["peer_id"]: u["by_peer"] for u in json.loads(home.stored().get("mavrole.unpaired-peers", "[]"))}


@unittest.skipUnless(can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")
class PairingThroughTheWindows(AppRigTest):
    # Two desks, and a third device's core where a test asks for one.
    hosts = 3

    def side(self, index, name):
        desk = self.desk(index, "1280x800", dbus=True, accessibility=True)
        return desk, Screen(desk), self.home(name)

    def start(self, index, desk, screen, home):
        # Each computer has a name of its own ("alpha", "beta"), the device's default name.
        if not hasattr(self, "programs"):
            self.programs = tempfile.mkdtemp(prefix="mavrole-pairing-")
            self.addCleanup(shutil.rmtree, self.programs, True)
        program = with_host_name(self.programs, APP, ("alpha", "beta")[index - 1])
        # Leak checking at exit scans the whole heap of a program with a window; it is
        # not what this test looks at.
        return self.app(index, home, program, leak_check=False, desk=desk)

    def connect_and_ask(self):
        self.desk_a, self.screen_a, self.home_a = self.side(1, "alpha")
        self.desk_b, self.screen_b, self.home_b = self.side(2, "beta")
        self.a = self.start(1, self.desk_a, self.screen_a, self.home_a)
        self.b = self.start(2, self.desk_b, self.screen_b, self.home_b)
        self.a_id = self.home_a_id()
        # On A, B's row offers "Connect" once B is found.
        connect = self.screen_a.wait_for("push button", "Connect", what="Connect in the peer's row")
        self.screen_a.press(connect)
        # Both users are asked, with the same code.
        dialog_a, inside_a, codes_a = self.screen_a.pairing_dialog()
        dialog_b, inside_b, codes_b = self.screen_b.pairing_dialog()
        self.assertEqual(len(codes_a), 1, inside_a)
        self.assertEqual(codes_a, codes_b)
        # While asked, each row says so and offers no "Connect"; no notice speaks of requests
        # turned away, for none was (the notices are shown with the row, or before it).
        for screen in (self.screen_a, self.screen_b):
            screen.wait_for("label", ASKED, what="row asking to confirm")
            self.assertFalse(screen.showing("push button", "Connect"))
            self.assertEqual(self.requests_notices(screen), [])
        return inside_a, inside_b

    @staticmethod
    def requests_notices(screen):
        return [n["name"] for n in screen.nodes() if n["role"] == "label" and "turned away" in n["name"]]

    def home_a_id(self):
        return until(lambda: self.home_a.stored().get("mavrole.device-id"), 20, "device id stored", every=0.1)

    def test_pair_on_both_sides_pairs_for_good(self):
        inside_a, inside_b = self.connect_and_ask()
        self.screen_a.press(self.screen_a.button(inside_a, "Pair"))
        # A waits for B's user, and says so.
        self.screen_a.wait_for("label", WAITING, what="row waiting for B")
        self.screen_b.press(self.screen_b.button(inside_b, "Pair"))
        # Paired and connected on each side: the row offers "Disconnect", the device is kept.
        for screen in (self.screen_a, self.screen_b):
            screen.wait_for("push button", "Disconnect", what="connected row")
            self.assertEqual(screen.pairing_dialogs(), [])
        b_id = self.home_b.stored()["mavrole.device-id"]
        # Each stores the other's trust on a thread of its own, shortly after.
        until(lambda: trusted(self.home_a) == [b_id] and trusted(self.home_b) == [self.a_id], 20,
              "each trusting the other in its preferences")
        # Each log, at its default level, tells of the pairing by the other device's name.
        for app, other, other_id in ((self.a, "beta", b_id), (self.b, "alpha", self.a_id)):
            for what in ("pairing with {} (", "paired with {} (", "connected to {} ("):
                line = "mavrole.core: " + what.format(other) + other_id + ")"
                until(lambda: any(entry.startswith(line) for entry in app.log), 10, f"{line!r} in the log")
            self.assertEqual(debug_detail(app.log), [])

        # B starts again: the devices connect by themselves, nobody is asked.
        self.b.stop()
        self.screen_a.wait_gone("push button", "Disconnect")
        self.b = self.start(2, self.desk_b, self.screen_b, self.home_b)
        for screen in (self.screen_b, self.screen_a):
            screen.wait_for("push button", "Disconnect", what="connected row after the restart")
        # A window for a question that should not come, once connected again (a slow
        # machine only lets this pass).
        time.sleep(1)
        for screen in (self.screen_a, self.screen_b):
            self.assertEqual(screen.pairing_dialogs(), [])
        self.assertEqual(trusted(self.home_b), [self.a_id])

    def test_a_device_turned_away_during_a_question_is_named_until_it_is_settled(self):
        inside_a, inside_b = self.connect_and_ask()
        b_id = self.home_b.stored()["mavrole.device-id"]
        # A third device's user asks B, whose user has A's question open: it is turned away,
        # and B's window names it, as peer text.
        gamma = self.host(3, "gamma", device_name=GAMMA_NAME, require_pairing=True)
        gamma.wait(peer_up(b_id), timeout=20, what="gamma hears beta")
        # Gamma's row on B, the only one that offers "Connect" now.
        self.screen_b.wait_for("push button", "Connect", what="gamma's row on B")
        self.assertTrue(gamma.call("qx_core_connect", peer_id=b_id)["result"])
        gamma.event("disconnected", peer_id=b_id, reason="refused by the other device", timeout=20)
        self.screen_b.wait_for("label", GAMMA_SHOWN + TURNED_AWAY, what="B's notice naming gamma")
        self.assertEqual(self.requests_notices(self.screen_a), [])
        # Its advice points at that row.
        self.assertTrue(any("click “Connect” in its row" in n["name"] for n in self.screen_b.nodes()))
        # Settled, the question takes the notice along.
        self.pair_both(inside_a, inside_b)
        self.screen_b.wait_gone("label", GAMMA_SHOWN + TURNED_AWAY)

    def test_cancel_on_one_side_trusts_nothing(self):
        inside_a, inside_b = self.connect_and_ask()
        self.screen_b.press(self.screen_b.button(inside_b, "Cancel"))
        # A's user agrees, if A still asks: B's refusal must win.
        if self.screen_a.pairing_dialogs():
            try:
                self.screen_a.press(self.screen_a.button(inside_a, "Pair"))
            except AssertionError:
                pass  # the question was withdrawn meanwhile
        for screen in (self.screen_a, self.screen_b):
            screen.wait_for("push button", "Connect", what="row back to Connect")
        # A window for a question or a trust that should not come, once both rows are back
        # (a slow machine only lets this pass).
        time.sleep(2)
        for screen in (self.screen_a, self.screen_b):
            self.assertEqual(screen.pairing_dialogs(), [])
        self.assertEqual(trusted(self.home_a), [])
        self.assertEqual(trusted(self.home_b), [])


    def pair_both(self, inside_a, inside_b):
        self.screen_a.press(self.screen_a.button(inside_a, "Pair"))
        self.screen_b.press(self.screen_b.button(inside_b, "Pair"))
        for screen in (self.screen_a, self.screen_b):
            screen.wait_for("push button", "Disconnect", what="connected row")

    def restart(self, which):
        """Stops the desks' programs named in `which` ("a", "b"), then starts them in that order."""
        for side in which:
            getattr(self, side).stop()
        for side in which:
            index = 1 if side == "a" else 2
            setattr(self, side, self.start(index, getattr(self, "desk_" + side), getattr(self, "screen_" + side),
                                           getattr(self, "home_" + side)))

    def test_an_unpair_holds_on_both_desks_until_connect(self):
        self.pair_both(*self.connect_and_ask())
        b_id = self.home_b.stored()["mavrole.device-id"]
        dials = [Dials(self.rig, 1), Dials(self.rig, 2)]

        # A's user unpairs B from B's row (the welcome window, which holds the main window
        # off, is done with first): "More" opens the menu, whose last entry the keyboard
        # chooses (a popup menu is not among a program's accessible windows). B's row on B's
        # screen says so, once; neither trusts the other, and each keeps the unpair.
        self.screen_a.press(self.screen_a.wait_for("push button", "Get Started", what="the welcome window"))
        self.screen_a.wait_gone("dialog", "Welcome to Mavrole")
        self.screen_a.press(self.screen_a.wait_for("push button", "More", what="the row's menu button"))
        probe = self.desk_a.probe()
        for keysym in ("Up", "Return"):
            for down in (True, False):
                probe.call("key", keysym=keysym, down=down)
        self.screen_b.wait_for("label", UNPAIRED_THERE, what="B's row of A saying it was unpaired there")
        for screen in (self.screen_a, self.screen_b):
            screen.wait_for("push button", "Connect", what="row back to Connect")
        until(lambda: (trusted(self.home_a), trusted(self.home_b), unpaired(self.home_a), unpaired(self.home_b))
              == ([], [], {b_id: False}, {self.a_id: True}), 20, "each keeping the unpair")
        told = [n for n in self.screen_b.nodes() if n["name"] in (UNPAIRED_THERE,) or "no longer paired" in n["name"]]
        self.assertEqual(len(told), 1, told)

        # B restarts, then A, then both with B first: nobody is asked, nobody dials.
        before = [d.count() for d in dials]
        for which in (("b",), ("a",), ("b", "a")):
            self.restart(which)
            self.screen_b.wait_for("label", UNPAIRED_THERE, what=f"B's row after restarting {which}")
            self.screen_a.wait_for("push button", "Connect", what=f"A's row after restarting {which}")
            time.sleep(QUIET * load_factor())
            for screen in (self.screen_a, self.screen_b):
                self.assertEqual(screen.pairing_dialogs(), [], f"asked after restarting {which}")
            self.assertEqual([d.count() for d in dials], before, f"dials after restarting {which}")

        # "Connect" on B, whose pairing A ended, pairs them as the first time.
        self.screen_b.press(self.screen_b.wait_for("push button", "Connect"))
        dialog_b, inside_b, codes_b = self.screen_b.pairing_dialog()
        dialog_a, inside_a, codes_a = self.screen_a.pairing_dialog()
        self.assertEqual(codes_a, codes_b)
        self.pair_both(inside_a, inside_b)
        until(lambda: (trusted(self.home_a), trusted(self.home_b), unpaired(self.home_a), unpaired(self.home_b))
              == ([b_id], [self.a_id], {}, {}), 20, "each trusting the other again")

    def test_a_declined_question_pauses_requests_and_connect_still_pairs(self):
        self.desk_a, self.screen_a, self.home_a = self.side(1, "alpha")
        self.a = self.start(1, self.desk_a, self.screen_a, self.home_a)
        self.a_id = self.home_a_id()
        beta = self.host(2, "beta", require_pairing=True)

        # Beta's user asks to pair; alpha's user declines.
        beta.wait(peer_up(self.a_id), timeout=20, what="beta hears alpha")
        self.assertTrue(beta.call("qx_core_connect", peer_id=self.a_id)["result"])
        _, inside, _ = self.screen_a.pairing_dialog()
        self.screen_a.press(self.screen_a.button(inside, "Cancel"))
        beta.event("disconnected", peer_id=self.a_id, reason="pairing declined on the other device", timeout=20)

        # The window says that requests are paused, until when, and how to pair all the same.
        self.screen_a.wait_for("label", PAUSED, what="the paused-requests notice")
        self.assertTrue(any(n["name"].startswith("You declined one, so requests that come before ")
                            and "click “Connect” in its row" in n["name"] for n in self.screen_a.nodes()),
                        [n["name"] for n in self.screen_a.nodes() if n["role"] == "label"])
        # Beta asks again: turned away, nobody asked here; beta hears it was refused.
        self.assertTrue(beta.call("qx_core_connect", peer_id=self.a_id)["result"])
        beta.event("disconnected", peer_id=self.a_id, reason="refused by the other device", timeout=20)
        self.assertEqual(self.screen_a.pairing_dialogs(), [])

        # "Connect" in beta's row pairs at once.
        beta.drain()
        self.screen_a.press(self.screen_a.wait_for("push button", "Connect"))
        _, inside, codes = self.screen_a.pairing_dialog()
        on_beta = beta.event("pairing_requested", peer_id=self.a_id, timeout=20)
        self.assertEqual(codes, [on_beta["code"][:3] + " " + on_beta["code"][3:]])
        self.screen_a.press(self.screen_a.button(inside, "Pair"))
        self.assertTrue(beta.call("qx_core_accept_pairing", peer_id=self.a_id)["result"])
        self.screen_a.wait_for("push button", "Disconnect", what="paired and connected")


if __name__ == "__main__":
    unittest.main()
