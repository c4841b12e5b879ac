"""The mavrole program whose configuration folder is read-only (a read-only bind mount in
the program's own mount namespace, which binds root as well), from the start or from some
moment on: a change of the sharing switch is kept in force but cannot be saved, and the
main window and the log say so once, with the system's reason; once the folder is writable
again the next change is saved and the notice goes. A user who never opens the window hears
it from a desktop notification at start, and again when quitting loses changes. Pairings
made and ended while nothing could be saved hold after a restart once the folder is
writable again before quitting: each device's record says who ended a pairing."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import uuid

from clip_desk import STANDIN, NotificationStandIn
from mavrole_test.app import APP, AppRigTest
from mavrole_test.timing import until

TITLE = "Changes to the preferences cannot be saved"
LOST = "Changes to the preferences were not saved"
SHARING = "Keyboard and Mouse Sharing"


def in_program(app, *args):
    """Runs a command in the program's mount namespace (its own, made by `ip netns exec`)."""
    subprocess.run(["nsenter", "--target", str(app.proc.pid), "--mount", "--", *args], check=True,
                   capture_output=True)


def read_only_from_start(directory, program, folder):
    """A script in `directory` that runs the program in a mount namespace of its own where
    `folder` is read-only; every step execs, so the pid stays the program's."""
    path = os.path.join(directory, "run-read-only")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec unshare --mount sh -c 'mount --bind -o ro \"$1\" \"$1\" && exec \"$0\"' "
                f"'{program}' '{folder}'\n")
    os.chmod(path, 0o755)
    return path


class UnsavedPreferences(AppRigTest):
    hosts = 1

    def setUp(self):
        super().setUp()
        self.desk_ = self.accessible_desk(1, "1280x800")

    def items(self):
        try:
            return [it for it in self.desk_.accessible_items(timeout=15) if it["showing"]]
        except AssertionError:
            return []

    def item(self, role, name, timeout=90):
        return until(lambda: next((it for it in self.items() if it["role"] == role and it["name"] == name), None),
                     timeout, f"{role} '{name}'", every=0.3)

    def unsaved_lines(self, app):
        return [line for line in app.log if "preferences could not be written" in line]

    def sharing_stored(self, home):
        return json.loads(home.stored().get("mavrole.settings", "{}")).get("sharing", True)

    def test_read_only_folder_is_told_once_and_saving_resumes(self):
        home = self.home("readonly", seed={"mavrole.device-id": str(uuid.uuid4()),
                                           "mavrole.settings": {"diagnostics": False}})
        folder = os.path.dirname(home.conf_path)
        app = self.app(1, home, program=APP, desk=self.desk_, leak_check=False)
        sharing = self.item("check box", SHARING)
        self.assertTrue(sharing["checked"])
        before = home.stored()

        in_program(app, "mount", "--bind", "-o", "ro", folder, folder)
        self.desk_.act(sharing, "Toggle")
        # Told in the window, with the reason, and in the log.
        self.item("label", TITLE, timeout=60)
        details = [it["name"] for it in self.items() if "Read-only file system" in it["name"]]
        self.assertEqual(len(details), 1, [it["name"] for it in self.items() if it["role"] == "label"])
        self.assertIn(home.conf_path, details[0])
        line = until(lambda: self.unsaved_lines(app), 30, "log line about the unsaved preferences")[0]
        self.assertIn("Read-only file system", line)
        self.assertIn(home.conf_path, line)
        # The switch is paused all the same; the file is as it was.
        self.assertFalse(self.item("check box", SHARING + " Paused")["checked"])
        self.assertEqual(home.stored(), before)

        # A second change that fails: nothing more is said.
        self.desk_.act(self.item("check box", SHARING + " Paused"), "Toggle")
        self.assertTrue(self.item("check box", SHARING)["checked"])
        self.assertEqual(len([it for it in self.items() if it["name"] == TITLE]), 1)

        # Writable again: the next change is saved and the notice goes.
        in_program(app, "umount", folder)
        self.desk_.act(self.item("check box", SHARING), "Toggle")
        until(lambda: self.sharing_stored(home) is False, 30, "sharing saved as paused", every=0.2)
        until(lambda: not [it for it in self.items() if it["name"] == TITLE], 30, "notice taken back", every=0.3)
        # Told once in all: the second failure came before the write that succeeded.
        self.assertEqual(len(self.unsaved_lines(app)), 1, self.unsaved_lines(app))
        app.stop()
        self.assertEqual(app.sanitizer_reports(), [], app.log[-20:])

    def test_told_by_notifications_at_start_and_when_quitting_loses_changes(self):
        if not STANDIN:
            self.skipTest("needs MAVROLE_NOTIFICATION_STANDIN")
        standin = NotificationStandIn(self.desk_)
        self.addCleanup(standin.stop)
        home = self.home("readonly-start", seed={"mavrole.device-id": str(uuid.uuid4()),
                                                 "mavrole.settings": {"diagnostics": False}})
        before = home.stored()
        scripts = tempfile.mkdtemp(prefix="mavrole-readonly-")
        self.addCleanup(shutil.rmtree, scripts, True)
        program = read_only_from_start(scripts, APP, os.path.dirname(home.conf_path))
        app = self.app(1, home, program=program, desk=self.desk_, leak_check=False)

        # Told at start, before any change, with the reason.
        told = standin.next_posted(timeout=60)
        self.assertEqual(told["summary"], TITLE)
        self.assertIn("Read-only file system", told["body"])
        self.assertIn(home.conf_path, told["body"])
        # A change that cannot be saved says nothing more.
        self.desk_.act(self.item("check box", SHARING), "Toggle")
        self.item("check box", SHARING + " Paused")

        # Quitting loses the change: told once more, before the program has ended.
        self.desk_.press(self.item("push button", "Quit Mavrole"))
        self.assertEqual(app.proc.wait(timeout=60), 0)
        app.read_to_end()
        lost = standin.next_posted(timeout=10)
        self.assertEqual(lost["summary"], LOST)
        self.assertIn("Read-only file system", lost["body"])
        self.assertEqual(standin.unclaimed(), [], "told more than twice")
        self.assertEqual(home.stored(), before)
        self.assertEqual(app.sanitizer_reports(), [], app.log[-20:])


