"""The file domain end to end, as root, from an installed tree: the helper mounts the
provider, publishes a clip served by a stand-in file server, and the mount is read with
ordinary tools. Every mount is unmounted in teardown."""
import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from mavrole_test.file_domain import MIB, pattern
from mavrole_test.timing import ended, until

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ["MAVROLE_BUILD_DIR"]
USAGE = "mavrole-files: usage: mavrole-files publish <clip> <name>… | signal | status | remove\n"


def exe_of(pid):
    try:
        return os.path.realpath(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return None


def alive(pid):
    """Whether the process runs (a zombie waiting for its reaper has ended)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return not any(line.startswith("State:") and "Z" in line.split()[1] for line in f)
    except FileNotFoundError:
        return False


class MountTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("real mounts need root and /dev/fuse (package fuse3)")
        cls.tmp = tempfile.mkdtemp(prefix="mount-test-")
        prefix = os.path.join(cls.tmp, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--component", "files", "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        cls.helper = os.path.join(prefix, "libexec/mavrole/mavrole-files")
        run = os.path.join(cls.tmp, "run")
        os.mkdir(run, 0o700)
        cls.env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CACHE_HOME=os.path.join(cls.tmp, "cache"),
                       HOME=os.path.join(cls.tmp, "home"), XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"),
                       PATH="/nonexistent")  # the tools must not need PATH to find each other
        os.makedirs(cls.env["HOME"])
        cls.container = os.path.join(run, "mavrole")
        os.mkdir(cls.container, 0o700)
        cls.mount = os.path.join(cls.container, "clipboard")
        cls.served = os.path.join(cls.tmp, "served")
        cls.stats_file = os.path.join(cls.tmp, "stats.json")
        cls.server = None
        cls.files = {
            "docs/a.txt": b"hello from the other desk\n",
            "docs/sub/b.bin": pattern(3 * MIB + 17, "b"),
            "docs/with space.txt": b"spaced",
            "empty.txt": b"",
            "big.bin": pattern(200 * MIB, "big"),
        }
        cls.clip = "6F1C2D3E-0000-4000-8000-000000000001"
        cls.write_clip(cls.clip, cls.files)

    @classmethod
    def tearDownClass(cls):
        cls.stop_server()
        subprocess.run(["/usr/bin/fusermount3", "-uz", cls.mount], stderr=subprocess.DEVNULL)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def write_clip(cls, clip, files):
        entries = [{"path": "docs", "size": 0, "dir": True}]
        for path, data in files.items():
            full = os.path.join(cls.served, clip, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            entries.append({"path": path, "size": len(data), "dir": False})
        os.makedirs(os.path.join(cls.container, "Clips"), mode=0o700, exist_ok=True)
        manifest = {"id": clip, "peer": "peer-a", "transfer": 7, "created": 800000000.5, "entries": entries}
        with open(os.path.join(cls.container, "Clips", clip + ".json"), "w") as f:
            json.dump(manifest, f)

    @classmethod
    def start_server(cls, delay=0.0):
        cls.stop_server()
        cls.server = subprocess.Popen([sys.executable, os.path.join(HERE, "standin_server.py"), "--container",
                                       cls.container, "--root", cls.served, "--stats", cls.stats_file,
                                       "--delay", str(delay)])
        sock = os.path.join(cls.container, "files.sock")
        until(lambda: os.path.exists(sock) and os.path.exists(cls.stats_file), 5, "stand-in server started")

    @classmethod
    def stop_server(cls):
        if cls.server:
            cls.server.kill()
            cls.server.wait()
            cls.server = None
            os.unlink(cls.stats_file)

    def stats(self):
        with open(self.stats_file) as f:
            return json.load(f)

    def files_tool(self, *args, timeout=30):
        return subprocess.run([self.helper, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def setUp(self):
        os.makedirs(self.container, mode=0o700, exist_ok=True)
        self.write_clip(self.clip, self.files)
        self.start_server()
        r = self.files_tool("publish", self.clip, "docs", "big.bin", "empty.txt")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.folder = os.path.join(self.mount, self.clip)
        self.assertEqual(r.stdout, self.folder + "\n")

    def tearDown(self):
        self.files_tool("remove")
        subprocess.run(["/usr/bin/fusermount3", "-uz", self.mount], stderr=subprocess.DEVNULL)
        self.assertFalse(os.path.ismount(self.mount))
        # A provider ends by itself once its mount is gone; the next test counts providers.
        ended(self.providers(), 10, "end of the unmounted domain's provider")

    def providers(self):
        """The live provider processes of this test's installed tree."""
        provider = os.path.realpath(os.path.join(os.path.dirname(self.helper), "mavrole-files-provider"))
        return [pid for pid in filter(str.isdigit, os.listdir("/proc")) if exe_of(pid) == provider and alive(pid)]

    def test_tree_sizes_and_bytes(self):
        ls = subprocess.run(["/bin/ls", "-R", self.folder], capture_output=True, text=True, check=True)
        self.assertIn("with space.txt", ls.stdout)
        seen = {}
        for top, dirs, names in os.walk(self.folder):
            for n in names:
                full = os.path.join(top, n)
                seen[os.path.relpath(full, self.folder)] = os.stat(full).st_size
        self.assertEqual(seen, {p: len(d) for p, d in self.files.items()})
        st = os.stat(os.path.join(self.folder, "docs/a.txt"))
        self.assertEqual(int(st.st_mtime), int(800000000.5 + 978307200))
        for path in ("docs/a.txt", "docs/sub/b.bin", "docs/with space.txt", "empty.txt"):
            out = subprocess.run(["/bin/cat", os.path.join(self.folder, path)], capture_output=True, check=True)
            self.assertEqual(out.stdout, self.files[path], path)
        # A second read is answered from the cache, without travelling again. The server
        # counts a request's last bytes as it ends: the figure is final once none is open.
        until(lambda: self.stats()["open"] == 0, 10, "the first reads' requests ended")
        before = self.stats()["bytes"]
        with open(os.path.join(self.folder, "docs/sub/b.bin"), "rb") as f:
            self.assertEqual(f.read(), self.files["docs/sub/b.bin"])
        self.assertEqual(self.stats()["bytes"], before)
        # Read-only: nothing can be created, changed or removed.
        for attempt in (lambda: open(os.path.join(self.folder, "new"), "w"),
                        lambda: open(os.path.join(self.folder, "docs/a.txt"), "a"),
                        lambda: os.unlink(os.path.join(self.folder, "docs/a.txt")),
                        lambda: os.mkdir(os.path.join(self.folder, "d2"))):
            with self.assertRaises(OSError) as caught:
                attempt()
            self.assertIn(caught.exception.errno, (errno.EROFS, errno.EACCES))

    def test_what_is_taken_out_is_an_ordinary_file(self):
        """The mount shows the modes a new file and folder get under the mask of whoever
        started it, so copies taken out (cp keeps the mode less the mask) are ordinary ones,
        as local copies are; writing into the mount is still refused."""
        mask = os.umask(0)
        os.umask(mask)
        docs = os.path.join(self.folder, "docs")
        self.assertEqual(os.stat(os.path.join(docs, "a.txt")).st_mode & 0o7777, 0o666 & ~mask)
        self.assertEqual(os.stat(docs).st_mode & 0o7777, 0o777 & ~mask)
        self.assertFalse(os.access(os.path.join(docs, "a.txt"), os.W_OK))
        out = os.path.join(self.tmp, "taken")
        self.addCleanup(shutil.rmtree, out, True)
        subprocess.run(["/bin/cp", "-r", docs, out], check=True)
        self.assertEqual(os.stat(out).st_mode & 0o7777, 0o777 & ~mask)
        for path in ("a.txt", "sub/b.bin"):
            self.assertEqual(os.stat(os.path.join(out, path)).st_mode & 0o7777, 0o666 & ~mask, path)
        with open(os.path.join(out, "a.txt"), "ab") as f:
            f.write(b"changed here")

    def test_a_file_without_room_in_the_cache_gives_its_bytes_back_and_is_reported(self):
        """The cache folder on a 16 MiB tmpfs: reading 200 MiB fails for want of space, the
        fetched bytes go back as the reader lets go, the server hears once what is needed,
        and a file that fits is read after it."""
        cache = os.path.join(self.env["XDG_CACHE_HOME"], "mavrole", "clipboard")
        subprocess.run(["/bin/mount", "-t", "tmpfs", "-o", "size=16m,mode=0700", "tmpfs", cache], check=True)
        self.addCleanup(subprocess.run, ["/bin/umount", "-l", cache])

        def used():
            st = os.statvfs(cache)
            return (st.f_blocks - st.f_bfree) * st.f_frsize
        empty = used()
        target = os.path.join(self.tmp, "big.bin")
        self.addCleanup(lambda: os.path.exists(target) and os.unlink(target))
        r = subprocess.run(["/bin/cp", os.path.join(self.folder, "big.bin"), target], capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("No space left on device", r.stderr)
        until(lambda: used() <= empty, 2, "the failed fetch's bytes given back")
        until(lambda: self.stats()["reports"], 5, "the report of the full cache")
        reports = self.stats()["reports"]
        self.assertEqual(len(reports), 1, reports)
        big_entry = 1 + list(self.files).index("big.bin")  # after the folder "docs"
        self.assertEqual({k: reports[0][k] for k in ("clip", "entry", "needed")},
                         {"clip": self.clip, "entry": big_entry, "needed": 200 * MIB})
        self.assertTrue(8 * MIB < reports[0]["available"] <= 16 * MIB, reports)
        with open(os.path.join(self.folder, "docs/sub/b.bin"), "rb") as f:
            self.assertTrue(f.read() == self.files["docs/sub/b.bin"])

    def test_middle_read_fetches_only_what_is_read(self):
        with open(os.path.join(self.folder, "big.bin"), "rb") as f:
            f.seek(100 * MIB)
            data = f.read(MIB)
        self.assertEqual(data, self.files["big.bin"][100 * MIB:101 * MIB])
        # What was read counted; then a window for a read-ahead that should not come (a slow
        # machine only lets this pass).
        until(lambda: self.stats()["bytes"] >= MIB, 10, "the read counted")
        time.sleep(0.3)
        s = self.stats()
        self.assertGreaterEqual(s["bytes"], MIB)
        self.assertLess(s["bytes"], 8 * MIB, s["ranges"])
        self.assertTrue(all(start >= 99 * MIB for _, start, _ in s["ranges"]), s["ranges"])

    def test_killed_reader_leaves_no_request(self):
        self.start_server(delay=0.02)  # about 12 MiB/s, so the read is still running
        cat = subprocess.Popen(["/bin/cat", os.path.join(self.folder, "big.bin")], stdout=subprocess.DEVNULL)
        until(lambda: self.stats()["bytes"] >= 2 * MIB, 5, "2 MiB read")
        self.assertGreater(self.stats()["open"], 0)
        cat.send_signal(signal.SIGKILL)
        cat.wait()
        until(lambda: self.stats()["open"] == 0, 5, "the request ended")
        self.assertLess(self.stats()["bytes"], 100 * MIB)

    def test_retired_clip_ends_open_reads(self):
        f = open(os.path.join(self.folder, "big.bin"), "rb")
        try:
            self.assertEqual(f.read(MIB), self.files["big.bin"][:MIB])
            os.unlink(os.path.join(self.container, "Clips", self.clip + ".json"))
            r = self.files_tool("signal", "ignored", "arguments")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            result = {}

            def late_read():
                try:
                    f.seek(150 * MIB)
                    result["data"] = f.read(MIB)
                except OSError as e:
                    result["error"] = e.errno

            t = threading.Thread(target=late_read)
            t.start()
            t.join(10)
            self.assertFalse(t.is_alive(), "the read hangs")
            self.assertIn(result.get("error"), (errno.ESTALE, errno.ENOENT, errno.EIO), result.keys())
            self.assertNotIn(self.clip, os.listdir(self.mount))
        finally:
            f.close()

    def test_peer_chosen_names_are_shown_clean_and_apart(self):
        """ESC, BEL, U+202E and U+2066 in offered names: the placeholders carry the cleaned
        names (numbered where two meet), the helper waits for those, the bytes are the offer's."""
        clip = "6F1C2D3E-0000-4000-8000-000000000002"
        files = {"re\u202efdp.exe": b"first", "refdp.exe": b"second", "d\x1b[1m\x07/\u2066x.txt": b"deep"}
        self.write_clip(clip, files)
        folder_name = "d\ufffd[1m\ufffd"  # the controls show as U+FFFD
        r = self.files_tool("publish", clip, "refdp.exe", "refdp (1).exe", folder_name, "docs")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        folder = r.stdout.strip()
        self.assertEqual(sorted(os.listdir(folder)), ["docs", folder_name, "refdp (1).exe", "refdp.exe"])
        ls = subprocess.run(["/bin/ls", "-R", folder], capture_output=True, check=True)
        self.assertFalse(set(ls.stdout.decode()) & set("\x1b\x07\u202e\u2066"), ls.stdout)
        for shown, offered in (("refdp.exe", "re\u202efdp.exe"), ("refdp (1).exe", "refdp.exe"),
                               (folder_name + "/x.txt", "d\x1b[1m\x07/\u2066x.txt")):
            with open(os.path.join(folder, shown), "rb") as f:
                self.assertEqual(f.read(), files[offered], shown)

    def test_nine_thousand_top_level_names_publish_through_standard_input(self):
        """9,000 names of 250 bytes overflow a command line (E2BIG); on standard input,
        each ended by a NUL byte, they publish."""
        clip = "6F1C2D3E-0000-4000-8000-000000000003"
        names = [f"{i:05d}-" + "n" * 244 for i in range(9000)]
        entries = [{"path": n, "size": 1, "dir": False} for n in names]
        manifest = {"id": clip, "peer": "peer-a", "transfer": 9, "created": 800000000.5, "entries": entries}
        with open(os.path.join(self.container, "Clips", clip + ".json"), "w") as f:
            json.dump(manifest, f)
        with self.assertRaises(OSError) as caught:
            self.files_tool("publish", clip, *names)
        self.assertEqual(caught.exception.errno, errno.E2BIG)
        started = time.monotonic()
        r = subprocess.run([self.helper, "publish", "--names-on-stdin", clip], env=self.env, capture_output=True,
                           input=b"".join(n.encode() + b"\0" for n in names), timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        folder = r.stdout.decode().strip()
        self.assertEqual(folder, os.path.join(self.mount, clip))
        self.assertEqual(sorted(os.listdir(folder)), names)
        print(f"9,000 names published in {time.monotonic() - started:.2f} s", file=sys.stderr)
        # Input that is no list of names is refused like a bad command line.
        for args, data in ((("--names-on-stdin", clip), b""), (("--names-on-stdin", clip), b"a\0\0"),
                           (("--names-on-stdin", clip), b"no-end"), (("--names-on-stdin", clip), b"../x\0"),
                           (("--names-on-stdin", clip, "x"), b"a\0"), (("--names-on-stdin",), b"a\0"),
                           (("-x", "a"), b"")):
            r = subprocess.run([self.helper, "publish", *args], env=self.env, capture_output=True, input=data,
                               timeout=30)
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (2, b"", USAGE), (args, data))

    def test_helper_verbs(self):
        for args in ((), ("Publish", "x", "y"), ("publish", self.clip), ("bogus",), ("publish", self.clip, "../x")):
            r = self.files_tool(*args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", USAGE), args)
        r = self.files_tool("status")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        # A publish that never becomes visible: both failures after about 10 s.
        slow = [subprocess.Popen([self.helper, "publish", "no-such-clip", "x"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True),
                subprocess.Popen([self.helper, "publish", self.clip, "docs", "missing.txt"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)]
        outs = [p.communicate(timeout=30) for p in slow]
        self.assertEqual([p.returncode for p in slow], [4, 4])
        self.assertEqual(outs[0], ("", "mavrole-files: the clip never appeared\n"))
        self.assertEqual(outs[1], ("", "mavrole-files: its placeholders never appeared\n"))
        # Turned off by the user.
        marker = os.path.join(self.env["XDG_CONFIG_HOME"], "mavrole", "files-disabled")
        os.makedirs(os.path.dirname(marker))
        open(marker, "w").close()
        try:
            for verb in (("status",), ("publish", self.clip, "docs")):
                r = self.files_tool(*verb)
                self.assertEqual((r.returncode, r.stderr), (3, "mavrole-files: the extension is turned off\n"))
        finally:
            os.unlink(marker)
        # remove unmounts and ends the provider; a second remove finds nothing and
        # succeeds; status mounts again.
        first = self.providers()
        for _ in range(2):
            r = self.files_tool("remove")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            self.assertFalse(os.path.ismount(self.mount))
        ended(first, 10, "end of the removed domain's provider")
        # Overlapping runs mount once, and leave one provider, which ends with the mount.
        runs = [subprocess.Popen([self.helper, "status"], env=self.env) for _ in range(4)]
        self.assertEqual([p.wait(timeout=30) for p in runs], [0] * 4)
        self.assertEqual(len(self.mounts()), 1, self.mounts())
        started = self.providers()
        self.assertEqual(len(started), 1, started)
        r = self.files_tool("remove")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        ended(started, 10, "end of the provider the overlapping runs started")

    def mounts(self):
        with open("/proc/self/mountinfo") as f:
            return [line for line in f if f" {self.mount} " in line]

    def test_copies_in_other_mount_namespaces_do_not_keep_a_provider(self):
        """A mount namespace made while the domain is mounted (a sandbox, "ip netns exec")
        holds a copy of the mount that no unmount here removes. Removing the domain still
        ends its provider: at once, or once the last file held open through it is closed;
        and a provider that ends leaves the next provider's mount at the same place alone."""
        def holder():
            p = subprocess.Popen(["/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                  "echo ready && exec /bin/cat"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.assertEqual(p.stdout.readline(), b"ready\n")
            self.addCleanup(p.wait)
            self.addCleanup(p.stdin.close)
            self.addCleanup(p.stdout.close)
            with open(f"/proc/{p.pid}/mountinfo") as f:
                self.assertIn(f" {self.mount} ", f.read())
            return p

        def remove():
            r = self.files_tool("remove")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            self.assertFalse(os.path.ismount(self.mount))

        def status():
            r = self.files_tool("status")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            return self.providers()

        # Nothing held open: the provider ends once its mount has left this namespace.
        first = self.providers()
        self.assertEqual(len(first), 1, first)
        holder()
        remove()
        ended(first, 10, "end of the removed domain's provider")
        # A file held open: the provider serves it past the removal, while the next
        # provider mounts in its place, then ends without touching that mount.
        second = status()
        self.assertEqual(len(second), 1, second)
        holder()
        with open(os.path.join(self.folder, "docs", "a.txt"), "rb") as reader:
            remove()
            third = [pid for pid in status() if pid not in second]
            self.assertEqual(len(third), 1, third)
            self.assertEqual(reader.read(), self.files["docs/a.txt"])
            self.assertTrue(alive(second[0]))
        ended(second, 10, "end of the provider once its last file was closed")
        self.assertEqual(self.providers(), third)
        self.assertEqual(len(self.mounts()), 1, self.mounts())
        self.assertIn(self.clip, os.listdir(self.mount))

    def test_remove_while_a_reader_holds_a_file(self):
        running = self.providers()
        self.assertEqual(len(running), 1, running)
        cache = os.path.join(self.env["XDG_CACHE_HOME"], "mavrole", "clipboard")
        with open(os.path.join(self.folder, "docs", "a.txt"), "rb") as reader:
            self.assertEqual(reader.read(), self.files["docs/a.txt"])
            self.assertNotEqual(os.listdir(cache), [])
            # The mount leaves the tree at once; its provider stays for the reader.
            r = self.files_tool("remove")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            self.assertFalse(os.path.ismount(self.mount))
            self.assertTrue(alive(running[0]))
        # Once the reader lets go, the provider ends and takes what it fetched along.
        ended(running, 10, "end of the provider that outlived its mount")
        self.assertEqual(os.listdir(cache), [])

    def test_without_fuse_fails_fast(self):
        self.files_tool("remove")
        fake = os.path.join(self.tmp, "not-a-device")
        open(fake, "w").close()
        script = f"/bin/mount --bind {fake} /dev/fuse && exec {self.helper} status"
        started = time.time()
        r = subprocess.run(["/usr/bin/unshare", "-m", "/bin/sh", "-c", script], env=self.env,
                           capture_output=True, text=True, timeout=30)
        self.assertLess(time.time() - started, 5)
        self.assertEqual(r.returncode, 4)
        self.assertTrue(r.stderr.startswith("mavrole-files: FUSE is not available: /dev/fuse"), r.stderr)


if __name__ == "__main__":
    unittest.main()
