"""Two cores whose link drops a tenth of all packets each way: the session holds, and input,
a clipboard and a file tree all arrive whole."""
import base64
import os
import shutil
import tempfile
import time
import unittest

from files_pair import FilesPair
from mavrole_test.core_host import write
from test_downloads import tree_of

LOSS = 10


def keys(count):
    """`count` key presses, each a key-down and a key-up, with modifiers on some of them."""
    out = []
    for i in range(count):
        code, modifiers = 0x04 + i % 26, (0x0002 if i % 3 == 0 else 0)
        out += [{"kind": 5, "code": code, "modifiers": modifiers}, {"kind": 6, "code": code, "modifiers": modifiers}]
    return out


@unittest.skipUnless(shutil.which("nft"), "needs nft (package nftables)")
class LossyLink(FilesPair):
    hosts = 2

    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="mavrole-lossy-")
        tree = os.path.join(cls.files, "tree")
        write(os.path.join(tree, "big.bin"), os.urandom(6 * (1 << 20) + 333))
        write(os.path.join(tree, "mid.bin"), os.urandom(300_001))
        write(os.path.join(tree, "notes", "a.txt"), "ä".encode() * 100)
        write(os.path.join(tree, "notes", "deeper", "b.txt"), b"b")
        write(os.path.join(tree, "notes", "empty"), b"")
        os.makedirs(os.path.join(tree, "void"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.files, ignore_errors=True)

    def setUp(self):
        super().setUp()
        # Every packet either host sends, discovery included, is dropped with this chance.
        for index in (1, 2):
            self.rig.lose(index, LOSS)
        self.pair(on_demand_files=False, max_auto_receive_bytes=0)

    def type_keys(self, records):
        for r in records:
            self.assertTrue(self.a.call("qx_core_send_input", event=r)["result"])

    def arrived_keys(self, records, timeout=30):
        """The key records beta's host received, once as many as were typed have come."""
        got = []

        def take(item):
            if "input" in item and item["input"]["kind"] in (5, 6):
                got.append(item["input"])
            return len(got) == len(records)

        self.b.wait(take, timeout, what=f"{len(records)} key records")
        return got

    def test_session_input_clipboard_and_files_survive_loss(self):
        a, b = self.a, self.b
        started = time.monotonic()

        # Key records arrive whole and in order, sequence numbers without a gap.
        typed = keys(100)
        self.type_keys(typed)
        got = self.arrived_keys(typed)
        self.assertEqual([(r["kind"], r["code"], r["modifiers"]) for r in got],
                         [(r["kind"], r["code"], r["modifiers"]) for r in typed])
        self.assertEqual([r["sequence"] for r in got], list(range(got[0]["sequence"], got[0]["sequence"] + len(got))))

        # A clipboard of several chunks arrives byte-identical.
        clip = [("text/plain;charset=utf-8", "verlustreich ✓".encode()), ("application/octet-stream",
                                                                          os.urandom(3 * (1 << 20) + 7))]
        self.set_clipboard(clip)
        e = b.event("clipboard", peer_id=a.device_id, timeout=60)
        self.assertEqual([(f["mime"], base64.b64decode(f["data"])) for f in e["formats"]], clip)

        # A file tree arrives byte-identical, with keys typed while it flows.
        source = os.path.join(self.files, "tree")
        self.offer([source])
        transfer = b.event("files_offered", peer_id=a.device_id, timeout=30)["transfer"]
        self.assertTrue(b.call("qx_core_accept_files", transfer=transfer)["result"])
        during = keys(20)
        self.type_keys(during)
        got = self.arrived_keys(during)
        self.assertEqual([(r["kind"], r["code"]) for r in got], [(r["kind"], r["code"]) for r in during])
        paths = b.event("files_received", peer_id=a.device_id, transfer=transfer, timeout=90)["paths"]
        self.assertEqual(paths, [os.path.join(self.b_downloads, "tree")])
        self.assertEqual(tree_of(paths[0]), tree_of(source))

        # The session held all along.
        for host in (a, b):
            ended = [e for e in host.drain() if e.get("event") in ("disconnected", "connected")]
            self.assertEqual(ended, [], host.name)
        # And the link really lost packets both ways (a batch sent with segmentation
        # offload counts as one packet here and is lost as a whole).
        self.assertGreater(min(self.rig.dropped(1), self.rig.dropped(2)), 10)
        print(f"\nlossy link: {time.monotonic() - started:.1f} s from the first key to the files", flush=True)


if __name__ == "__main__":
    unittest.main()
