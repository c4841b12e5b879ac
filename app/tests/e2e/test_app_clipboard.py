"""Clipboard and files between two application processes (or a core host and one), each
in its own network namespace with its own X display and session bus: what is copied on A
can be pasted on B once control moves to B."""
import hashlib
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import uuid
import zlib

from mavrole_test.app import APP, AppRigTest, debug_detail, running_from
from mavrole_test import fetch_wire
from mavrole_test.core_host import formats_json, peer_up
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import load_factor, until
from mavrole_test.tools import needs
from clip_desk import BUILD_DIR, STANDIN, NotificationStandIn, clipboard, copy_noticed, installed_model_host, \
    set_clipboard, wait_clipboard
import test_app_input as input_pair  # its helpers only: a module's test classes are not collected through it

SETTINGS = {"mavrole.settings": {"clipboard": True, "sharing": True, "pairedOnly": False}}


def png(width, height, seed):
    """A valid PNG of noise (it does not compress, so its size is about width*height*3)."""
    raw = bytearray()
    state = seed
    for _ in range(height):
        raw.append(0)
        row = bytearray(width * 3)
        for i in range(len(row)):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            row[i] = state >> 16 & 0xFF
        raw += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


def make_tree(root, total, seed):
    """A folder tree of about `total` bytes: nested folders, an empty file, several files."""
    os.makedirs(os.path.join(root, "inner", "deeper"))
    open(os.path.join(root, "empty.txt"), "wb").close()
    sizes = [total // 2, total // 4, total // 8, total - total // 2 - total // 4 - total // 8]
    places = ["a.bin", "inner/b.bin", "inner/deeper/c.bin", "inner/d e.bin"]
    for i, (size, place) in enumerate(zip(sizes, places)):
        block = hashlib.sha256(b"%d-%d" % (seed, i)).digest() * 2048  # 64 KiB
        with open(os.path.join(root, place), "wb") as f:
            left = size
            while left > 0:
                f.write(block[:left])
                left -= len(block[:left])


def tree_digest(root):
    out = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(folder, d), root) + "/"] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def uri_paths(uri_list):
    return [urllib.parse.unquote(urllib.parse.urlparse(line).path)
            for line in uri_list.decode().splitlines() if line.strip() and not line.startswith("#")]


