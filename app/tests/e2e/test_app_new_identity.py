"""A computer that lost its identity file but kept its preferences (a reinstall that restored
~/.config, not ~/.local/share) starts with a new identity, and the desk it was paired with
refuses it. Both desks tell the truth. The computer with the new identity (beta) says in its
notice, in its row of the other desk (alpha), in its log and in its answer to "Connect" that
alpha no longer recognises it and that it is to be unpaired there and paired again, never
that alpha's user unpaired it; it says so again after a restart. Alpha's log names beta
wherever it speaks of it, as no event's raw text does, and its row shows beta online, at its
address."""
import os
import shutil
import tempfile
import unittest

from mavrole_test.app import APP, AppRigTest, debug_detail, with_host_name
from mavrole_test.desk import can_use_accessibility
from mavrole_test.timing import until
from test_app_pairing_ui import UNPAIRED_THERE, Screen

# Beta's row of alpha, its notice at start and its answer to "Connect" (after alpha's name).
ROW = "No longer recognises this computer: pair again"
NOTICE = ("This computer's identity is new: the devices paired with it no longer recognise it. "
          "Unpair this computer on each of them, then pair again.")
ANSWER = ("This computer's identity is new, so the other device no longer recognises it. "
          "Unpair this computer there, then click “Connect” to pair again.")


def told(app, line):
    return any(entry.startswith(line) for entry in list(app.log))


@unittest.skipUnless(can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")
class NewIdentity(AppRigTest):
    hosts = 2

    def start(self, index, home, desk):
        # Each computer has a name of its own, the device's default name. Leak checking at
        # exit is no part of what this test looks at.
        name = ("alpha", "beta")[index - 1]
        return self.app(index, home, with_host_name(self.programs, APP, name), leak_check=False, desk=desk)

    def assert_names(self, app, name, device_id):
        """Every line of the program's log that speaks of the device names it, "name (id)", and
        none is detail for debugging (an event's raw text among them)."""
        lines = [line for line in list(app.log) if line.startswith("mavrole.")]
        self.assertEqual([line for line in lines if device_id in line and f"{name} ({device_id})" not in line], [])
        self.assertEqual(debug_detail(lines), [])

    def test_a_computer_with_a_new_identity_is_told_what_to_do(self):
        self.programs = tempfile.mkdtemp(prefix="mavrole-identity-")
        self.addCleanup(shutil.rmtree, self.programs, True)
        (home_a, a_id), (home_b, b_id) = self.paired_homes()
        os.remove(home_b.identity_path)  # beta's preferences came back, its identity did not
        desk_a, desk_b = self.accessible_desk(1, "1280x800"), self.accessible_desk(2, "1280x800")
        screen_a, screen_b = Screen(desk_a), Screen(desk_b)
        a = self.start(1, home_a, desk_a)
        b = self.start(2, home_b, desk_b)

        # Beta: its notice (the one of its start, or the answer to alpha's refusal, which may
        # follow at once), its row of alpha once alpha refused it, and its log says why.
        screen_b.wait(lambda n, _: n["role"] == "label" and n["name"] in (NOTICE, f"alpha: {ANSWER}"),
                      what="beta's notice of its new identity")
        screen_b.wait_for("label", ROW, what="beta's row of alpha")
        line = (f"mavrole.core: alpha ({a_id}) no longer recognises this computer, whose identity is new: "
                "unpair this computer there and pair again")
        until(lambda: told(b, line), 20, "beta's log line on alpha's refusal")
        self.assertFalse(screen_b.showing("label", UNPAIRED_THERE))
        self.assertFalse(any("ended the pairing" in entry for entry in list(b.log)))

        # Alpha: its log tells of the refusal, naming beta.
        until(lambda: told(a, f"mavrole.core: beta ({b_id}) presented a different certificate"), 20,
              "alpha's log line on refusing beta")

        # "Connect" in beta's row asks alpha to pair; alpha still refuses: the answer says why.
        screen_b.press(screen_b.wait_for("push button", "Connect", what="Connect in beta's row of alpha"))
        screen_b.wait_for("label", f"alpha: {ANSWER}", what="beta's answer to Connect")
        screen_b.wait_for("label", ROW, what="beta's row of alpha after Connect")

        # Beta started again keeps saying so: its identity is no longer new, alpha's refusal is.
        b.stop()
        b = self.start(2, home_b, desk_b)
        screen_b.wait_for("label", ROW, what="beta's row of alpha after a restart")
        screen_b.press(screen_b.wait_for("push button", "Connect", what="Connect after a restart"))
        screen_b.wait_for("label", f"alpha: {ANSWER}", what="beta's answer to Connect after a restart")
        self.assert_names(b, "alpha", a_id)

        # Alpha's row shows beta as what it is: online, at its address.
        screen_a.wait_for("label", self.rig.address(2), what="alpha's row of beta online at its address")
        self.assert_names(a, "beta", b_id)


if __name__ == "__main__":
    unittest.main()
