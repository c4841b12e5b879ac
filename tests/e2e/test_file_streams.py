"""Remote-file streams between two real cores: the reader reads the owner's offered files
through leases, each core in its own namespace."""
import base64
import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from files_pair import FilesPair
from mavrole_test.core_host import sha256, write

PIECE = 262_144
MANIFEST_MIME = "application/x-mavrole-files"
CONTROL_PORT, DISCOVERY_PORT = 42421, 42420


def expected_entries(paths):
    """The manifest entries an offer of `paths` must have: depth-first pre-order, children
    in byte order, links left out; also the local path of each entry."""
    entries, sources = [], []

    def walk(local, relative):
        st = os.lstat(local)
        if stat.S_ISDIR(st.st_mode):
            entries.append({"path": relative, "size": 0, "dir": True})
            sources.append(local)
            for name in sorted(os.listdir(local), key=os.fsencode):
                walk(os.path.join(local, name), relative + "/" + name)
        elif stat.S_ISREG(st.st_mode):
            entries.append({"path": relative, "size": st.st_size})
            sources.append(local)

    for p in paths:
        walk(p, os.path.basename(p))
    return entries, sources


class StreamsBase(FilesPair):
    def setUp(self):
        super().setUp()
        self.pair(on_demand_files=True)

    def available(self, timeout=20):
        return self.b.event("files_available", timeout=timeout, peer_id=self.a.device_id)["manifest"]

    def open(self, transfer, timeout=30):
        answer = self.b.call("qx_core_open_remote_files", peer_id=self.a.device_id, transfer=transfer,
                             timeout=timeout)
        return answer.get("lease") if answer["result"] else None

    def read(self, lease, entry, offset, capacity=PIECE, out=None, timeout=30):
        args = dict(lease=lease, entry=entry, offset=offset, capacity=capacity)
        if out:
            args["out"] = out
        return self.b.call("qx_file_lease_read", timeout=timeout, **args)["result"]

    def read_to_end(self, lease, entry, out, offset=0):
        while True:
            n = self.read(lease, entry, offset, out=out)
            self.assertNotEqual(n, -1, f"read of entry {entry} at {offset} failed")
            self.assertLessEqual(n, PIECE)
            if n == 0:
                return offset
            offset += n


