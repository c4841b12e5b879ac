"""The file domain over real leases, as root, from an installed tree: a peer core (core-host
in namespace 1) offers a file tree; the file server host in namespace 2 runs the receiving
core and serves the clip on files.sock through its leases; the installed helper mounts the
provider and publishes the clip, and the mount is read with ordinary tools. Every mount
is unmounted and every process stopped in teardown."""
import errno
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

from mavrole_test import fetch_wire
from mavrole_test.core_host import write
from mavrole_test.file_domain import IDLE_CLOSE_MS, MIB, Domain, can_run, pattern
from mavrole_test.timing import until


class RealMountTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not can_run():
            raise unittest.SkipTest("needs root, /dev/fuse (package fuse3), ip (package iproute2), "
                                    "core-host and the file server host")
        cls.tmp = tempfile.mkdtemp(prefix="real-mount-")
        cls.src = os.path.join(cls.tmp, "src")
        cls.files = {
            "tree/docs/a.txt": b"hello from the other desk\n",
            "tree/docs/sub/b.bin": pattern(3 * MIB + 17, "b"),
            "tree/docs/with space.txt": b"spaced",
            "tree/empty.txt": b"",
            "tree/big.bin": pattern(200 * MIB, "big"),
        }
        for path, data in cls.files.items():
            write(os.path.join(cls.src, path), data)
        cls.many = {f"many/f{i:02}.bin": pattern(MIB + 4099 * i, f"many{i}") for i in range(16)}
        for path, data in cls.many.items():
            write(os.path.join(cls.src, path), data)
        try:
            cls.domain = Domain(cls.tmp)
        except BaseException:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.domain.close()
        mounted = os.path.ismount(cls.domain.mount)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        assert not mounted, "the mount outlived the test"

    def setUp(self):
        self.d = self.domain
        self.addCleanup(self.d.unthrottle)
        # What earlier cases read closes once idle; each case starts without a lease.
        answer = self.wait_leases(lambda a: a["open"] == 0, timeout=IDLE_CLOSE_MS / 1000 + 10)
        self.assertEqual(answer["open"], 0, answer)
        self.closed_before = len(answer["closed"])

    def publish_tree(self):
        clip, entries = self.d.offer([os.path.join(self.src, "tree")])
        return os.path.join(self.d.mount, clip), clip, entries

    def wait_leases(self, predicate, timeout=15):
        """The server's lease figures once predicate(figures) holds, or as they are at the
        timeout (the caller asserts on them)."""
        answer = None

        def holds():
            nonlocal answer
            answer = self.d.h.leases()
            return predicate(answer)
        try:
            until(holds, timeout, "lease figures", every=0.1)
        except AssertionError:
            pass
        return answer

    def test_tree_sizes_and_bytes(self):
        folder, _, entries = self.publish_tree()
        self.assertEqual({e["path"] for e in entries if not e.get("dir")}, set(self.files))
        ls = subprocess.run(["/bin/ls", "-R", folder], capture_output=True, text=True, check=True)
        for name in ("tree:", "docs", "sub", "with space.txt", "big.bin", "empty.txt"):
            self.assertIn(name, ls.stdout)
        seen = {}
        for top, _, names in os.walk(folder):
            for n in names:
                full = os.path.join(top, n)
                seen[os.path.relpath(full, folder)] = os.stat(full).st_size
        self.assertEqual(seen, {p: len(d) for p, d in self.files.items()})
        for path, data in self.files.items():
            out = subprocess.run(["/bin/cat", os.path.join(folder, path)], capture_output=True, check=True)
            self.assertTrue(out.stdout == data, path)
        # Every lease the reads opened is closed as delivered once idle.
        answer = self.wait_leases(lambda a: a["open"] == 0)
        self.assertEqual(answer["open"], 0, answer)
        self.assertTrue(answer["closed"][self.closed_before:], answer)
        self.assertNotIn("cancelled", answer["closed"][self.closed_before:])

    def test_middle_read_fetches_only_what_is_read(self):
        folder, _, _ = self.publish_tree()
        self.d.h.call("reset")
        with open(os.path.join(folder, "tree/big.bin"), "rb") as f:
            f.seek(100 * MIB)
            data = f.read(MIB)
        self.assertTrue(data == self.files["tree/big.bin"][100 * MIB:101 * MIB])
        # What was read counted; then a window for a read-ahead that should not come (a slow
        # machine only lets this pass).
        self.wait_leases(lambda a: a["bytes"] >= MIB)
        time.sleep(0.5)
        answer = self.d.h.leases()
        self.assertGreaterEqual(answer["bytes"], MIB, answer)
        self.assertLess(answer["bytes"], 8 * MIB, answer)
        self.assertGreaterEqual(answer["lowest"], 99 * MIB, answer)
        self.assertLessEqual(answer["highest"], 110 * MIB, answer)

    def test_killed_reader_leaves_no_lease(self):
        folder, _, _ = self.publish_tree()
        opened = self.d.h.leases()["opened"]
        self.d.h.call("reset")
        self.d.throttle()
        cat = subprocess.Popen(["/bin/cat", os.path.join(folder, "tree/big.bin")], stdout=subprocess.DEVNULL)
        try:
            until(lambda: self.d.h.leases()["bytes"] >= 2 * MIB, 20, "2 MiB read")
            answer = self.d.h.leases()
            self.assertEqual(answer["open"], 1, answer)
        finally:
            cat.send_signal(signal.SIGKILL)
            cat.wait()
        answer = self.wait_leases(lambda a: a["open"] == 0, timeout=IDLE_CLOSE_MS / 1000 + 20)
        self.assertEqual(answer["open"], 0, answer)
        self.assertEqual(answer["opened"], opened + 1, answer)
        self.assertEqual(answer["closed"][-1], "cancelled", answer)
        self.assertLess(answer["bytes"], 100 * MIB, answer)
        self.d.a.event("files_send_ended", timeout=10, peer_id=self.d.h.device_id, reason="cancelled")

    def test_retired_clip_ends_open_reads(self):
        folder, clip, _ = self.publish_tree()
        big = os.path.join(folder, "tree/big.bin")
        f = open(big, "rb")
        try:
            self.assertTrue(f.read(MIB) == self.files["tree/big.bin"][:MIB])
            self.d.throttle()
            result = {}

            def read_on():
                try:
                    while f.read(MIB):
                        pass
                    result["end"] = True
                except OSError as e:
                    result["error"] = e.errno

            reader = threading.Thread(target=read_on)
            reader.start()
            until(lambda: self.d.h.leases()["highest"] >= 4 * MIB, 20, "4 MiB read")
            # As the application retires a clip: the server stops serving it after its
            # running fetch, then the manifest goes and the helper signals the provider.
            self.assertTrue(self.d.h.call("retire", clip=clip)["result"])
            self.d.h.event("retired", timeout=20, clip=clip)
            r = self.d.files_tool("signal")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            reader.join(15)
            self.assertFalse(reader.is_alive(), "the read hangs")
            self.assertIn(result.get("error"), (errno.ESTALE, errno.ENOENT, errno.EIO), result)
            answer = self.wait_leases(lambda a: a["open"] == 0, timeout=5)
            self.assertEqual(answer["open"], 0, answer)
            self.assertNotIn(clip, os.listdir(self.d.mount))
            with self.assertRaises(OSError):
                open(big, "rb").close()
        finally:
            f.close()

    def test_concurrent_reads_share_one_lease(self):
        clip, _ = self.d.offer([os.path.join(self.src, "many")])
        folder = os.path.join(self.d.mount, clip)
        opened = self.d.h.leases()["opened"]
        got = {}

        def read(path):
            with open(os.path.join(folder, path), "rb") as f:
                got[path] = f.read()

        threads = [threading.Thread(target=read, args=(p,)) for p in self.many]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        for path, data in self.many.items():
            self.assertTrue(got.get(path) == data, path)
        self.assertEqual(self.d.h.leases()["opened"], opened + 1)

    def test_unserved_clip_and_foreign_clients_fail_fast(self):
        # A manifest the application does not serve: reading fails at once.
        clip, entries = self.d.offer([os.path.join(self.src, "tree")], publish=False)
        self.d.h.call("retire", clip=clip)
        stray = str(uuid.uuid4()).upper()
        manifest = {"id": stray, "peer": self.d.a.device_id, "transfer": 1, "created": 0, "entries": entries}
        with open(os.path.join(self.d.container, "Clips", stray + ".json"), "w") as f:
            json.dump(manifest, f)
        r = self.d.files_tool("publish", stray, "tree")
        self.assertEqual(r.returncode, 0, r)
        started = time.monotonic()
        with self.assertRaises(OSError) as caught:
            with open(os.path.join(self.d.mount, stray, "tree/docs/a.txt"), "rb") as f:
                f.read()
        self.assertLess(time.monotonic() - started, 5)
        self.assertIn(caught.exception.errno, (errno.ENOENT, errno.EIO))
        os.unlink(os.path.join(self.d.container, "Clips", stray + ".json"))
        # A client of this user without the secret, or with another, gets no answer at all,
        # and no lease opens.
        served, _ = self.d.offer([os.path.join(self.src, "tree")], publish=False)
        opened = self.d.h.leases()["opened"]
        near = self.d.secret[:-1] + ("1" if self.d.secret[-1] == "0" else "0")
        for shown in (b"", fetch_wire.new_secret().encode() + b"\n", near.encode() + b"\n"):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(10)
            s.connect(os.path.join(self.d.container, "files.sock"))
            s.sendall(shown + fetch_wire.request(served, 1))
            try:
                self.assertEqual(s.recv(16), b"", shown)
            except ConnectionResetError:
                pass  # closed with the request unread
            finally:
                s.close()
        self.assertEqual(self.d.h.leases()["opened"], opened)
        # Showing it, the same request is answered.
        self.assertGreater(fetch_wire.fetch_entry(os.path.join(self.d.container, "files.sock"), served, 1,
                                                  secret=self.d.secret), 0)


if __name__ == "__main__":
    unittest.main()
