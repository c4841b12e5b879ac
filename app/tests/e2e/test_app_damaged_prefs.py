"""The mavrole program started on damaged preferences: the damaged file is kept beside the
new one, what still reads stays in force, the main window tells the user once, and the next
start finds a whole file and says nothing."""
import glob
import json
import os
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest, ini_text
from test_app_input import until

FP_A, FP_B = "a" * 64, "b" * 64


class DamagedPreferences(AppRigTest):
    hosts = 1

    def setUp(self):
        super().setUp()
        self.desk_a = self.accessible_desk(1)

    def kept(self, home):
        return sorted(glob.glob(home.conf_path + ".damaged-*"))

    def start(self, home):
        return self.app(1, home, program=APP, desk=self.desk_a, leak_check=False)

    def notice_titles(self):
        """The titles of the main window's banners that speak of the preferences."""
        try:
            items = self.desk_a.accessible_items(timeout=15)
        except AssertionError:
            return []
        return [it["name"] for it in items
                if it["name"] and ("preferences could not be read" in it["name"] or "偏好设置无法读取" in it["name"])]

    def main_window(self):
        try:
            return any(it["role"] == "frame" for it in self.desk_a.accessible_items(timeout=15))
        except AssertionError:
            return False

    def stop(self, app):
        app.stop()
        self.assertEqual(app.sanitizer_reports(), [], app.log[-20:])

    def test_truncated_trusted_peers_keep_what_reads_and_are_told_once(self):
        own_id = str(uuid.uuid4())
        home = self.home("alpha")
        os.makedirs(os.path.dirname(home.conf_path))
        trusted = json.dumps([{"peer_id": "peer-a", "fingerprint": FP_A}, {"peer_id": "peer-b", "fingerprint": FP_B}])
        whole = ("[General]\n"
                 f"mavrole.device-id={own_id}\n"
                 f"mavrole.settings={ini_text(json.dumps({'diagnostics': False, 'clipboard': True}))}\n"
                 f"mavrole.trusted-peers={ini_text(trusted)}\n")
        cut = whole[:whole.index(FP_B) + 12]
        with open(home.conf_path, "w") as f:
            f.write(cut)

        app = self.start(home)
        # The damaged file is kept beside, byte for byte, before anything is written over it.
        kept = until(lambda: self.kept(home), 60, "damaged file kept beside")
        self.assertEqual(len(kept), 1)
        with open(kept[0]) as f:
            self.assertEqual(f.read(), cut)
        # The first paired device, the device id and the settings stay; the file reads whole.
        stored = home.stored_when(lambda v: v.get("mavrole.trusted-peers", "").endswith("]"), timeout=30)
        self.assertEqual([t["peer_id"] for t in json.loads(stored["mavrole.trusted-peers"])], ["peer-a"])
        self.assertEqual(stored.get("mavrole.device-id"), own_id)
        self.assertTrue(json.loads(stored["mavrole.settings"])["clipboard"])
        # The main window opens and says it, once.
        titles = until(self.notice_titles, 90, "banner about the preferences", every=1)
        self.assertEqual(len(titles), 1, titles)
        self.stop(app)

        # The next start finds a whole file: nothing kept, nothing said.
        app = self.start(home)
        until(self.main_window, 90, "main window of the second start", every=1)
        self.assertEqual(self.notice_titles(), [])
        self.assertEqual(self.kept(home), kept)
        self.stop(app)

    def test_garbage_starts_anew_and_keeps_the_garbage(self):
        home = self.home("beta")
        os.makedirs(os.path.dirname(home.conf_path))
        garbage = bytes((i * 7919) % 251 for i in range(4096))
        with open(home.conf_path, "wb") as f:
            f.write(garbage)
        app = self.start(home)
        kept = until(lambda: self.kept(home), 60, "damaged file kept beside")
        with open(kept[0], "rb") as f:
            self.assertEqual(f.read(), garbage)
        stored = home.stored_when(lambda v: "mavrole.device-id" in v, timeout=30)
        self.assertEqual(str(uuid.UUID(stored["mavrole.device-id"])), stored["mavrole.device-id"])
        # Nothing of the garbage came back into the new file.
        self.assertTrue(all(k.startswith("mavrole.") or k == "AppleLanguages" for k in stored), stored)
        until(self.notice_titles, 90, "banner about the preferences", every=1)
        self.stop(app)


if __name__ == "__main__":
    unittest.main()