class Streams(StreamsBase):
    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="mavrole-offered-")
        tree = os.path.join(cls.files, "tree")
        # Byte order puts "B.txt" before "a.bin"; a link must be skipped.
        write(os.path.join(tree, "a.bin"), os.urandom(3 * PIECE + 1234))
        write(os.path.join(tree, "B.txt"), b"upper case sorts first")
        write(os.path.join(tree, "empty"), b"")
        write(os.path.join(tree, "sub dir", "grüße.txt"), "grüße".encode() * 1000)
        write(os.path.join(tree, "sub dir", "nested", "deep.dat"), os.urandom(PIECE))
        os.makedirs(os.path.join(tree, "sub dir", "void"))
        os.symlink("a.bin", os.path.join(tree, "link"))
        write(os.path.join(cls.files, "note 100%.txt"), b"a separate top-level item")
        cls.paths = [tree, os.path.join(cls.files, "note 100%.txt")]
        write(os.path.join(cls.files, "big.bin"), os.urandom(4 * PIECE))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.files, ignore_errors=True)

    def test_tree_is_read_whole_through_one_lease(self):
        a, b = self.a, self.b
        self.offer(self.paths)
        manifest = self.available()
        entries, sources = expected_entries(self.paths)
        self.assertEqual(manifest["entries"], entries)
        self.assertEqual(manifest["total_size"], sum(e["size"] for e in entries))
        transfer = manifest["transfer"]

        lease = self.open(transfer)
        self.assertIsNotNone(lease)
        sending = a.event("files_sending", peer_id=b.device_id, sent=0)
        self.assertEqual((sending["total"], sending["count"], sending["items"], sending["name"]),
                         (manifest["total_size"], 6, 2, "tree"))
        receiving = b.event("files_receiving", peer_id=a.device_id)
        self.assertEqual((receiving["total_size"], receiving["count"]), (manifest["total_size"], 6))

        out = self.scratch("read")
        big = next(i for i, e in enumerate(entries) if e["path"] == "tree/a.bin")
        # A larger buffer still gets one piece at most; bad reads fail without ending the lease.
        self.assertEqual(self.read(lease, big, 0, capacity=4 * PIECE), PIECE)
        folder = next(i for i, e in enumerate(entries) if e.get("dir"))
        self.assertEqual(self.read(lease, folder, 0), -1)
        self.assertEqual(self.read(lease, len(entries), 0), -1)
        self.assertEqual(self.read(lease, big, entries[big]["size"] + 1), -1)
        self.assertEqual(self.read(lease, big, entries[big]["size"]), 0)
        # A read from the middle gets exactly the bytes there.
        middle = os.path.join(out, "middle")
        self.assertEqual(self.read(lease, big, 1000, capacity=5000, out=middle), 5000)
        with open(sources[big], "rb") as f, open(middle, "rb") as got:
            f.seek(1000)
            self.assertEqual(got.read(), f.read(5000))

        for i, entry in enumerate(entries):
            if entry.get("dir"):
                continue
            copy = os.path.join(out, str(i))
            open(copy, "wb").close()
            self.assertEqual(self.read_to_end(lease, i, copy), entry["size"], entry["path"])
            self.assertEqual(sha256(copy), sha256(sources[i]), entry["path"])

        # Progress reaches the whole set once every byte went through.
        b.event("files_progress", peer_id=a.device_id, received=manifest["total_size"], total=manifest["total_size"])
        a.event("files_sending", peer_id=b.device_id, transfer=sending["transfer"], sent=manifest["total_size"])

        self.assertTrue(b.call("qx_file_lease_close", lease=lease)["result"])
        b.event("files_stream_ended", peer_id=a.device_id, transfer=receiving["transfer"], reason="released")
        a.event("files_send_ended", peer_id=b.device_id, transfer=sending["transfer"], reason="released")

        # The convenience call opens, reads and closes a lease of its own.
        small = next(i for i, e in enumerate(entries) if e["path"].endswith("grüße.txt"))
        copy = os.path.join(out, "whole")
        answer = b.call("read_remote_file", peer_id=a.device_id, transfer=transfer, entry=small, out=copy, timeout=60)
        self.assertEqual((answer["result"], answer["bytes"]), (True, entries[small]["size"]))
        self.assertEqual(sha256(copy), sha256(sources[small]))
        a.event("files_send_ended", peer_id=b.device_id, reason="released")

    def test_seventeenth_open_fails_until_one_closes(self):
        self.offer([os.path.join(self.files, "big.bin")])
        transfer = self.available()["transfer"]
        leases = [self.open(transfer) for _ in range(16)]
        self.assertNotIn(None, leases)
        jobs = {self.a.event("files_sending", peer_id=self.b.device_id, sent=0)["transfer"] for _ in leases}
        self.assertEqual(len(jobs), 16, "each lease has a job number of its own")

        self.assertIsNone(self.open(transfer))
        # Every lease still reads.
        for lease in leases:
            self.assertEqual(self.read(lease, 0, 0, capacity=10), 10)

        self.assertTrue(self.b.call("qx_file_lease_close", lease=leases[0], reason="done with it")["result"])
        ended = self.a.event("files_send_ended", peer_id=self.b.device_id, reason="done with it")
        self.assertIn(ended["transfer"], jobs)
        self.assertIsNotNone(self.open(transfer))

    def test_replaced_offer_is_withdrawn_but_open_lease_keeps_reading(self):
        source = os.path.join(self.files, "big.bin")
        self.offer([source])
        transfer = self.available()["transfer"]
        lease = self.open(transfer)
        self.assertIsNotNone(lease)
        copy = os.path.join(self.scratch("read"), "copy")
        self.assertEqual(self.read(lease, 0, 0, out=copy), PIECE)

        self.set_clipboard([("text/plain", b"something else")])
        self.b.event("files_unavailable", peer_id=self.a.device_id)
        clip = self.b.event("clipboard", peer_id=self.a.device_id)
        self.assertEqual([f["mime"] for f in clip["formats"]], ["text/plain"])
        self.assertIsNone(self.open(transfer))

        self.assertEqual(self.read_to_end(lease, 0, copy, offset=PIECE), os.path.getsize(source))
        self.assertEqual(sha256(copy), sha256(source))

    def open_big_and_read_first_piece(self):
        """Offers big.bin, opens a lease on it and reads its first piece; returns the transfer and lease."""
        self.offer([os.path.join(self.files, "big.bin")])
        transfer = self.available()["transfer"]
        lease = self.open(transfer)
        self.assertIsNotNone(lease)
        self.assertEqual(self.read(lease, 0, 0), PIECE)
        return transfer, lease

    def throttle_data_link(self, host):
        """Slows everything the host sends but its control traffic to 12 kB/s: the session
        and the data link stay alive while one read answer takes over 20 s."""
        tc = ["ip", "netns", "exec", self.rig.namespace(host.index), "tc"]
        steps = [
            ["qdisc", "add", "dev", "eth0", "root", "handle", "1:", "htb", "default", "10"],
            ["class", "add", "dev", "eth0", "parent", "1:", "classid", "1:10", "htb", "rate", "10gbit"],
            ["class", "add", "dev", "eth0", "parent", "1:", "classid", "1:30", "htb", "rate", "96kbit",
             "ceil", "96kbit", "burst", "1600", "cburst", "1600"],
        ]
        for port in (CONTROL_PORT, DISCOVERY_PORT):
            for direction in ("sport", "dport"):
                steps.append(["filter", "add", "dev", "eth0", "parent", "1:", "protocol", "ip", "prio", "1", "u32",
                              "match", "ip", direction, str(port), "0xffff", "flowid", "1:10"])
        steps.append(["filter", "add", "dev", "eth0", "parent", "1:", "protocol", "ip", "prio", "2", "u32",
                      "match", "ip", "protocol", "17", "0xff", "flowid", "1:30"])
        # Lifted before the hosts stop, so that their goodbyes are not stuck in the queue.
        self.addCleanup(subprocess.run, tc + ["qdisc", "del", "dev", "eth0", "root"], capture_output=True)
        for step in steps:
            subprocess.run(tc + step, check=True, capture_output=True)

    @unittest.skipIf(shutil.which("tc") is None, "needs tc (package iproute2)")
    def test_unanswered_read_fails_after_15_s(self):
        _, lease = self.open_big_and_read_first_piece()

        # Not a frozen owner: its silent heartbeats would end the session (8 s) before the read's own limit.
        self.throttle_data_link(self.a)
        started = time.monotonic()
        self.assertEqual(self.read(lease, 0, PIECE, timeout=40), -1)
        waited = time.monotonic() - started
        self.assertGreaterEqual(waited, 14.5)
        self.assertLess(waited, 20)
        # The session outlived the read.
        self.assertFalse([e for e in self.b.drain() if e.get("event") == "disconnected"])

    def test_frozen_owner_ends_the_lease_with_the_connection(self):
        transfer, lease = self.open_big_and_read_first_piece()

        self.a.signal(signal.SIGSTOP)
        self.addCleanup(self.a.signal, signal.SIGCONT)
        # A frozen owner stops answering heartbeats too: the read ends with the lease when
        # the connection ends, not at its own limit (15 s after it began, some 6 s later).
        # Measured against the lease's end in the same run, which a busy machine delays alike.
        answer = {}

        def read():
            answer["result"] = self.read(lease, 0, PIECE, timeout=40)
            answer["at"] = time.monotonic()
        reader = threading.Thread(target=read)
        reader.start()
        ended = self.b.event("files_stream_ended", peer_id=self.a.device_id, timeout=40)
        ended_at = time.monotonic()
        reader.join()
        self.assertEqual(answer.get("result"), -1)
        self.assertLess(answer["at"] - ended_at, 3)
        self.b.event("files_unavailable", peer_id=self.a.device_id, timeout=10)
        self.a.signal(signal.SIGCONT)
        self.assertIn(ended["reason"], ("heartbeat timeout", "remote file read timed out"))
        self.assertIsNone(self.open(transfer))


