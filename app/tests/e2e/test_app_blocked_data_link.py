"""Two paired desks behind a firewall that lets in only UDP 42420 and 42421 (and what answers
the computer's own traffic): they find each other, connect and share the keyboard, but the
second connection, which carries the clipboard and files to a port each start chooses, never
comes up. Both windows say so and what to check, and each log says it once for the whole
stretch, not at every retry; once the firewall is lifted the link comes up, the notices go
and each log says once that the clipboard and files get through again."""
import os
import shutil
import subprocess
import tempfile
import unittest

from mavrole_test.app import APP, AppRigTest, with_host_name
from mavrole_test.desk import can_use_accessibility
from mavrole_test.timing import until
from mavrole_test.tools import needs
from test_app_pairing_ui import Screen

DETAIL = ("Could not set up the connection for the clipboard and files. Check that a firewall on either "
          "computer lets UDP through between the two: see “Connected, but the clipboard and files do not "
          "arrive” in the README.")


def blocked_title(name):
    return f"The clipboard and files cannot reach {name}"


# Each line says its level, and the core's part is logged at the debug level too: every
# failed dial of the data link shows there.
LOG_ENV = {"QT_LOGGING_RULES": "mavrole.core.debug=true", "QT_MESSAGE_PATTERN": "%{type} %{category}: %{message}"}
FAILED_DIAL = "debug mavrole.core: data link failed"


def lines(app, start):
    return [line for line in list(app.log) if line.startswith(start)]


def failed_dials(apps):
    return sum(len(lines(app, FAILED_DIAL)) for app in apps)


@unittest.skipUnless(can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")
class BlockedDataLink(AppRigTest):
    hosts = 2

    def setUp(self):
        if not shutil.which("nft"):
            self.skipTest(needs("nft"))
        super().setUp()

    def nft(self, index, *rule):
        subprocess.run(self.rig.command(index, ["nft", *rule]), check=True, capture_output=True)

    def wall(self, index, tracking):
        """Host `index` lets in only UDP 42420 and 42421 and (`tracking`) the answers to what
        it sent; the rest is dropped."""
        self.nft(index, "add", "table", "inet", "wall")
        self.nft(index, "add", "chain", "inet", "wall", "in", "{ type filter hook input priority 0 ; }")
        self.nft(index, "add", "rule", "inet", "wall", "in", "iif", "lo", "accept")
        if tracking:
            self.nft(index, "add", "rule", "inet", "wall", "in", "ct", "state", "established,related", "accept")
        self.nft(index, "add", "rule", "inet", "wall", "in", "udp", "dport", "{ 42420, 42421 }", "accept")
        self.nft(index, "add", "rule", "inet", "wall", "in", "drop")
        self.addCleanup(self.lift, index)

    def lift(self, index):
        subprocess.run(self.rig.command(index, ["nft", "delete", "table", "inet", "wall"]), capture_output=True)

    def test_a_stateless_firewall(self):
        self.both_desks_say_what_to_check_once_and_that_it_works_again(tracking=False)

    def test_a_firewall_that_tracks_connections(self):
        self.both_desks_say_what_to_check_once_and_that_it_works_again(tracking=True)

    def both_desks_say_what_to_check_once_and_that_it_works_again(self, tracking):
        programs = tempfile.mkdtemp(prefix="mavrole-blocked-")
        self.addCleanup(shutil.rmtree, programs, True)
        (home_a, a_id), (home_b, b_id) = self.paired_homes()
        home_a.extra_env, home_b.extra_env = dict(LOG_ENV), dict(LOG_ENV)
        for index in (1, 2):
            self.wall(index, tracking)
        desks = [self.accessible_desk(index, "1280x800") for index in (1, 2)]
        screens = [Screen(desk) for desk in desks]
        apps = [self.app(index, home, with_host_name(programs, APP, name), leak_check=False, desk=desk)
                for index, home, name, desk in ((1, home_a, "alpha", desks[0]), (2, home_b, "beta", desks[1]))]
        others = (("beta", b_id), ("alpha", a_id))

        # Connected through the firewall: each row shows the other as connected, and each
        # window says that the clipboard and files cannot reach it, and what to check.
        for screen, (name, _) in zip(screens, others):
            screen.wait_for("push button", "Disconnect", what=f"the session with {name}")
            screen.wait_for("label", blocked_title(name), timeout=60, what=f"the notice about {name}")
            screen.wait_for("label", DETAIL, what="what to check")

        # The dialling side keeps trying: two more dials fail after the notices, and neither
        # log says anything new above the debug level.
        before = failed_dials(apps)
        until(lambda: failed_dials(apps) >= before + 2, 45, "two more failed dials of the data link")
        for app, (name, device_id) in zip(apps, others):
            told = lines(app, f"warning mavrole.core: the clipboard and files cannot reach {name} ({device_id})")
            self.assertEqual(len(told), 1, list(app.log))
            self.assertIn("firewall", told[0])
            self.assertIn("Connected, but the clipboard and files do not arrive", told[0])
            self.assertEqual([line for line in list(app.log)
                              if " mavrole.core: data link failed" in line and not line.startswith("debug ")], [])

        # The firewall goes: the link comes up at the next invitation, the notices go, and
        # each log says so once.
        for index in (1, 2):
            self.lift(index)
        for app, screen, (name, device_id) in zip(apps, screens, others):
            again = f"info mavrole.core: the clipboard and files reach {name} ({device_id}) again"
            until(lambda: lines(app, again), 30, f"the line that {name} is reached again")
            screen.wait_gone("label", blocked_title(name))
            self.assertEqual(len(lines(app, again)), 1)
            self.assertEqual(len(lines(app, "warning mavrole.core: the clipboard and files cannot reach")), 1)


if __name__ == "__main__":
    unittest.main()
