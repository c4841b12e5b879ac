"""The mavrole program whose configuration folder turns read-only under it (a read-only bind
mount in the program's own mount namespace, which binds root as well): a change of the
sharing switch is kept in force but cannot be saved, and the main window and the log say
so once, with the system's reason; once the folder is writable again the next change is
saved and the notice goes."""
import json
import os
import subprocess
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.timing import until

TITLE = "Changes to the preferences cannot be saved"
SHARING = "Keyboard and Mouse Sharing"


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

    def in_program(self, app, *args):
        """Runs a command in the program's mount namespace (its own, made by `ip netns exec`)."""
        subprocess.run(["nsenter", "--target", str(app.proc.pid), "--mount", "--", *args], check=True,
                       capture_output=True)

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

        self.in_program(app, "mount", "--bind", "-o", "ro", folder, folder)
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
        self.in_program(app, "umount", folder)
        self.desk_.act(self.item("check box", SHARING), "Toggle")
        until(lambda: self.sharing_stored(home) is False, 30, "sharing saved as paused", every=0.2)
        until(lambda: not [it for it in self.items() if it["name"] == TITLE], 30, "notice taken back", every=0.3)
        # Told once in all: the second failure came before the write that succeeded.
        self.assertEqual(len(self.unsaved_lines(app)), 1, self.unsaved_lines(app))
        app.stop()
        self.assertEqual(app.sanitizer_reports(), [], app.log[-20:])


if __name__ == "__main__":
    unittest.main()