class HostileManifests(StreamsBase):
    def forge(self, entries, label):
        manifest = {"transfer": 7, "total_size": sum(e.get("size", 0) for e in entries), "entries": entries}
        text = json.dumps(manifest).encode()
        self.set_clipboard([(MANIFEST_MIME, text), ("text/plain", label.encode())])
        return manifest

    def test_unsafe_manifests_are_refused(self):
        a, b = self.a, self.b
        # A hand-written manifest reaches the peer as it is: a sound one is published...
        sound = self.forge([{"path": "docs", "size": 0, "dir": True}, {"path": "docs/x.txt", "size": 3}], "sound")
        self.assertEqual(self.b.event("files_available", peer_id=a.device_id)["manifest"], sound)
        # ...but the sender holds no such offer, so it cannot be opened.
        self.assertIsNone(self.open(7))
        # A backslash is an ordinary character of a name (made "_" only when written).
        backslash = self.forge([{"path": "..\\..\\b", "size": 1}], "backslash")
        self.assertEqual(self.b.event("files_available", peer_id=a.device_id)["manifest"], backslash)

        unsafe = "files not received: unsafe file name"
        cases = [
            ("empty path", [{"path": "", "size": 1}], unsafe),
            ("absolute path", [{"path": "/etc/passwd", "size": 1}], unsafe),
            ("dot component", [{"path": "a/./b", "size": 1}], unsafe),
            ("lone dot", [{"path": ".", "size": 0, "dir": True}], unsafe),
            ("parent component", [{"path": "a/../../b", "size": 1}], unsafe),
            ("leading parent", [{"path": "../b", "size": 1}], unsafe),
            ("empty component", [{"path": "a//b", "size": 1}], unsafe),
            ("NUL", [{"path": "a\u0000b", "size": 1}], unsafe),
            ("file as folder", [{"path": "a", "size": 1}, {"path": "a/b", "size": 1}],
             "files not received: file used as a folder"),
            ("file as folder, later", [{"path": "a/b/c", "size": 1}, {"path": "a/b", "size": 1}],
             "files not received: file used as a folder"),
        ]
        for label, entries, error in cases:
            with self.subTest(label):
                self.forge(entries, label)
                refusal = b.wait(lambda e: e.get("event") == "error" and "files" in e.get("message", ""),
                                 timeout=15, what="a refusal")
                self.assertEqual(refusal["message"], error)
                # The rest of the clipboard still arrives; nothing is offered.
                clip = b.event("clipboard", peer_id=a.device_id, timeout=15)
                self.assertEqual(base64.b64decode(clip["formats"][0]["data"]).decode(), label)
                self.assertFalse([e for e in b.drain() if e.get("event") == "files_available"])


if __name__ == "__main__":
    unittest.main()
