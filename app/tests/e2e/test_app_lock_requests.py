"""A lock asked for while A drives B locks, whenever the last key was typed. A drives B (as
in test_app_input), a key typed on A reaches B, and half a second later a lock is asked
for: the lid closes (logind's PrepareForSleep), logind's Lock comes, or GNOME Shell's
screen saver is asked to lock (org.gnome.ScreenSaver.Lock on the session bus), or another of
the desktops' Lock calls comes (each screen saver's name and object, with its interface or
with none, as qdbus sends it; lock_caller.py). A's locker
tries once, as GNOME Shell's does, and holds a delay lock on sleep until it has locked.
Each time the screen locks within 2 s, before the sleep, control is home and what is typed
on A goes to the locker, never to B.

The same with GNOME Shell 43 itself (`--x11`) on A's desk, with stand-ins for what it finds
of a GNOME session (logind; GDM, without which it never locks): a lock asked for half a
second after a key, or after a 6 s pause, locks; after a pause A's grabs go down within
100 ms (the shell holds over a thousand keys and modifiers of its own) and the first key,
a letter or Super, reaches B and nothing on A; and Super while driving reaches B without
opening the shell's overview on A."""
import re
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import test_app_input as pair
from mavrole_test.desk import SYSTEM_PYTHON
from mavrole_test.timing import load_factor, until
from mavrole_test.tools import needs

LOCKER_STANDIN = os.environ.get("MAVROLE_LOCKER_STANDIN", "")
LOCK_CALLER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lock_caller.py")
SESSION_STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gnome_session_standin.py")
# Runs of each way of asking: the lid and logind's Lock as often as the fault was counted.
RUNS = {"the lid closed": 10, "logind's Lock": 10, "GNOME Shell's Lock": 4}
# The desktops' other Lock calls, once each: (service, object, interface); None: the call
# names no interface, as qdbus sends it (Plasma's and many scripts' way).
LOCK_CALLS = [
    ("org.freedesktop.ScreenSaver", "/ScreenSaver", None),
    ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", None),
    ("org.kde.screensaver", "/ScreenSaver", None),
    ("org.kde.ksmserver", "/ScreenSaver", None),
    ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", None),
    ("org.mate.ScreenSaver", "/org/mate/ScreenSaver", None),
    ("org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", None),
    ("org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", None),
    ("org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", "org.xfce.ScreenSaver"),
]
# The moment after the key when the lock is asked for.
AFTER_THE_KEY = 0.5
# A lock asked for takes within this (stretched on oversubscribed processors).
LOCKS_WITHIN = 2
# A pause of the person at A: longer than the program waits before it puts its grabs down.
PAUSE = 6
PUT_DOWN = "mavrole.input: nobody touched this computer for a while"
# The program's grabs go down within this, however many passive grabs the shell holds.
PUT_DOWN_WITHIN_MS = 100


class LockPair(pair.InputPair):
    """A drives B; A logs what it does about locks."""

    def home(self, name, seed=None):
        h = super().home(name, seed)
        if name == "alpha":
            h.extra_env["QT_LOGGING_RULES"] = "mavrole.input.debug=true;mavrole.session.debug=true"
        return h

    def no_longer_driven(self):
        line = f"mavrole.core: alpha ({self.a_id}) no longer controls this computer"
        return sum(l.startswith(line) for l in list(self.b.log))

    def drive_and_type(self):
        """A drives B and a key typed on A reaches B; answers how often B was left before."""
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)
        self.on_b.call("window")
        self.on_b.drain()
        left = self.no_longer_driven()
        self.tap("a")
        self.assertEqual(self.typed_on_b(1), ["a"])
        return left

    def nothing_reaches_b(self, why, key=True):
        """Control is home: a key (unless not) and a move on A reach nothing on B."""
        at = self.on_b.pointer()
        if key:
            self.tap("z")
        self.on_a.call("move_by", dx=40, dy=10)
        time.sleep(0.3)  # a window for a key or a move that should not reach B
        self.assertEqual((self.presses_on_b(), self.on_b.pointer()), ([], at), why)

    def with_a_log(self, step, *args):
        """Runs a step; its failure says what A logged last."""
        try:
            return step(*args)
        except AssertionError as e:
            raise AssertionError(f"{e}\nA: {self.a.log[-25:]}") from None