class ClipboardBetweenApps(AppRigTest):
    def setUp(self):
        if not BUILD_DIR or not STANDIN:
            self.skipTest("needs MAVROLE_BUILD_DIR and MAVROLE_NOTIFICATION_STANDIN")
        for tool in ("Xvfb", "xclip", "dbus-daemon", "nsenter"):
            if not shutil.which(tool):
                self.skipTest(needs(tool))
        super().setUp()
        self.prefix, self.program = installed_model_host()
        self.addCleanup(shutil.rmtree, self.prefix, True)
        self.addCleanup(self.nothing_left_running)

    def nothing_left_running(self):
        """No program of the installed tree (the provider above all) outlives the test."""
        self.assertEqual(running_from(self.prefix), [])

    def desk_app(self, index, name):
        home = self.home(name, SETTINGS)
        desk = self.desk(index, size="1280x800", dbus=True)
        app = self.app(index, home, self.program, desk=desk)
        app.wait_state(lambda s: s["core_state"] == "running", what="running core")
        return home, desk, app

    def unmount_after(self, app, home):
        """The file domain's mount lives in the app's mount namespace; it goes before the app."""
        mount = os.path.join(home.runtime, "mavrole", "clipboard")

        def unmount():
            if app.proc.poll() is not None:
                return
            pid = str(app.proc.pid)
            subprocess.run(["nsenter", "-t", pid, "-m", "fusermount3", "-u", mount], capture_output=True)
            with open(f"/proc/{pid}/mountinfo") as f:
                if any(f" {mount} " in line for line in f):
                    subprocess.run(["nsenter", "-t", pid, "-m", "fusermount3", "-uz", mount], capture_output=True)
            with open(f"/proc/{pid}/mountinfo") as f:
                self.assertFalse(any(f" {mount} " in line for line in f), "the mount is still there")
        self.addCleanup(unmount)
        return mount

    def connect_beside(self, a, b):
        """A connects to B and places it to the right of its screen."""
        a_id, b_id = a.state["device_id"], b.state["device_id"]
        a.wait_state(lambda s: b_id in s["peers"], what="discovered peer")
        a.command(cmd="connect", peer_id=b_id)
        a.wait_state(lambda s: s["sessions"].get(b_id, {}).get("status") == "connected", what="session")
        b.wait_state(lambda s: s["sessions"].get(a_id, {}).get("status") == "connected", what="session")
        a.command(cmd="place", peer_id=b_id, x=1280, y=0)
        a.wait_state(lambda s: (s["placements"].get(b_id) or {}).get("offset") is not None, what="placement")
        return a_id, b_id

    def two_apps_beside(self):
        """Programs on desks 1 and 2, each file domain unmounted after it, B connected to the
        right of A: (home, desk, app) of A and of B, B's mount and the two device ids."""
        home_a, desk_a, a = self.desk_app(1, "alpha")
        home_b, desk_b, b = self.desk_app(2, "beta")
        self.unmount_after(a, home_a)
        mount_b = self.unmount_after(b, home_b)
        a.wait_state(lambda s: s["input_available"], what="input sharing on the display")
        a_id, b_id = self.connect_beside(a, b)
        return (home_a, desk_a, a), (home_b, desk_b, b), mount_b, a_id, b_id

    def providers(self, home):
        """The providers of one side (each side runs its own): those whose mount lies in its home."""
        found = []
        for pid, exe in running_from(self.prefix):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    mine = home.runtime.encode() in f.read()
            except OSError:
                continue
            if "/mavrole-files-provider" in exe and mine:
                found.append(pid)
        return found

    def cross(self, a, b_id):
        a.command(cmd="jump", side="right")
        a.wait_state(lambda s: s["controlled_peer"] == b_id, what="control on B")

    def come_back(self, a):
        a.command(cmd="stop_controlling")
        a.wait_state(lambda s: s["controlled_peer"] is None, what="control back on A")

    def events(self, app, name):
        """How many events of that name the app reported so far: its answer to a command
        that does nothing comes after every line it wrote before, read or not."""
        app.command(cmd="nothing")
        app.wait(lambda item: item.get("done") == "nothing", what="the answer to a command that does nothing")
        return sum(1 for e in app.unclaimed() if e.get("event") == name)

    def test_text_html_image_and_files_are_pasted_on_b(self):
        (home_a, desk_a, a), (home_b, desk_b, b), _, a_id, b_id = self.two_apps_beside()

        cases = [("UTF8_STRING", "UTF8_STRING", "Grüße, 世界 — plain text\n".encode()),
                 ("text/html", "text/html", b"<p>Some <b>bold</b> text &amp; more</p>"),
                 ("image/png", "image/png", png(64, 48, 7))]
        for set_type, read_type, data in cases:
            with self.subTest(set_type):
                copy_noticed(desk_a, a, set_type, data)
                self.cross(a, b_id)
                self.assertEqual(wait_clipboard(desk_b, read_type, lambda got: got == data), data)
                self.come_back(a)

        # A 3 MiB folder arrives as a local copy; the URLs come only once every file is complete.
        source = os.path.join(home_a.dir, "Folder Three")
        make_tree(source, 3 << 20, 3)
        copy_noticed(desk_a, a, "text/uri-list", ("file://" + urllib.parse.quote(source) + "\r\n").encode())
        self.cross(a, b_id)
        try:
            uris = wait_clipboard(desk_b, "text/uri-list", lambda got: b"Pasted" in got, timeout=30)
        except AssertionError as e:
            raise AssertionError(f"{e}; A: {a.log[-10:]}; B: {b.log[-10:]}")
        paths = uri_paths(uris)
        self.assertEqual(len(paths), 1)
        pasted = os.path.join(home_b.dir, "cache", "mavrole", "Pasted")
        self.assertTrue(paths[0].startswith(pasted + "/"), paths[0])
        self.assertEqual(os.path.basename(paths[0]), "Folder Three")
        self.assertEqual(tree_digest(paths[0]), tree_digest(source))
        self.come_back(a)

        # Crossing again without a new copy sends nothing and copies nothing.
        clipboards, offers = self.events(b, "clipboard"), self.events(b, "files_available")
        copies = os.listdir(pasted)
        self.cross(a, b_id)
        # A window for what should not come, once control is on B (a slow machine only
        # lets this pass); the counts below are read up to B's answer after it.
        time.sleep(2)
        self.assertEqual(self.events(b, "clipboard"), clipboards)
        self.assertEqual(self.events(b, "files_available"), offers)
        self.assertEqual(os.listdir(pasted), copies)
        self.come_back(a)

        # The session ends: A's files were on offer on B, and B's log says they are gone; B
        # offered A nothing, and A's says nothing of files.
        a.command(cmd="disconnect", peer_id=b_id)
        for app, other, lines in ((b, a_id, 1), (a, b_id, 0)):
            until(lambda: any("disconnected from" in line and other in line for line in app.log), 20,
                  "the disconnection in the log")
            self.assertEqual(len([line for line in app.log if "no longer available" in line]), lines, app.log[-10:])

    def test_a_text_only_session_ends_without_a_files_line(self):
        (home_a, desk_a, a), (home_b, desk_b, b), _, a_id, b_id = self.two_apps_beside()
        copy_noticed(desk_a, a, "UTF8_STRING", b"only text")
        self.cross(a, b_id)
        wait_clipboard(desk_b, "UTF8_STRING", lambda got: got == b"only text")
        self.come_back(a)

        # A ends the session. Each core tells that the link's files are gone, though none
        # were offered; a line for them would come before the line of the session's end.
        # Only text was copied, so there is none.
        a.command(cmd="disconnect", peer_id=b_id)
        for app, other in ((a, b_id), (b, a_id)):
            app.wait_event("files_unavailable", 20, peer_id=other)
            until(lambda: any("disconnected from" in line and other in line for line in app.log), 20,
                  "the disconnection in the log")
            self.assertEqual([line for line in app.log if "no longer available" in line], [])

    def test_large_folder_appears_in_the_file_domain(self):
        if not os.path.exists("/dev/fuse") or os.geteuid() != 0:
            self.skipTest(needs("/dev/fuse") + " and root")
        (home_a, desk_a, a), (home_b, desk_b, b), mount, a_id, b_id = self.two_apps_beside()

        source = os.path.join(home_a.dir, "Big Folder")
        make_tree(source, 40 << 20, 40)
        copy_noticed(desk_a, a, "text/uri-list", ("file://" + urllib.parse.quote(source) + "\r\n").encode())
        self.cross(a, b_id)
        b.wait_event("files_available", timeout=30)
        offered = time.monotonic()
        uris = wait_clipboard(desk_b, "text/uri-list", lambda got: mount.encode() in got, timeout=15)
        took = time.monotonic() - offered
        # Within 2 s on an idle machine, stretched by the load.
        limit = 2.0 * load_factor()
        self.assertLess(took, limit, f"placeholders took {took:.2f} s (limit {limit:.1f} s)")
        paths = uri_paths(uris)
        self.assertEqual(len(paths), 1)
        self.assertTrue(paths[0].startswith(mount + "/"), paths[0])
        self.assertEqual(os.path.basename(paths[0]), "Big Folder")

        # cp -r inside B's mount namespace, where the domain is mounted.
        target = os.path.join(home_b.dir, "copied")
        copying = time.monotonic()
        subprocess.run(["nsenter", "-t", str(b.proc.pid), "-m", "cp", "-r", paths[0], target], check=True,
                       timeout=120)
        # The placeholders did not wait for the 40 MB: they came sooner than reading them
        # all does in the same run (about a sixth of it on an idle machine), which a busy
        # machine slows alike.
        copied = time.monotonic() - copying
        self.assertLess(took, copied, f"placeholders took {took:.2f} s, reading the files {copied:.2f} s")
        self.assertEqual(tree_digest(target), tree_digest(source))
        # Read whole on demand, the transfer counts to its end on both sides and shows as
        # finished until the reader lets the files go; then the list is empty.
        for app, side in ((b, "receiving"), (a, "sending")):
            app.wait_state(lambda s: any(t["total"] > 0 and t["done"] == t["total"] for t in s["transfers"]),
                           timeout=10, what=f"a finished {side} transfer")
        for app in (a, b):
            app.wait_state(lambda s: not s["transfers"], timeout=40, what="transfer list empty")
        # The status run started with the core reports on its own time: read B's lines
        # until it has (b.state alone is only as new as the last line read).
        b.wait_state(lambda s: s["file_domain"] == "enabled", what="the file extension enabled")

        # B quits while a reader still holds one of its files: the domain leaves with B (its
        # provider stays only for that reader) and no peer byte, clip or copy is left behind.
        def b_providers():
            return self.providers(home_b)

        some = next(os.path.join(d, f) for d, _, fs in os.walk(source) for f in fs)
        held = subprocess.Popen(["nsenter", "-t", str(b.proc.pid), "-m", "sh", "-c", 'exec 3<"$1"; read _', "sh",
                                 os.path.join(paths[0], os.path.relpath(some, source))], stdin=subprocess.PIPE)
        self.addCleanup(held.kill)

        def holds():
            if held.poll() is not None:
                return True
            try:
                return os.readlink(f"/proc/{held.pid}/fd/3").endswith("/" + os.path.basename(some))
            except OSError:
                return False
        until(holds, 10, "the reader holding a file of the domain", every=0.1)
        self.assertIsNone(held.poll(), "the reader could not open a file of the domain")
        self.assertTrue(b_providers())
        rc, _ = b.terminate(timeout=30)
        self.assertEqual(rc, 0, b.log[-20:])
        held.stdin.close()
        held.wait(timeout=10)
        until(lambda: not b_providers(), 10, "B's provider gone after the program and its reader", every=0.1)
        self.assertEqual(os.listdir(os.path.join(home_b.dir, "cache", "mavrole", "clipboard")), [])
        clips = os.path.join(home_b.runtime, "mavrole", "Clips")
        self.assertEqual(os.listdir(clips) if os.path.exists(clips) else [], [])
        self.assertEqual(os.listdir(os.path.join(home_b.dir, "cache", "mavrole", "Pasted")), [])


    def test_files_on_demand_after_an_upgrade_under_the_running_programs(self):
        """An upgrade replaces the provider's executable by a rename while both programs run:
        40 MB still read through the file domain both ways, byte for byte, and the files
        socket still lets no other program in. A removal takes the helper away: quitting
        still ends the program's mount and its provider."""
        if not os.path.exists("/dev/fuse") or os.geteuid() != 0:
            self.skipTest(needs("/dev/fuse") + " and root")
        (home_a, desk_a, a), (home_b, desk_b, b), mount_b, a_id, b_id = self.two_apps_beside()
        mount_a = os.path.join(home_a.runtime, "mavrole", "clipboard")
        # Each program's first state question mounts its provider from the installed file.
        for app in (a, b):
            app.wait_state(lambda s: s["file_domain"] == "enabled", what="the file extension enabled")
        self.assertTrue(self.providers(home_a) and self.providers(home_b))
        libexec = os.path.join(self.prefix, "libexec", "mavrole")
        provider = os.path.join(libexec, "mavrole-files-provider")
        shutil.copy2(provider, provider + ".dpkg-new")
        os.rename(provider + ".dpkg-new", provider)

        def read_through(label, home_from, desk_from, app_from, home_to, desk_to, app_to, mount, control):
            """A 40 MB folder copied on one side, control moved so that the other gets it, read
            there through its file domain: the clip id it came under."""
            source = os.path.join(home_from.dir, "Upgraded " + label)
            make_tree(source, 40 << 20, 41)
            copy_noticed(desk_from, app_from, "text/uri-list",
                         ("file://" + urllib.parse.quote(source) + "\r\n").encode())
            control()
            uris = wait_clipboard(desk_to, "text/uri-list", lambda got: mount.encode() in got, timeout=30)
            paths = uri_paths(uris)
            self.assertEqual(len(paths), 1)
            self.assertTrue(paths[0].startswith(mount + "/"), paths[0])
            target = os.path.join(home_to.dir, "read " + label)
            r = subprocess.run(["nsenter", "-t", str(app_to.proc.pid), "-m", "cp", "-r", paths[0], target],
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, (r.stderr, app_to.log[-10:]))
            self.assertEqual(tree_digest(target), tree_digest(source))
            return os.path.relpath(paths[0], mount).split("/")[0]

        def a_drives_b():
            self.cross(a, b_id)

        clip = read_through("on A", home_a, desk_a, a, home_b, desk_b, b, mount_b, a_drives_b)
        # B's copy goes with control when it comes home to A.
        clips_on_a = read_through("on B", home_b, desk_b, b, home_a, desk_a, a, mount_a, lambda: self.come_back(a))
        self.assertTrue(clips_on_a)

        # Another program of this user on B's files socket, without B's secret or with
        # another, gets no answer, and B says why.
        socket_b = os.path.join(home_b.runtime, "mavrole", "files.sock")
        for shown in (b"", fetch_wire.new_secret().encode() + b"\n"):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(10)
                s.connect(socket_b)
                s.sendall(shown + fetch_wire.request(clip, 1))
                try:
                    self.assertEqual(s.recv(16), b"", shown)
                except ConnectionResetError:
                    pass  # closed with the request unread
        until(lambda: any("refused a client without the secret" in line for line in b.log), 10, "B's refusal")

        # The package removed under the running programs: B quits, and its domain and
        # provider go with it all the same.
        self.assertTrue(self.providers(home_b))
        for name in ("mavrole-files", "mavrole-files-provider"):
            os.unlink(os.path.join(libexec, name))
        rc, _ = b.terminate(timeout=30)
        self.assertEqual(rc, 0, b.log[-20:])
        until(lambda: not self.providers(home_b), 10, "B's provider gone after the program", every=0.1)
        self.assertEqual([line for line in b.log if "not removed" in line], [])

    def cache_on_small_tmpfs(self, app, home, size="16m"):
        """B's cache of fetched contents on a tmpfs of its own, mounted in B's mount
        namespace (where its provider runs), unmounted after the test; answers the folder
        and a reader of the bytes the tmpfs uses."""
        cache = os.path.join(home.dir, "cache", "mavrole", "clipboard")
        pid = str(app.proc.pid)
        # The provider made the folder as it started; the status run started it.
        app.wait_state(lambda s: s["file_domain"] == "enabled", what="the file extension enabled")
        subprocess.run(["nsenter", "-t", pid, "-m", "mount", "-t", "tmpfs", "-o", f"size={size},mode=0700",
                        "tmpfs", cache], check=True)

        def unmount():
            if app.proc.poll() is None:
                subprocess.run(["nsenter", "-t", pid, "-m", "umount", "-l", cache], capture_output=True)
        self.addCleanup(unmount)

        def used():
            out = subprocess.run(["nsenter", "-t", pid, "-m", "stat", "-f", "-c", "%b %f %S %T", cache],
                                 check=True, capture_output=True, text=True).stdout.split()
            assert out[3] == "tmpfs", out
            return (int(out[0]) - int(out[1])) * int(out[2])
        return cache, used

    def test_a_file_the_cache_has_no_room_for_gives_its_bytes_back_and_is_told(self):
        if not os.path.exists("/dev/fuse") or os.geteuid() != 0:
            self.skipTest(needs("/dev/fuse") + " and root")
        (home_a, desk_a, a), (home_b, desk_b, b), mount, a_id, b_id = self.two_apps_beside()
        cache, used = self.cache_on_small_tmpfs(b, home_b)
        empty = used()
        in_b = ["nsenter", "-t", str(b.proc.pid), "-m"]

        def offer(path):
            copy_noticed(desk_a, a, "text/uri-list", ("file://" + urllib.parse.quote(path) + "\r\n").encode())
            self.cross(a, b_id)
            uris = wait_clipboard(desk_b, "text/uri-list",
                                  lambda got: mount.encode() in got and os.path.basename(path).encode() in got,
                                  timeout=30)
            self.come_back(a)
            return uri_paths(uris)[0]

        # 40 MB cannot be cached in 16 MiB: reading fails for want of space, the bytes the
        # fetch took go back, and B says how much is needed and where.
        big = os.path.join(home_a.dir, "big.bin")
        with open(big, "wb") as f:
            f.write(hashlib.sha256(b"big").digest() * (40_000_000 // 32))
        placeholder = offer(big)
        r = subprocess.run([*in_b, "cp", placeholder, os.path.join(home_b.dir, "big.bin")], capture_output=True,
                           text=True, timeout=120)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("No space left on device", r.stderr)
        until(lambda: used() <= empty, 2, "the failed fetch's bytes given back")
        notice = b.wait_state(lambda s: s["last_error"] and s["last_error"].startswith("Not enough disk space"),
                              what="the notice of the full cache")["last_error"]
        self.assertIn(cache, notice)
        self.assertIn("40.0 MB needed", notice)

        # A file that fits (in an offer large enough for placeholders) is read whole; the
        # copy is an ordinary file of this user's mask, as a local copy is.
        fits = os.path.join(home_a.dir, "Fits")
        os.mkdir(fits)
        for name, size in (("small.bin", 4_000_000), ("rest.bin", 14_000_000)):
            with open(os.path.join(fits, name), "wb") as f:
                f.write(hashlib.sha256(name.encode()).digest() * (size // 32))
        folder = offer(fits)
        target = os.path.join(home_b.dir, "small.bin")
        subprocess.run([*in_b, "cp", os.path.join(folder, "small.bin"), target], check=True, timeout=120)
        with open(target, "rb") as got, open(os.path.join(fits, "small.bin"), "rb") as want:
            self.assertTrue(got.read() == want.read(), "the pasted file differs")
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o666 & ~mask)
        self.assertGreaterEqual(used(), 4_000_000)

        # A new copy on A ends the offer: its bytes leave B's cache.
        copy_noticed(desk_a, a, "UTF8_STRING", b"something else")
        until(lambda: used() <= empty, 10, "the ended offer's bytes gone from the cache")


class TwoPrograms(AppRigTest):
    """Two mavrole programs on desks of their own (B right of A), clipboard shared, the
    probes on both desks; no tests of its own."""

    def setUp(self):
        super().setUp()
        if not X_PROBE or not shutil.which("xclip"):
            self.skipTest("needs MAVROLE_X_PROBE and " + needs("xclip"))
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        size = input_pair.A_SIZE
        self.desk_a = self.desk(1, "%dx%d" % size, dbus=True)
        self.desk_b = self.desk(2, "%dx%d" % input_pair.B_SIZE, dbus=True)
        settings = {"pairedOnly": False, "switchDelay": 0.05, "clipboard": True, "sharing": True}
        seed_a = input_pair.seed(a_id, b_id, "beta", self.rig.address(2), {"x": size[0], "y": 0})
        seed_b = input_pair.seed(b_id, a_id, "alpha", self.rig.address(1), {"x": -size[0], "y": 0})
        seed_a["mavrole.settings"] = seed_b["mavrole.settings"] = settings
        self.a_id, self.b_id = a_id, b_id
        self.before_programs()
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        self.a = self.app(1, self.home("alpha", seed_a), program=APP, desk=self.desk_a, leak_check=False)
        self.b = self.app(2, self.home("beta", seed_b), program=APP, desk=self.desk_b, leak_check=False)
        self.on_a = self.desk_a.probe()
        self.on_b = self.desk_b.probe()

    def before_programs(self):
        pass

    def key(self, keysym, down=True):
        self.on_a.call("key", keysym=keysym, down=down)

    def come_home(self):
        """Control+Alt+Super+Escape on A: A's grabs go."""
        for k in ("Control_L", "Alt_L", "Super_L", "Escape"):
            self.key(k)
        for k in ("Escape", "Super_L", "Alt_L", "Control_L"):
            self.key(k, False)
        input_pair.until(lambda: self.on_a.call("grab")["grab"] == {"pointer": "success", "keyboard": "success"},
                         5, "control back on A")


class ClipboardFollowsControl(TwoPrograms):
    """What A copies reaches B only while A drives B, and when control moves there, never
    while nobody drives."""

    def stays_home(self, data, b_has):
        """Copied on A while nobody drives: a while after A's bridge noticed, B's clipboard
        still holds what it had."""
        copy_noticed(self.desk_a, self.a, "UTF8_STRING", data)
        # A window for a send that should not come: one sent at once takes milliseconds,
        # and a slow machine only lets this pass.
        time.sleep(1.5)
        self.assertEqual(clipboard(self.desk_b, "UTF8_STRING"), b_has)

    def test_copied_at_home_stays_home_until_control_moves(self):
        set_clipboard(self.desk_b, "UTF8_STRING", b"B's own")
        input_pair.until(lambda: any("connected to " in line and self.b_id in line for line in self.a.log), 45,
                         "A's session")

        # Connected, nobody drives: nothing leaves A.
        self.on_a.call("move", x=900, y=500)
        self.stays_home(b"a password copied on A", b"B's own")
        # A drives B: the newest clipboard goes along.
        input_pair.push_into_b(self.on_a, self.on_b, 500)
        wait_clipboard(self.desk_b, "UTF8_STRING", lambda got: got == b"a password copied on A", timeout=10)

        # Home again: the next copy stays on A until control moves to B once more. B's log
        # tells why A no longer controls it in words, not by the reason's code.
        self.come_home()
        input_pair.until(lambda: any(self.a_id in line and line.endswith(
            "no longer controls this computer: its pointer left this computer") for line in self.b.log), 5,
            "B's log of A's return home")
        self.stays_home(b"another secret", b"a password copied on A")
        self.on_a.call("move", x=900, y=300)
        input_pair.push_into_b(self.on_a, self.on_b, 300)
        wait_clipboard(self.desk_b, "UTF8_STRING", lambda got: got == b"another secret", timeout=10)
        self.come_home()
        for p in (self.a, self.b):
            p.stop()
            self.assertEqual(p.sanitizer_reports(), [], p.log[-20:])
            # At the default level each log is for people: no empty "clipboard changed: "
            # from the start, no reason told by its code word.
            self.assertEqual(debug_detail(p.log), [])

    def test_copied_on_b_just_before_coming_home_is_pasted_on_a(self):
        """B's bridge tells of a copy only after its next look at the clipboard: control may
        be home by then, and the copy still follows it there."""
        set_clipboard(self.desk_a, "UTF8_STRING", b"A's own")
        input_pair.until(lambda: any("connected to " in line and self.b_id in line for line in self.a.log), 45,
                         "A's session")
        self.on_a.call("move", x=900, y=500)
        input_pair.push_into_b(self.on_a, self.on_b, 500)
        for text in (b"copied on B, home at once", b"copied on B again"):
            set_clipboard(self.desk_b, "UTF8_STRING", text)
            self.come_home()
            wait_clipboard(self.desk_a, "UTF8_STRING", lambda got: got == text, timeout=10)
            self.on_a.call("move", x=900, y=300)
            input_pair.push_into_b(self.on_a, self.on_b, 300)
        self.come_home()
        for p in (self.a, self.b):
            p.stop()
            self.assertEqual(p.sanitizer_reports(), [], p.log[-20:])


class DownloadFromCoreHost(AppRigTest):
    def setUp(self):
        if not BUILD_DIR or not STANDIN:
            self.skipTest("needs MAVROLE_BUILD_DIR and MAVROLE_NOTIFICATION_STANDIN")
        super().setUp()

    def test_received_download_is_notified_with_its_paths(self):
        home = self.home("beta", SETTINGS)
        desk = self.desk(2, size="1280x800", dbus=True)
        standin = NotificationStandIn(desk)
        self.addCleanup(standin.stop)
        # The peer's files are downloaded: the receiving core does not read them on demand.
        os.environ["MAVROLE_ON_DEMAND_FILES"] = "0"
        self.addCleanup(os.environ.pop, "MAVROLE_ON_DEMAND_FILES", None)
        b = self.app(2, home, desk=desk)
        b.wait_state(lambda s: s["core_state"] == "running", what="running core")
        b_id = b.state["device_id"]

        downloads = tempfile.mkdtemp(prefix="mavrole-sender-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        # The sender's name carries ESC, BEL, U+202E and U+2066; the notification shows it clean.
        a = self.host(1, "sender", clipboard=True, files=True, on_demand_files=False, download_directory=downloads,
                      device_name="send\x1b[1m\x07er\u202e\u2066")
        a.wait(peer_up(b_id), timeout=15, what="peer_up")
        self.assertTrue(a.call("qx_core_connect", peer_id=b_id)["result"])
        b.wait_state(lambda s: s["sessions"].get(a.device_id, {}).get("status") == "connected", what="session")

        source = os.path.join(a.dir, "sent")
        os.makedirs(source)
        for name, size in (("one\u202e.txt", 1000), ("two.bin", 300000)):
            with open(os.path.join(source, name), "wb") as f:
                f.write(os.urandom(size))
        uris = "\r\n".join("file://" + urllib.parse.quote(os.path.join(source, n)) for n in ("one\u202e.txt", "two.bin"))
        clip = {"formats": formats_json([("text/uri-list", uris.encode())])}
        self.assertTrue(a.call("qx_core_set_clipboard", json=json.dumps(clip))["result"])
        a.drive(b_id)

        try:
            received = b.wait_event("files_received", timeout=60)
        except AssertionError as e:
            raise AssertionError(f"{e}; the sender saw {[x for x in a.drain() if x.get('event') != 'latency'][-20:]}; "
                                 f"B saw {[x.get('event') for x in b.seen if x.get('event') != 'latency'][-20:]}; "
                                 f"the sender's log {a.log[-20:]}")
        note = standin.next_posted(timeout=10)
        # Received names lose direction controls on disk as in the text shown.
        self.assertEqual(sorted(os.path.basename(p) for p in note["paths"]), ["one.txt", "two.bin"])
        self.assertEqual(sorted(note["paths"]), sorted(received.get("paths", [])))
        self.assertIn("send\ufffd[1m\ufffder", note["summary"])
        self.assertTrue(note["body"].startswith("one.txt"), note["body"])
        for text in (note["summary"], note["body"]):
            self.assertFalse(set(text) & set("\x1b\x07\u202e\u2066"), ascii(text))
        sent_as = {"one.txt": "one\u202e.txt", "two.bin": "two.bin"}
        for p in note["paths"]:
            with open(p, "rb") as got, open(os.path.join(source, sent_as[os.path.basename(p)]), "rb") as want:
                self.assertEqual(got.read(), want.read())
        b.wait_state(lambda s: not s["transfers"], what="transfer list empty")


if __name__ == "__main__":
    unittest.main()
