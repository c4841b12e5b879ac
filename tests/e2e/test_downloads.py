"""Whole-file downloads between two real cores: the receiver lands the owner's offered files
in its download folder, each core in its own namespace."""
import base64
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from files_pair import FilesPair
from mavrole_test.core_host import sha256, write
from mavrole_test.timing import until

MIB = 1 << 20


def file_url(path):
    # Every byte outside the unreserved set percent-encoded, upper-case hex.
    return "file://" + urllib.parse.quote(path, safe="/:")


def tree_of(root):
    """Relative path -> None for a folder, the SHA-256 for a file; links are not expected."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(folder, d), root)] = None
        for f in files:
            out[os.path.relpath(os.path.join(folder, f), root)] = sha256(os.path.join(folder, f))
    return out


def partials(root):
    return [os.path.join(folder, f) for folder, _, files in os.walk(root) for f in files if f.endswith(".partial")]


class Downloads(FilesPair):
    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="mavrole-offered-")
        big = os.path.join(cls.files, "big")
        with open(os.path.join(cls.files, "huge.bin"), "wb") as f:
            for _ in range(25):
                f.write(os.urandom(8 * MIB))
        os.makedirs(big)
        os.link(os.path.join(cls.files, "huge.bin"), os.path.join(big, "huge.bin"))
        write(os.path.join(big, "empty.dat"), b"")
        write(os.path.join(big, "mid.bin"), os.urandom(3 * MIB + 17))
        write(os.path.join(big, "sub", "empty"), b"")
        write(os.path.join(big, "sub", "deeper", "small file.txt"), "klein & fein".encode())
        os.makedirs(os.path.join(big, "sub", "hollow"))
        write(os.path.join(cls.files, "readme.md"), b"# top-level file\n")
        small = os.path.join(cls.files, "small")
        write(os.path.join(small, "docs", "a.txt"), b"first")
        write(os.path.join(small, "report.txt"), b"the report")
        write(os.path.join(small, ".hidden"), b"dot file")
        write(os.path.join(small, "archive.tar.gz"), os.urandom(1000))
        hollow = os.path.join(cls.files, "hollow")
        write(os.path.join(hollow, "e"), b"")
        write(os.path.join(hollow, "sub", "e"), b"")
        os.makedirs(os.path.join(hollow, "void"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.files, ignore_errors=True)

    def src(self, *names):
        return [os.path.join(self.files, n) for n in names]

    def offered(self, timeout=30):
        return self.b.event("files_offered", peer_id=self.a.device_id, timeout=timeout)

    def accept(self, transfer):
        self.assertTrue(self.b.call("qx_core_accept_files", transfer=transfer)["result"])
        self.b.event("files_receiving", peer_id=self.a.device_id, transfer=transfer)

    def received(self, transfer, timeout=30):
        return self.b.event("files_received", peer_id=self.a.device_id, transfer=transfer, timeout=timeout)["paths"]

    def test_mixed_tree_lands_identical(self):
        self.pair(on_demand_files=False, max_auto_receive_bytes=0)
        a, b = self.a, self.b
        sources = self.src("big", "readme.md")
        self.offer(sources, ("text/plain", b"caption"))
        offer = self.offered()
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(sources[0]) for f in fs)
        total += os.path.getsize(sources[1])
        self.assertEqual((offer["count"], offer["total_size"], offer["name"], offer["items"]), (6, total, "big", 2))
        transfer = offer["transfer"]
        # Nothing moves before the user accepts: a window for what should not come, after
        # the offer showed both cores live (a slow machine only lets this pass).
        time.sleep(1)
        self.assertFalse([e for e in b.drain() if e.get("event") in ("files_receiving", "files_progress")])
        self.assertEqual(os.listdir(self.b_downloads), [])

        started = time.monotonic()
        self.accept(transfer)
        progress = []

        def until_received(e):
            if e.get("event") == "files_progress" and e.get("transfer") == transfer:
                progress.append(e["received"])
            return e.get("event") == "files_received" and e.get("transfer") == transfer

        paths = b.wait(until_received, timeout=300, what="files_received")["paths"]
        elapsed = time.monotonic() - started
        landed = [os.path.join(self.b_downloads, n) for n in ("big", "readme.md")]
        self.assertEqual(paths, landed)

        clip = b.event("clipboard", peer_id=a.device_id, transfer=transfer)
        formats = [(f["mime"], base64.b64decode(f["data"])) for f in clip["formats"]]
        self.assertEqual(formats, [("text/uri-list", "\r\n".join(map(file_url, landed)).encode()),
                                   ("text/plain", b"caption")])
        a.event("files_send_ended", peer_id=b.device_id, transfer=transfer, reason="done", timeout=30)
        a.event("files_sending", peer_id=b.device_id, transfer=transfer, sent=total, total=total)

        self.assertEqual(tree_of(landed[0]), tree_of(sources[0]))
        self.assertEqual(sha256(landed[1]), sha256(sources[1]))
        self.assertEqual(partials(self.b_downloads), [])

        # Progress rises to the total, at most every 250 ms plus once per completed file.
        self.assertEqual(progress, sorted(progress))
        self.assertEqual(progress[-1], total)
        self.assertLessEqual(len(progress), elapsed / 0.25 + 4 + 2)

    def test_small_offers_land_unasked_and_same_names_are_numbered(self):
        self.pair(on_demand_files=False, max_auto_receive_bytes=MIB)
        names = ["docs", "report.txt", ".hidden", "archive.tar.gz"]
        sources = [os.path.join(self.files, "small", n) for n in names]
        for suffixes in (names, ["docs (1)", "report (1).txt", ".hidden (1)", "archive.tar (1).gz"]):
            self.offer(sources)
            receiving = self.b.event("files_receiving", peer_id=self.a.device_id)
            paths = self.received(receiving["transfer"])
            self.assertEqual(paths, [os.path.join(self.b_downloads, n) for n in suffixes])
            for source, landed in zip(sources, paths):
                self.assertEqual(tree_of(landed) if os.path.isdir(source) else sha256(landed),
                                 tree_of(source) if os.path.isdir(source) else sha256(source))
        # An offer without a single byte still lands whole.
        self.offer(self.src("hollow"))
        receiving = self.b.event("files_receiving", peer_id=self.a.device_id)
        self.assertEqual((receiving["count"], receiving["total_size"]), (2, 0))
        paths = self.received(receiving["transfer"])
        self.assertEqual(paths, [os.path.join(self.b_downloads, "hollow")])
        self.assertEqual(tree_of(paths[0]), tree_of(self.src("hollow")[0]))
        self.assertFalse([e for e in self.b.drain() if e.get("event") == "files_offered"])

        # Over the limit the receiver asks first.
        self.offer(self.src("big/mid.bin"))
        self.assertEqual(self.offered()["total_size"], 3 * MIB + 17)

    def test_cancel_midway_from_either_side(self):
        self.pair(on_demand_files=False, max_auto_receive_bytes=0)
        a, b = self.a, self.b
        size = os.path.getsize(self.src("huge.bin")[0])
        for side in ("receiver", "owner"):
            with self.subTest(side):
                self.offer(self.src("huge.bin"))
                transfer = self.offered()["transfer"]
                self.accept(transfer)
                if side == "receiver":
                    b.wait(lambda e: e.get("event") == "files_progress" and e["transfer"] == transfer
                           and 0 < e["received"] < size,
                           timeout=60, what="progress")
                    self.assertTrue(b.call("qx_core_cancel_files", transfer=transfer)["result"])
                else:
                    # The owner names the upload by the offer's transfer number.
                    a.wait(lambda e: e.get("event") == "files_sending" and e["transfer"] == transfer
                           and 0 < e["sent"] < size, timeout=60, what="progress")
                    self.assertTrue(a.call("qx_core_cancel_files", transfer=transfer)["result"])
                b.event("files_failed", peer_id=a.device_id, transfer=transfer, reason="cancelled", timeout=15)
                a.event("files_send_ended", peer_id=b.device_id, transfer=transfer, reason="cancelled", timeout=15)
                # The failure is told first; the folders it made go after it, on a worker.
                until(lambda: not os.listdir(self.b_downloads), 10, "the download folder emptied")
                self.assertEqual(partials(self.b_downloads), [])
                self.assertFalse([e for e in b.drain() if e.get("event") == "files_received"])

    def test_full_disk_fails_and_leaves_nothing(self):
        folder = self.scratch("small-disk")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", folder], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", folder])
        self.pair(b_downloads=folder, on_demand_files=False, max_auto_receive_bytes=0)
        self.offer(self.src("huge.bin"))
        transfer = self.offered()["transfer"]
        self.accept(transfer)
        failed = self.b.event("files_failed", peer_id=self.a.device_id, transfer=transfer, timeout=60)
        self.assertEqual(failed["reason"], "No space left on device")
        self.a.event("files_send_ended", peer_id=self.b.device_id, transfer=transfer, reason=failed["reason"],
                     timeout=15)
        # The failure is told first; what was written goes after it.
        def emptied():
            fs = os.statvfs(folder)
            return not os.listdir(folder) and fs.f_bfree == fs.f_blocks
        until(emptied, 10, "the download folder emptied and its space given back")
        self.assertEqual(os.listdir(folder), [])
        fs = os.statvfs(folder)
        self.assertEqual(fs.f_bfree, fs.f_blocks, "the partial file's space is given back")


if __name__ == "__main__":
    unittest.main()
