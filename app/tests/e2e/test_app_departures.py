"""A peer going away under input sharing, with the programs and desks of test_app_input (A
with a stand-in logind on its bus, B placed right of A):

- a button A held while B went away (B quit while A watched its edge, or while A drove B)
  and let go of meanwhile stops no crossing once B is back;
- B's X server ends while A drives B and types: A's keys land in A's own window within a
  second, as B's program tells A that the session ended before it goes;
- A goes to sleep while it holds a key and a button down on B: A holds logind's delay lock,
  lets go of it once B has been told, so B lets go of both before A is frozen; awake, A
  takes the lock again;
- A's network changes while A goes to sleep (an address added on its link): A and B do not
  connect again until A wakes, and then they do."""
import subprocess
import time
import unittest

from mavrole_test.timing import load_factor, until
from test_app_input import NO_REPEAT, InputPair

CLOSED_BY_PEER = "the other device closed the connection"


class Departures(InputPair):
    @staticmethod
    def lines(app, start):
        return [line for line in app.log if line.startswith(start)]

    def first_line(self, app, start, timeout, what):
        return until(lambda: next(iter(self.lines(app, start)), None), timeout, what)

    def test_a_button_let_go_while_b_was_away_stops_no_crossing(self):
        connected, gone = "mavrole.core: connected to beta", "mavrole.core: disconnected from beta"
        until(lambda: self.lines(self.a, connected), 45, "A's session with B")
        for why in ("A watching B's edge", "A driving B"):  # the first row ends with A driving B
            sessions, ends = len(self.lines(self.a, connected)), len(self.lines(self.a, gone))
            self.on_a.call("button", button=1, down=True)
            self.b.stop()
            until(lambda: len(self.lines(self.a, gone)) > ends, 30, f"A seeing B gone ({why})")
            self.on_a.call("button", button=1, down=False)
            self.b = self.start_b()
            until(lambda: len(self.lines(self.a, connected)) > sessions, 45, f"A's session with B again ({why})")
            # Without a button held, a push crosses as soon as the session is there.
            self.on_a.call("move", x=900, y=500)
            self.push_into_b(500, timeout=15)
        self.assert_clean_exit(self.a, self.b)

    def test_b_x_server_ending_sends_a_keys_home_at_once(self):
        self.on_a.call("repeat", delay=NO_REPEAT)
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)
        self.tap("a")  # typed on B
        # A's window has the focus when A's keys come back (A's own main window took it as
        # it opened).
        self.on_a.call("window")
        self.on_a.drain()
        ended_at = time.monotonic()
        self.desk_b.end_x_server()

        # A person typing on: each key goes to B until A hears that B went away, then to A.
        def typed_here():
            self.tap("a")
            return any(e["event"] == "key_press" for e in self.on_a.drain())
        # The bound is the behaviour. Stretched by the load (four times at most) it stays
        # below the session's time-out of 8 s, until which A's keys went to the dead desk.
        bound = 1.0 * load_factor()
        until(typed_here, bound, "A's keys in A's own window", every=0.02)
        self.assertLess(time.monotonic() - ended_at, bound)
        # B said goodbye: the session ended by B's close, not by B's silence.
        line = self.first_line(self.a, "mavrole.core: disconnected from beta", bound, "A seeing B gone")
        self.assertTrue(line.endswith(CLOSED_BY_PEER), line)
        until(lambda: self.b.proc.poll() is not None, 10, "B's program ending with its X server")
        self.b.read_to_end()
        self.assertEqual(self.b.sanitizer_reports(), [], self.b.log[-20:])
        self.assert_clean_exit(self.a)

    def test_a_going_to_sleep_lets_go_on_b_before_it_freezes(self):
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)
        sessions = len(self.lines(self.a, "mavrole.core: connected to beta"))
        self.key("k")
        self.on_a.call("button", button=1, down=True)
        until(lambda: "k" in self.held_on_b() and self.b_pointer_buttons(), 5, "k and the button held on B")
        self.logind_a.send("sleep", freeze=self.a.proc.pid)
        slept = self.logind_a.wait_event(lambda e: e["event"] == "slept", 15, "A asleep")
        try:
            # A is frozen: what B does now it was told before. B lets go of what A held
            # because A closed the session, not because A fell silent.
            line = self.first_line(self.b, "mavrole.core: disconnected from alpha", 15, "B seeing A gone")
            self.assertTrue(line.endswith(CLOSED_BY_PEER), line)
            until(lambda: self.held_on_b() == [] and not self.b_pointer_buttons(), 5, "nothing held on B")
            # logind waited for A's lock, which A let go of before logind's limit.
            self.assertEqual((slept["locks"], slept["waited_out"]), (1, False))
        finally:
            self.logind_a.send("wake")
        self.logind_a.wait_event(lambda e: e["event"] == "woke", 15, "A awake")
        # The lock taken at the start, and the one taken on waking.
        for _ in range(2):
            lock = self.logind_a.wait_event(lambda e: e["event"] == "inhibit", 15, "A's sleep lock")
            self.assertEqual((lock["what"], lock["mode"]), ("sleep", "delay"))
        self.on_a.call("button", button=1, down=False)
        self.key("k", False)
        until(lambda: len(self.lines(self.a, "mavrole.core: connected to beta")) > sessions, 45,
              "A's session with B again")
        self.assertEqual(self.held_on_b(), [])
        self.assert_clean_exit(self.a, self.b)

    def test_a_network_change_while_going_to_sleep_waits_for_the_wake(self):
        connected, gone = "mavrole.core: connected to beta", "mavrole.core: disconnected from beta"
        until(lambda: self.lines(self.a, connected), 45, "A's session with B")
        sessions, ends = len(self.lines(self.a, connected)), len(self.lines(self.a, gone))
        # The computer is not frozen: it goes on hearing of the network while logind waits.
        self.logind_a.send("sleep")
        self.logind_a.wait_event(lambda e: e["event"] == "slept", 15, "A asleep")
        until(lambda: len(self.lines(self.a, gone)) > ends, 15, "A's session ended by the sleep")
        # A's link takes another address, as a link does when Wi-Fi goes and the wire stays.
        # The change reaches A's core only as the wake: it told now, A's core would let B in
        # again (and announce itself) just before the freeze.
        held, told = "the network changed while going to sleep", "mavrole.core: discovery started again: network"
        start, told_before = len(self.a.log), len(self.lines(self.a, told))
        address = self.rig.address(1).rsplit(".", 1)[0] + ".201"
        subprocess.run(["ip", "-n", self.rig.namespace(1), "addr", "add", f"{address}/24", "dev", "eth0"],
                       check=True, capture_output=True)
        # Once the change has settled, the program holds it; passed on to the core, it would
        # end the core's sleep window, and a session with B would follow.
        until(lambda: any(held in line for line in self.a.log[start:])
              or len(self.lines(self.a, connected)) > sessions, 15, "A's program seeing the network change")
        self.assertEqual(len(self.lines(self.a, connected)), sessions,
                         f"A connected to B again while going to sleep: {self.a.log[start:]}")
        self.assertEqual(len(self.lines(self.a, told)), told_before, self.a.log[start:])
        self.logind_a.send("wake")
        self.logind_a.wait_event(lambda e: e["event"] == "woke", 15, "A awake")
        until(lambda: len(self.lines(self.a, connected)) > sessions, 45, "A's session with B again")
        self.assertEqual(len(self.lines(self.a, told)), told_before + 1, self.a.log[-10:])  # the wake's
        self.assert_clean_exit(self.a, self.b)


if __name__ == "__main__":
    unittest.main()