def connected(peer_id):
    return lambda s: s["sessions"].get(peer_id, {}).get("status") == "connected"


class UnsavedPairings(AppRigTest):
    """Two models with real cores; A's folder is read-only while its user pairs and unpairs,
    and writable again before A quits."""

    def start(self, index, home):
        app = self.app(index, home)
        app.wait_state(lambda s: s["core_state"] == "running", what="running core")
        return app

    def restarted_a(self):
        folder = os.path.dirname(self.home_a.conf_path)
        in_program(self.a, "umount", folder)
        self.a.stop()
        self.a = self.start(1, self.home_a)
        return self.a.state

    def test_pairing_and_unpairing_unsaved_until_quitting_hold_after_a_restart(self):
        self.home_a = self.home("alpha", {"mavrole.device-id": str(uuid.uuid4())})
        home_b = self.home("beta", {"mavrole.device-id": str(uuid.uuid4())})
        self.a, b = self.start(1, self.home_a), self.start(2, home_b)
        a_id, b_id = self.a.state["device_id"], b.state["device_id"]
        self.a.wait_state(lambda s: b_id in s["peers"], what="B discovered")
        folder = os.path.dirname(self.home_a.conf_path)

        # Paired while A cannot save: A's trust of B is in force, not on disk.
        in_program(self.a, "mount", "--bind", "-o", "ro", folder, folder)
        self.a.command(cmd="connect", peer_id=b_id)
        self.a.wait_question("pair-" + b_id)
        b.wait_question("pair-" + a_id)
        self.a.command(cmd="answer", accept=True)
        b.command(cmd="answer", accept=True)
        self.a.wait_state(lambda s: b_id in s["trusted_peers"] and connected(b_id)(s), what="paired")
        self.assertNotIn("mavrole.trusted-peers", self.home_a.stored())
        # Writable again, then A quits: the pairing was saved at the end, and holds.
        first = self.restarted_a()
        self.assertEqual((list(first["trusted_peers"]), first["unpaired_peers"]), ([b_id], {}))
        self.a.wait_state(connected(b_id), timeout=30, what="reconnected after the restart")
        b.wait_state(connected(a_id), timeout=30, what="reconnected after the restart")
        self.assertEqual(b.state["unpaired_peers"], {})

        # A's user unpairs B while A cannot save: B's record says A ended it, A's that its
        # own user did.
        in_program(self.a, "mount", "--bind", "-o", "ro", folder, folder)
        self.a.command(cmd="unpair", peer_id=b_id)
        b.wait_state(lambda s: s["unpaired_peers"] == {a_id: True}, what="B told that A ended the pairing")
        self.a.wait_state(lambda s: s["unpaired_peers"] == {b_id: False} and not s["trusted_peers"],
                          what="A's own unpair")
        first = self.restarted_a()
        self.assertEqual((first["trusted_peers"], first["unpaired_peers"]), ({}, {b_id: False}))
        for p in (self.a, b):
            self.assertEqual(p.sanitizer_reports(), [])


if __name__ == "__main__":
    unittest.main()
