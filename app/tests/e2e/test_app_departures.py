"""A peer going away under input sharing, with the programs and desks of test_app_input (A
with a stand-in logind on its bus, B placed right of A):

- a button A held while B went away (B quit while A watched its edge, or while A drove B)
  and let go of meanwhile stops no crossing once B is back."""
import unittest

from mavrole_test.timing import until
from test_app_input import InputPair


class Departures(InputPair):
    @staticmethod
    def lines(app, start):
        return [line for line in app.log if line.startswith(start)]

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


if __name__ == "__main__":
    unittest.main()
