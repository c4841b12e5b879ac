"""Where the program keeps its preferences (and with them which devices it trusts): the file
0600 in a 0700 folder whatever the umask, and so the device's key with every folder the program
makes for it; a looser file or folder made private at start with a line in the log; a file kept as a symbolic link (as dotfile managers keep them) read and
written through the link, which stays; a link that leads nowhere, in a loop or to a FIFO kept
aside without holding up the start."""
import contextlib
import glob
import json
import os
import stat
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest, ini_text
from mavrole_test.timing import until

FINGERPRINT = "c" * 64


@contextlib.contextmanager
def umask(mask):
    """The test's processes started meanwhile inherit the umask."""
    old = os.umask(mask)
    try:
        yield
    finally:
        os.umask(old)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def seed_text(own_id, peer_id):
    trusted = json.dumps([{"peer_id": peer_id, "fingerprint": FINGERPRINT}])
    return ("[General]\n"
            f"mavrole.device-id={own_id}\n"
            f"mavrole.settings={ini_text(json.dumps({'diagnostics': False, 'clipboard': False}))}\n"
            f"mavrole.trusted-peers={ini_text(trusted)}\n")


class PrivatePreferences(AppRigTest):
    hosts = 1

    def kept(self, home):
        return sorted(glob.glob(home.conf_path + ".damaged-*"))

    def settings_lines(self, app):
        return [line for line in app.log if line.startswith("mavrole.settings: ")]

    def test_first_start_under_any_umask_keeps_the_file_private(self):
        for mask in (0o000, 0o022):
            with self.subTest(umask=oct(mask)):
                home = self.home(f"umask-{mask:03o}")
                # The folders of the device's key are the program's to make, each of them.
                data = os.path.join(home.dir, "share", "data")
                home.extra_env["XDG_DATA_HOME"] = data
                identity = os.path.join(data, "mavrole", "identity.pem")
                with umask(mask):
                    app = self.app(1, home, APP, leak_check=False)
                stored = home.stored_when(lambda v: "mavrole.device-id" in v, timeout=60)
                self.assertIn("mavrole.device-id", stored)
                self.assertEqual(mode(home.conf_path), 0o600)
                self.assertEqual(mode(os.path.dirname(home.conf_path)), 0o700)
                until(lambda: os.path.exists(identity), 60, "the device's key")
                self.assertEqual(mode(identity), 0o600)
                for folder in ("share", "share/data", "share/data/mavrole"):
                    self.assertEqual(mode(os.path.join(home.dir, folder)), 0o700, folder)
                # Nothing of its own was open to begin with, so nothing is said.
                self.assertEqual(self.settings_lines(app), [])
                app.stop()

    def test_a_looser_file_and_folder_are_tightened_and_told(self):
        own_id = str(uuid.uuid4())
        home = self.home("loose", {"mavrole.device-id": own_id, "mavrole.settings": {"diagnostics": False}})
        folder = os.path.dirname(home.conf_path)
        os.chmod(folder, 0o755)
        os.chmod(home.conf_path, 0o644)
        # The folder of the device's key, as an earlier run under another umask left it.
        key_folder = os.path.dirname(home.identity_path)
        os.makedirs(key_folder, mode=0o755)
        os.chmod(key_folder, 0o755)
        app = self.app(1, home, APP, leak_check=False)
        lines = until(lambda: len(self.settings_lines(app)) >= 3 and self.settings_lines(app), 60,
                      "log lines about the permissions")
        self.assertEqual(mode(folder), 0o700)
        self.assertEqual(mode(key_folder), 0o700)
        self.assertEqual(mode(home.conf_path), 0o600)
        self.assertEqual(len([line for line in lines if folder + " " in line and "0755" in line]), 1, lines)
        self.assertEqual(len([line for line in lines if key_folder + " " in line and "0755" in line]), 1, lines)
        self.assertEqual(len([line for line in lines if home.conf_path + " " in line and "0644" in line]), 1,
                         lines)
        # The preferences themselves were read, not started afresh.
        self.assertEqual(home.stored()["mavrole.device-id"], own_id)
        self.assertEqual(self.kept(home), [])
        app.stop()
        self.assertEqual(len(self.settings_lines(app)), 3, self.settings_lines(app))

    def test_a_linked_file_is_read_and_written_through_the_link(self):
        own_id, peer_id = str(uuid.uuid4()), str(uuid.uuid4())
        home = self.home("linked")
        # As a dotfile manager keeps it: the file in a repository of its own, the
        # preferences' place a relative link to it.
        dotfiles = os.path.join(home.dir, "dotfiles", "mavrole")
        os.makedirs(dotfiles, mode=0o755)
        os.chmod(dotfiles, 0o755)
        target = os.path.join(dotfiles, "mavrole.conf")
        with open(target, "w") as f:
            f.write(seed_text(own_id, peer_id))
        os.chmod(target, 0o644)
        os.makedirs(os.path.dirname(home.conf_path), mode=0o700)
        os.symlink(os.path.relpath(target, os.path.dirname(home.conf_path)), home.conf_path)

        app = self.app(1, home)
        state = app.wait_state(lambda s: s["core_state"] == "running", timeout=60, what="running core")
        self.assertEqual(state["device_id"], own_id)
        self.assertEqual(state["trusted_peers"], {peer_id: FINGERPRINT})
        # A change goes to the file the link leads to; the link stays.
        app.command(cmd="settings", settings={"diagnostics": False, "clipboard": True})
        until(lambda: json.loads(home.stored().get("mavrole.settings", "{}")).get("clipboard"), 30,
              "the change in the linked file")
        self.assertTrue(os.path.islink(home.conf_path))
        with open(target) as f:
            self.assertIn("clipboard\\\":true", f.read())
        # The file it leads to holds trust: only its owner may read it. The folder it is in
        # is the repository's, not the program's, and is left as it was.
        self.assertEqual(mode(target), 0o600)
        self.assertEqual(mode(dotfiles), 0o755)
        self.assertEqual(len([line for line in app.log if line.startswith("mavrole.settings: ")
                              and "linked from" in line and "0644" in line]), 1, app.log[-20:])
        app.stop()

        # The next start reads the same id, pairing and change through the link.
        app = self.app(1, home)
        state = app.wait_state(lambda s: s["core_state"] == "running", timeout=60, what="running core")
        self.assertEqual(state["device_id"], own_id)
        self.assertEqual(state["trusted_peers"], {peer_id: FINGERPRINT})
        app.stop()
        self.assertTrue(os.path.islink(home.conf_path))
        self.assertEqual(self.kept(home), [])
        stored = home.stored()
        self.assertEqual(stored["mavrole.device-id"], own_id)
        self.assertTrue(json.loads(stored["mavrole.settings"])["clipboard"])

    def test_a_link_to_no_file_is_kept_aside_without_holding_up_the_start(self):
        def dangling(home, place):
            os.symlink(os.path.join(home.dir, "nowhere.conf"), place)

        def loop(home, place):
            os.symlink(os.path.basename(place), place)

        def fifo(home, place):
            pipe = os.path.join(home.dir, "pipe")
            os.mkfifo(pipe, 0o600)
            os.symlink(pipe, place)

        for name, make in (("dangling", dangling), ("loop", loop), ("fifo", fifo)):
            with self.subTest(name):
                home = self.home(name)
                os.makedirs(os.path.dirname(home.conf_path), mode=0o700)
                make(home, home.conf_path)
                link = os.readlink(home.conf_path)
                app = self.app(1, home)
                state = app.wait_state(lambda s: s["core_state"] == "running" and s["device_id"], timeout=60,
                                       what="running core with a device id")
                uuid.UUID(state["device_id"])
                # The link is kept aside as it was; the new preferences are a file of their own.
                kept = until(lambda: self.kept(home), 30, "the link kept aside")
                self.assertEqual(len(kept), 1)
                self.assertEqual(os.readlink(kept[0]), link)
                until(lambda: os.path.isfile(home.conf_path) and not os.path.islink(home.conf_path), 30,
                      "a file of its own")
                self.assertEqual(mode(home.conf_path), 0o600)
                if name == "fifo":
                    self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(home.dir, "pipe")).st_mode))
                app.stop()


if __name__ == "__main__":
    unittest.main()
