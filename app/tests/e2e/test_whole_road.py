"""The whole road, as a person walks it, with the installed program: `cmake --install` into
a staging prefix, then two installed `mavrole` programs (alpha and beta, each in a network
namespace and a host name of its own, each with Xvfb, a session bus, an accessibility bus
and a stand-in screen saver), driven only through AT-SPI and XTest:

    install      the staged tree answers --version
    start        both programs start on their desks, nothing seeded but the user's settings
    discover     beta's row on alpha offers "Connect"
    pair         "Connect", then "Pair" in the "Pair with …" prompt on both sides (same code)
    arrange      beta's chip dragged to the right of alpha's display in alpha's editor
    cross        the pointer pushed over alpha's right edge drives beta; keys typed arrive there
    paste        text copied on beta is pasted on alpha once control comes home
    small folder a 3 MiB folder copied on alpha reads on beta as a local copy
    large folder a 40 MiB folder copied on alpha reads on beta through the file domain
    lock         alpha's screen locks: beta's follows
    quit         beta quits from its tray menu
    restart      beta starts again: reconnected, nobody asked

Each phase says what failed, with the programs' last lines. A phase whose piece is not in
this build yet is listed in NOT_LANDED with the reason: it is reported as SKIP (its stand-in
keeps the road going), the later phases still run, and the test ends as skipped so the
summary shows it (in CI, where NOT_LANDED must be empty, that skip is a failure); delete the
entry once the piece is merged."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from mavrole_test.app import AppRigTest, running_from, with_host_name
from mavrole_test.desk import X_PROBE, can_use_accessibility
from mavrole_test.timing import load_factor
from mavrole_test.tools import needs
from clip_desk import BUILD_DIR, copy_noticed, wait_clipboard
import test_app_arrangement as arrangement_e2e  # helpers only: their test classes are not collected
import test_app_clipboard as clipboard_e2e
import test_app_pairing_ui as pairing_e2e
import test_app_presence as presence_e2e
from test_app_input import push_into_b, until

# Pieces a phase needs that have not reached this branch: phase -> why it is skipped.
NOT_LANDED: dict[str, str] = {}

A_SIZE, B_SIZE = (1920, 1080), (1440, 900)
# What a person sets in the settings window before the road: clipboard sharing and locking
# together are off until chosen; no diagnostics question in the way.
SETTINGS = {"mavrole.settings": {"clipboard": True, "lockSync": True, "switchDelay": 0.05, "diagnostics": False}}
TRAY_STANDIN = os.environ.get("MAVROLE_TRAY_STANDIN", "")
SCREEN_SAVER_STANDIN = os.environ.get("MAVROLE_SCREEN_SAVER_STANDIN", "")


def log(text):
    print(f"[road] {text}", file=sys.stderr, flush=True)


class Side:
    """One computer of the road: its desk, accessibility reader, screen saver, home and program."""

    def __init__(self, test, index, name, size, tray=False):
        self.test, self.index, self.name = test, index, name
        self.desk = test.desk(index, "%dx%d" % size, dbus=True, accessibility=True)
        self.screen = pairing_e2e.Screen(self.desk)
        self.saver = presence_e2e.ScreenSaver(self.desk)
        test.addCleanup(self.saver.stop)
        self.tray = None
        if tray:
            import test_app_tray  # lands with the tray menu
            self.tray = test_app_tray.TrayHost(self.desk)
            test.addCleanup(self.tray.stop)
        self.home = test.home(name, SETTINGS)
        self.program = with_host_name(test.prefix, os.path.join(test.prefix, "bin", "mavrole"), name)
        self.app = None
        self.probe = None

    def start(self):
        # The accessibility bus is found through the session bus; the program keeps the
        # runtime folder of its home (where its file domain is mounted).
        self.app = self.test.app(self.index, self.home, self.program, leak_check=False, desk=self.desk)
        self.test.unmount_after(self)
        return self.app

    def device_id(self, timeout=20):
        return until(lambda: self.home.stored().get("mavrole.device-id"), timeout, f"{self.name}'s device id")

    def button(self, name, timeout=45):
        return self.screen.wait_for("push button", name, timeout, f"button {name!r} on {self.name}")

    def pairing_dialogs(self):
        return self.screen.pairing_dialogs()

    def mount(self):
        return os.path.join(self.home.runtime, "mavrole", "clipboard")

    def trusted(self):
        return [t["peer_id"] for t in json.loads(self.home.stored().get("mavrole.trusted-peers", "[]"))]


class WholeRoad(AppRigTest):
    def setUp(self):
        if not BUILD_DIR or not X_PROBE or not SCREEN_SAVER_STANDIN:
            self.skipTest("needs MAVROLE_BUILD_DIR, MAVROLE_X_PROBE and MAVROLE_SCREEN_SAVER_STANDIN")
        if not can_use_accessibility():
            self.skipTest("needs at-spi2-core and python3-pyatspi")
        for tool in ("Xvfb", "xclip", "dbus-daemon", "nsenter", "unshare", "cmake"):
            if not shutil.which(tool):
                self.skipTest(needs(tool))
        if not os.path.exists("/dev/fuse"):
            self.skipTest(needs("/dev/fuse"))
        super().setUp()
        self.prefix = tempfile.mkdtemp(prefix="mavrole-road-")
        self.addCleanup(shutil.rmtree, self.prefix, True)
        self.addCleanup(self.nothing_left_running)
        self.sides = []
        self.skipped = []

    # Bookkeeping.

    def phase(self, name, run):
        """Runs one phase; a failure names the phase and shows both programs' last lines."""
        started = time.monotonic()
        if name in NOT_LANDED:
            log(f"SKIP {name}: {NOT_LANDED[name]}")
            self.skipped.append(name)
        else:
            log(f"phase {name} ...")
        try:
            run()
        except Exception as e:
            tails = "".join(f"\n--- {s.name}'s last lines:\n" + "\n".join(s.app.log[-15:]) for s in self.sides
                            if s.app)
            raise AssertionError(f"phase '{name}' failed: {e}{tails}") from e
        log(f"{'stand-in' if name in NOT_LANDED else 'ok'} {name} ({time.monotonic() - started:.1f} s)")

    def nothing_left_running(self):
        """No program of the staged tree (the file provider above all) outlives the test. Those
        that end by themselves as their program or desk goes (the input guard) are given the
        moment a busy machine takes to schedule them."""
        try:
            until(lambda: running_from(self.prefix) == [], 10, "no program of the staged tree running")
        except AssertionError:
            self.assertEqual(running_from(self.prefix), [], "programs of the staged tree still running")

    def unmount_after(self, side):
        """The file domain is mounted in the program's own mount namespace; it goes first."""
        app, mount = side.app, side.mount()

        def unmount():
            if app.proc.poll() is not None:
                return
            pid = str(app.proc.pid)
            with open(f"/proc/{pid}/mountinfo") as f:
                if any(f" {mount} " in line for line in f):
                    subprocess.run(["nsenter", "-t", pid, "-m", "fusermount3", "-uz", mount], capture_output=True)
        self.addCleanup(unmount)

    # The road.

    def test_whole_road(self):
        self.phase("install", self.install)
        self.phase("start", self.start)
        self.phase("discover", self.discover)
        self.phase("pair", self.pair)
        self.phase("arrange", self.arrange)
        self.phase("cross", self.cross)
        self.phase("paste", self.paste)
        self.phase("small folder", self.small_folder)
        self.phase("large folder", self.large_folder)
        self.phase("lock", self.lock)
        self.phase("quit", self.quit)
        self.phase("restart", self.restart)
        for side in self.sides:
            side.app.stop()
            self.assertEqual(side.app.sanitizer_reports(), [], side.app.log[-20:])
        if self.skipped:
            self.skipTest("phases on stand-ins until their pieces land: " +
                          "; ".join(f"{p}: {NOT_LANDED[p]}" for p in self.skipped))

    def install(self):
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        program = os.path.join(self.prefix, "bin", "mavrole")
        for path in (program, os.path.join(self.prefix, "libexec", "mavrole", "mavrole-files"),
                     os.path.join(self.prefix, "libexec", "mavrole", "mavrole-files-provider")):
            self.assertTrue(os.access(path, os.X_OK), f"not installed: {path}")
        r = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=30,
                           env={"PATH": os.environ["PATH"], "HOME": self.prefix})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("mavrole "), r.stdout)

    def start(self):
        self.a = Side(self, 1, "alpha", A_SIZE)
        self.b = Side(self, 2, "beta", B_SIZE, tray="quit" not in NOT_LANDED)
        self.sides = [self.a, self.b]
        for side in self.sides:
            side.start()
        self.a_id, self.b_id = self.a.device_id(), self.b.device_id()

    def discover(self):
        # beta's row, by its computer's name, with "Connect".
        self.a.screen.wait(lambda n, _: n["name"] == "beta", what="beta's row on alpha")
        self.connect = self.a.button("Connect")

    def pair(self):
        self.a.screen.press(self.connect)
        _, inside_a, codes_a = self.a.screen.pairing_dialog()
        _, inside_b, codes_b = self.b.screen.pairing_dialog()
        self.assertEqual(len(codes_a), 1, f"no single code in alpha's prompt: {inside_a}")
        self.assertEqual(codes_a, codes_b, "the two prompts show different codes")
        self.a.screen.press(self.a.screen.button(inside_a, "Pair"))
        self.b.screen.press(self.b.screen.button(inside_b, "Pair"))
        self.a.button("Disconnect")
        until(lambda: self.a.trusted() == [self.b_id] and self.b.trusted() == [self.a_id], 20,
              "each trusting the other in its preferences")
        self.assertEqual(self.a.pairing_dialogs() + self.b.pairing_dialogs(), [], "a prompt stayed open")

    def arrange(self):
        self.on_a, self.on_b = self.a.desk.probe(), self.b.desk.probe()
        items = lambda: self.a.desk.accessible_items()  # noqa: E731

        def item(name, role=None, min_height=1):
            def found():
                for it in items():
                    if it["name"] == name and (role is None or it["role"] == role) and it.get("height", 0) >= min_height:
                        return it
                return None
            return until(found, 60, f"accessible {name!r} in alpha's window", every=0.5)

        editor = item("Screen Arrangement", min_height=200)
        chip = item("beta", role="list item")
        tray_top = editor["y"] + editor["height"] - arrangement_e2e.TRAY
        self.assertGreater(chip["y"], tray_top - 1, "beta's chip is not in the editor's tray")
        target = arrangement_e2e.canvas_point(editor, (A_SIZE[0] + B_SIZE[0] / 2, A_SIZE[1] / 2), (0, 0) + A_SIZE,
                                              B_SIZE)
        start = (chip["x"] + chip["width"] // 2, chip["y"] + chip["height"] // 2)
        self.on_a.call("move", x=start[0], y=start[1])
        time.sleep(0.1)
        self.on_a.call("button", button=1, down=True)
        for i in range(1, 13):
            self.on_a.call("move", x=round(start[0] + (target[0] - start[0]) * i / 12),
                           y=round(start[1] + (target[1] - start[1]) * i / 12))
            time.sleep(0.03)
        time.sleep(0.1)
        self.on_a.call("button", button=1, down=False)
        until(lambda: (arrangement_e2e.placements(self.a.home).get(self.b_id) or {}).get("x") == A_SIZE[0], 30,
              "beta placed right of alpha in alpha's preferences")
        until(lambda: (arrangement_e2e.placements(self.b.home).get(self.a_id) or {}).get("x") == -A_SIZE[0], 30,
              "alpha placed left of beta in beta's preferences")

    def come_home(self):
        """Over beta's left edge: alpha has its pointer again."""
        bx, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: self.on_a.call("grab")["grab"] == {"pointer": "success", "keyboard": "success"}, 10,
              "control back on alpha over beta's left edge")

    def go_to_b(self, y=500):
        self.on_a.call("move", x=900, y=y)
        return push_into_b(self.on_a, self.on_b, y)

    def cross(self):
        self.on_b.call("window")
        self.on_b.drain()
        x, y = self.go_to_b()
        # Where beta's pointer entered is its first move in beta's window: the pushes that
        # crossed after it (more of them the longer a busy machine takes to show the
        # crossing) only move it on from there.
        entry = self.on_b.wait_event(lambda e: e["event"] == "motion", what="beta's pointer entering")
        self.assertLessEqual(entry["x"], 40, "beta's pointer did not enter at its left edge")
        self.on_a.call("move_by", dx=120, dy=-60)
        # The pushes that crossed move only rightwards, 2 at a time, and one may still be on
        # its way on a busy machine: the move has arrived when beta's pointer is 60 higher
        # and 120 further right, give or take such a push.
        def moved():
            bx, by = self.on_b.pointer()
            return by == y - 60 and bx - (x + 120) in range(0, 21, 2)
        until(moved, 5, "beta's pointer following alpha's mouse")
        for keysym in ("h", "i"):
            self.on_a.call("key", keysym=keysym, down=True)
            self.on_a.call("key", keysym=keysym, down=False)
        presses = []
        until(lambda: len(presses) >= 2 or presses.extend(
            e["keysym"] for e in self.on_b.drain() if e["event"] == "key_press"), 10, "keys typed on beta")
        self.assertEqual(presses[:2], ["h", "i"])
        until(lambda: self.on_b.call("keys_down")["keys_down"] == [], 5, "no key held on beta")

    def paste(self):
        # Still on beta: its user copies there, comes home and pastes on alpha.
        text = "copied on beta — ünïcode ✓".encode()
        copy_noticed(self.b.desk, self.b.app, "UTF8_STRING", text)
        self.come_home()
        wait_clipboard(self.a.desk, "UTF8_STRING", lambda got: got == text, timeout=15)

    def copy_folder_on_a(self, name, size, seed):
        source = os.path.join(self.a.home.dir, name)
        clipboard_e2e.make_tree(source, size, seed)
        uris = ("file://" + urllib.parse.quote(source) + "\r\n").encode()
        copy_noticed(self.a.desk, self.a.app, "text/uri-list", uris)
        return source

    def small_folder(self):
        source = self.copy_folder_on_a("Small Folder", 3 << 20, 3)
        self.go_to_b(400)
        uris = wait_clipboard(self.b.desk, "text/uri-list", lambda got: b"Pasted" in got, timeout=30)
        paths = clipboard_e2e.uri_paths(uris)
        self.assertEqual([os.path.basename(p) for p in paths], ["Small Folder"])
        self.assertTrue(paths[0].startswith(os.path.join(self.b.home.dir, "cache", "mavrole", "Pasted") + "/"),
                        f"not a local copy: {paths[0]}")
        self.assertEqual(clipboard_e2e.tree_digest(paths[0]), clipboard_e2e.tree_digest(source))
        self.come_home()

    def large_folder(self):
        source = self.copy_folder_on_a("Large Folder", 40 << 20, 40)
        self.go_to_b(300)
        mount = self.b.mount()
        uris = wait_clipboard(self.b.desk, "text/uri-list", lambda got: mount.encode() in got, timeout=30)
        paths = clipboard_e2e.uri_paths(uris)
        self.assertEqual([os.path.basename(p) for p in paths], ["Large Folder"])
        self.assertTrue(paths[0].startswith(mount + "/"), f"not in the file domain: {paths[0]}")
        # Read where beta's programs see the domain: in its mount namespace.
        target = os.path.join(self.b.home.dir, "read")
        subprocess.run(["nsenter", "-t", str(self.b.app.proc.pid), "-m", "cp", "-r", paths[0], target], check=True,
                       timeout=90)
        self.assertEqual(clipboard_e2e.tree_digest(target), clipboard_e2e.tree_digest(source))
        self.come_home()

    def lock(self):
        self.a.saver.drain()
        self.b.saver.drain()
        locked_at = time.monotonic()
        self.a.saver.set_active(True)
        self.b.saver.expect("lock", timeout=5)
        # The bound is the behaviour; a busy machine stretches it, as every time figure here.
        self.assertLess(time.monotonic() - locked_at, 2.0 * load_factor(), "beta locked late")
        self.assertTrue(self.a.saver.quiet("lock", 1.5), "beta's lock came back to alpha")
        for side in self.sides:
            side.saver.set_active(False)

    def quit(self):
        if self.b.tray:
            menu = self.b.tray.call("layout")["layout"]
            quit_items = [c["id"] for c in menu["children"]
                          if c["props"].get("label", "").replace("_", "").replace("&", "") == "Quit Mavrole"]
            self.assertEqual(len(quit_items), 1, f"no single \"Quit Mavrole\" in beta's tray menu: {menu}")
            self.b.tray.call("click", id=quit_items[0])
            rc = self.b.app.proc.wait(timeout=15 * load_factor())
        else:
            rc, _ = self.b.app.terminate()
        self.assertEqual(rc, 0, "beta did not quit cleanly")
        self.assertEqual(self.b.app.sanitizer_reports(), [], self.b.app.log[-20:])
        self.b.app.stop()
        self.a.screen.wait_gone("push button", "Disconnect")

    def restart(self):
        self.b.saver.drain()
        self.b.start()
        self.a.button("Disconnect", timeout=60)
        # A window for a question that should not come, once connected again (a slow
        # machine only lets this pass).
        time.sleep(1)
        self.assertEqual(self.a.pairing_dialogs() + self.b.pairing_dialogs(), [], "someone was asked again")
        self.assertEqual((self.a.trusted(), self.b.trusted()), ([self.b_id], [self.a_id]))
        # And the road still goes: the arrangement held and the pointer crosses.
        self.on_b.call("window")
        self.go_to_b(600)
        self.come_home()


if __name__ == "__main__":
    unittest.main()