class LockRequests(LockPair):
    def setUp(self):
        super().setUp()
        if not LOCKER_STANDIN:
            self.skipTest("needs MAVROLE_LOCKER_STANDIN")
        if subprocess.run([SYSTEM_PYTHON, "-c", "import gi"], capture_output=True).returncode != 0:
            self.skipTest(needs("python3-gi"))
        # The locker takes every screen saver's name, the session's too.
        self.saver_a.stop()
        self.locker = self.desk_a.tool([LOCKER_STANDIN, "--every-name"], "locker stand-in")
        self.caller = self.desk_a.tool([SYSTEM_PYTHON, LOCK_CALLER], "lock caller")

    def assert_locked(self, name, asked, left, slept, took, ways):
        """The locker locked within 2 s of the request (and before the sleep); control is
        home (B had been left `left` times before), and what is typed on A goes to the locker."""
        locked = self.locker.wait_event(lambda e: e["event"] == "locked", timeout=10, what=f"the lock ({name})")
        took.append(time.monotonic() - asked)
        ways.append(locked["by"])
        self.assertLessEqual(took[-1], LOCKS_WITHIN * load_factor(), name)
        if slept:
            slept = self.logind_a.wait_event(lambda e: e["event"] == "slept", timeout=10, what="the sleep")
            self.assertTrue(slept["locked"], "asleep unlocked")
        until(lambda: self.no_longer_driven() > left, 5, f"B no longer driven ({name})")
        self.nothing_reaches_b(name)
        e = self.locker.wait_event(lambda e: e["event"] == "key_press", what="z in the locker")
        self.assertEqual(e["keysym"], "z")

    def lock_soon_after_a_key(self, name, ask, lid, took, ways):
        self.locker.drain()
        self.logind_a.drain()
        left = self.drive_and_type()
        time.sleep(AFTER_THE_KEY)  # the moment after the key: the behaviour under test
        asked = time.monotonic()
        ask()
        try:
            self.assert_locked(name, asked, left, slept=ask is lid, took=took, ways=ways)
        finally:
            if ask is lid:
                self.logind_a.send("wake")
                self.logind_a.wait_event(lambda e: e["event"] == "woke", what="the wake")
            self.locker.call("unlock")

    def test_a_lock_asked_for_half_a_second_after_a_key_locks(self):
        self.on_a.call("repeat", delay=pair.NO_REPEAT)
        self.on_a.call("window")

        def lid():
            self.logind_a.send("sleep", timeout=5)

        def logind_lock():
            self.logind_a.send("lock")

        def shell_lock():
            # As a shortcut daemon or a script asks; no answer awaited.
            self.desk_a.run(["dbus-send", "--session", "--type=method_call", "--dest=org.gnome.ScreenSaver",
                             "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.Lock"], check=True)

        def call(service, path, interface):
            return lambda: self.caller.call("lock", service=service, path=path, interface=interface)

        took, ways = [], []
        for name, ask in (("the lid closed", lid), ("logind's Lock", logind_lock), ("GNOME Shell's Lock", shell_lock)):
            for run in range(RUNS[name]):
                with self.subTest(f"{name}, run {run + 1}"):
                    self.with_a_log(self.lock_soon_after_a_key, name, ask, lid, took, ways)
        for service, path, interface in LOCK_CALLS:
            name = f"{service} {path} {interface or '(no interface)'}.Lock"
            with self.subTest(name):
                self.with_a_log(self.lock_soon_after_a_key, name, call(service, path, interface), lid, took, ways)
        print(f"locked {len(took)} times, {min(took):.2f} to {max(took):.2f} s after the request, at: {ways}")
        self.assertEqual(self.on_a.call("keys_down")["keys_down"], [])
        self.assert_clean_exit(self.a, self.b)


# Runs of each way of asking under GNOME Shell, and how often its start is tried: some of
# its starts hang (GLib's spawn of ibus-daemon waits for a forked child that never gets to
# run the program).
SHELL_RUNS = 3
SHELL_STARTS = 5


class UnderGnomeShell(LockPair):
    def setUp(self):
        if not shutil.which("gnome-shell"):
            self.skipTest(needs("gnome-shell"))
        if subprocess.run([SYSTEM_PYTHON, "-c", "import gi"], capture_output=True).returncode != 0:
            self.skipTest(needs("python3-gi"))
        super().setUp()
        self.session = self.desk_a.tool([SYSTEM_PYTHON, SESSION_STANDIN], "GNOME session stand-in")
        self.shell_dir = tempfile.mkdtemp(prefix="mavrole-gnome-shell-")
        self.addCleanup(shutil.rmtree, self.shell_dir, True)
        self.start_shell()

    def start_shell(self):
        """GNOME Shell as A's window manager and locker, its start tried again while it hangs;
        then out of the overview it starts in (which holds the keyboard)."""
        home, runtime = os.path.join(self.shell_dir, "home"), os.path.join(self.shell_dir, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        # It locks only where logind has seats (/run/systemd/seats): a machine without them
        # gets them in a mount namespace of the shell's own.
        script = ("[ -d /run/systemd/seats ] || { mount -t tmpfs none /run && mkdir -p /run/systemd/seats; }; "
                  "exec gnome-shell --x11")
        env = {"XDG_SESSION_ID": "2", "HOME": home, "XDG_RUNTIME_DIR": runtime}
        for attempt in range(SHELL_STARTS):
            log = os.path.join(self.shell_dir, f"gnome-shell-{attempt}.log")
            with open(log, "wb") as out:
                shell = self.desk_a.popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                          env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                          start_new_session=True)
            self.addCleanup(self.end_group, shell)
            try:
                until(lambda: "GNOME Shell started" in open(log, errors="replace").read(), 8, "GNOME Shell started")
            except AssertionError:
                print(f"GNOME Shell start {attempt + 1} hung: tried again")
                self.end_group(shell)
                continue
            self.shell_starts = attempt + 1
            self.tap("Escape")
            until(lambda: not self.a_grabbed(), 10, "out of GNOME Shell's overview", every=0.2)
            return
        self.fail(f"GNOME Shell did not start in {SHELL_STARTS} tries")

    def end_group(self, proc):
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def locked_hint(self, value, what):
        self.logind_a.wait_event(lambda e: e["event"] == "locked_hint" and e["value"] == value, timeout=10,
                                 what=what)

    def lock_soon_after_a_key(self, name, ask, took, after=AFTER_THE_KEY):
        self.logind_a.drain()
        left = self.drive_and_type()
        time.sleep(after)  # the moment after the key: the behaviour under test
        asked = time.monotonic()
        ask()
        try:
            self.locked_hint(True, f"GNOME Shell locked ({name})")
            took.append(time.monotonic() - asked)
            self.assertLessEqual(took[-1], LOCKS_WITHIN * load_factor(), name)
            if name == "the lid closed":
                slept = self.logind_a.wait_event(lambda e: e["event"] == "slept", timeout=10, what="the sleep")
                self.assertTrue(slept["locked"], "asleep unlocked")
            until(lambda: self.no_longer_driven() > left, 5, f"B no longer driven ({name})")
            # No key: one would have the shell ask GDM, which is not there, for a password,
            # and then it never unlocks.
            self.nothing_reaches_b(name, key=False)
        finally:
            # Unlocked before the wake: woken, the shell asks for a password (of GDM, which
            # is not there) before it lets go.
            self.logind_a.send("unlock")
            self.locked_hint(False, "GNOME Shell unlocked")
            if name == "the lid closed":
                self.logind_a.send("wake")
                self.logind_a.wait_event(lambda e: e["event"] == "woke", what="the wake")
            until(lambda: not self.a_grabbed(), 10, "GNOME Shell's lock screen gone", every=0.2)

    def test_a_lock_asked_for_soon_after_a_key_locks_and_a_first_key_goes_to_b(self):
        self.on_a.call("repeat", delay=pair.NO_REPEAT)
        self.on_a.call("window")
        asks = (("the lid closed", lambda: self.logind_a.send("sleep", timeout=5)),
                ("logind's Lock", lambda: self.logind_a.send("lock")),
                # The shell's own name: org.gnome.ScreenSaver is a gjs program that passes the
                # calls on to it, started on demand where gjs is installed.
                ("GNOME Shell's Lock", lambda: self.desk_a.run(
                    ["dbus-send", "--session", "--type=method_call", "--dest=org.gnome.Shell.ScreenShield",
                     "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.Lock"], check=True)))
        took = []
        for name, ask in asks:
            for run in range(SHELL_RUNS):
                with self.subTest(f"{name}, run {run + 1}"):
                    self.with_a_log(self.lock_soon_after_a_key, name, ask, took)
        after_a_pause = []
        for run in range(SHELL_RUNS):
            with self.subTest(f"GNOME Shell's Lock after a pause, run {run + 1}"):
                self.with_a_log(self.lock_soon_after_a_key, "GNOME Shell's Lock after a pause", asks[2][1],
                                after_a_pause, PAUSE)
        print(f"GNOME Shell started at try {self.shell_starts}; locked {len(took)} times, "
              f"{min(took):.2f} to {max(took):.2f} s after the request; after a pause: "
              f"{[round(t, 2) for t in after_a_pause]} s")

        with self.subTest("the first key after a pause"):
            self.with_a_log(self.first_key_after_a_pause)
        with self.subTest("Super while driving"):
            self.with_a_log(self.super_while_driving)
        self.assert_clean_exit(self.a, self.b)

    def overview_active(self):
        r = self.desk_a.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                             "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
                             "OverviewActive"], text=True, check=True)
        return "true" in r.stdout

    def super_on_b_alone(self, why):
        """Super pressed on A and let go once B has it (a person's tap takes longer): B had it,
        and the shell's overview stayed closed on A."""
        self.key("Super_L")
        until(lambda: "Super_L" in self.held_on_b(), 10, f"Super held on B ({why})")
        self.key("Super_L", False)
        until(lambda: self.held_on_b() == [], 10, f"Super let go on B ({why})")
        self.assertFalse(self.overview_active(), f"GNOME Shell's overview opened on A ({why})")

    def first_key_after_a_pause(self):
        """The shell holds passive grabs of over a thousand keys and modifiers: after a 6 s
        pause A's grabs went down within 100 ms, and the first key, a letter or the shell's
        overview key, reaches B alone."""
        self.drive_and_type()
        for key in ("b", "Super_L"):
            put_down = pair.logged(self.a, PUT_DOWN)
            time.sleep(PAUSE)  # the person's pause: the behaviour under test
            until(lambda: pair.logged(self.a, PUT_DOWN) > put_down, 10, "A's grabs put down")
            line = [line for line in list(self.a.log) if line.startswith(PUT_DOWN)][-1]
            took = float(re.search(r"\(in ([0-9.]+) ms\)", line).group(1))
            print(f"grabs put down in {took} ms")
            self.assertLess(took, PUT_DOWN_WITHIN_MS, line)
            self.on_a.drain()
            self.on_b.drain()
            if key == "b":
                self.tap("b")
                self.assertEqual(self.typed_on_b(1), ["b"])
            else:
                self.super_on_b_alone("the first key after a pause")
            self.on_a.call("sync")
            self.on_a.call("sync")
            self.assertEqual([e for e in self.on_a.drain() if e["event"] != "motion"], [], key)

    def super_while_driving(self):
        self.drive_and_type()
        for run in range(3):
            self.super_on_b_alone(f"while driving, run {run + 1}")


if __name__ == "__main__":
    unittest.main()
