"""Screen lockers on a computer that drives another. A drives B (as in test_app_input); nobody
touches A for 5 s; a locker starts there as an idle timer or a command starts it: the real
i3lock, xsecurelock, xscreensaver (`xscreensaver-command -lock`) and xss-lock started by the
X server's own screen saver (`xset s 5 0`), and a locker of ours that covers the screen and
tries once to take the keyboard and pointer, as a desktop shell's lock does. Each locks at
its first try, control comes home, and nothing typed or moved on A afterwards reaches B. A
person who pauses without a locker and comes back goes on driving B: the first key and the
first move arrive there, and nothing reaches A's own window, nor a popup or a dialog that
opened under the parked pointer meanwhile (under openbox)."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import test_app_input as pair
from mavrole_test.timing import until
from mavrole_test.tools import needs
from mavrole_test.window_managers import WindowManager

TOOLS = ("i3lock", "xsecurelock", "xscreensaver", "xscreensaver-command", "xss-lock", "xset", "setpriv", "openbox",
         "xprop")
# A's debug line once nobody has touched it long enough for a locker to take its input
# (waited for only where the load holds A back).
PUT_DOWN = "mavrole.input: nobody touched this computer for a while"
TAKEN = "mavrole.input: another program took the keyboard and pointer (a screen locker): control back on this computer"
# Or the lock heard first: xss-lock marks the session locked (logind's LockedHint) as it starts its locker.
HEARD = "mavrole.session: screen locked:"
# Nobody touching A for this long leaves a locker free to take its keyboard and pointer.
IDLE = 5


def ended(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Lockers(pair.InputPair):
    def setUp(self):
        missing = [t for t in TOOLS if not shutil.which(t)]
        if missing:
            self.skipTest(needs(*missing))
        super().setUp()

    def home(self, name, seed=None):
        h = super().home(name, seed)
        if name == "alpha":
            h.extra_env["QT_LOGGING_RULES"] = "mavrole.input.debug=true"  # tells when the grabs are put down
        return h

    def popen_on_a(self, args, **kwargs):
        """A program on A's desk, ended (its whole process group) when the test ends."""
        proc = self.desk_a.popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.addCleanup(self.end_group, proc)
        return proc

    def end_group(self, proc):
        """Ends a program started in a session of its own and whatever it started there
        (xss-lock's i3lock): the group is the one the test made, named by the program's pid."""
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        ended(proc)

    def as_nobody(self, args):
        """xscreensaver refuses to lock for root; the rig runs as root."""
        if not hasattr(self, "nobody_home"):
            self.nobody_home = tempfile.mkdtemp(prefix="mavrole-xscreensaver-")
            self.addCleanup(shutil.rmtree, self.nobody_home, True)
            shutil.chown(self.nobody_home, "nobody")
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", f"HOME={self.nobody_home}",
                *args]

    def keyboard_held_elsewhere(self):
        return self.on_a.call("grab")["grab"]["keyboard"] == "already_grabbed"

    def drive_and_touch(self):
        """A drives B; a key typed on A arrives on B. Answers when A was last touched."""
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)
        self.on_b.call("window")
        self.on_b.drain()
        put_down = pair.logged(self.a, PUT_DOWN)
        self.tap("a")
        touched = time.monotonic()
        self.assertEqual(self.typed_on_b(1), ["a"])
        return touched, put_down

    def wait_idle(self, touched, put_down):
        """Waits until nobody has touched A for 5 s: A has let a locker have its input by then.
        On oversubscribed processors A's own timer may come late: its line is waited for."""
        time.sleep(max(0.0, touched + IDLE - time.monotonic()))  # the idleness is the behaviour
        until(lambda: pair.logged(self.a, PUT_DOWN) > put_down, IDLE, "A's grabs put down")

    def test_each_locker_locks_at_its_first_try(self):
        self.on_a.call("repeat", delay=pair.NO_REPEAT)
        stand_in = {}

        def xscreensaver():
            daemon = self.popen_on_a(self.as_nobody(["xscreensaver", "-no-splash"]))
            until(lambda: self.desk_a.run(self.as_nobody(["xscreensaver-command", "-version"])).returncode == 0, 15,
                  "xscreensaver running", every=0.3)
            return daemon, lambda: self.desk_a.run(self.as_nobody(["xscreensaver-command", "-lock"]), check=True)

        def xss_lock():
            # The X server's screen saver is the idle timer: on after 5 s without input.
            self.desk_a.run(["xset", "s", str(IDLE), "0"], check=True)
            self.addCleanup(self.desk_a.run, ["xset", "s", "default"])
            proc = self.popen_on_a(["xss-lock", "--session=2", "--", "i3lock", "-n"])  # the logind stand-in's session
            return proc, None

        def one_try():
            locker = self.desk_a.probe()
            stand_in["probe"] = locker

            def lock():
                self.assertEqual(locker.call("lock")["lock"], {"pointer": "success", "keyboard": "success"})
            return None, lock

        # (name, before the last touch: (program running, what starts the lock or None))
        lockers = (
            ("i3lock", lambda: (None, lambda: self.popen_on_a(["i3lock", "-n"]))),
            ("xsecurelock", lambda: (None, lambda: self.popen_on_a(["xsecurelock"]))),
            ("xscreensaver", xscreensaver),
            ("one try", one_try),
            ("xss-lock with the X server's screen saver", xss_lock),
        )
        for name, prepare in lockers:
            with self.subTest(name):
                running, start = prepare()
                taken = pair.logged(self.a, TAKEN) + pair.logged(self.a, HEARD)
                touched, put_down = self.drive_and_touch()
                if start:
                    self.wait_idle(touched, put_down)
                    started = time.monotonic()
                    locker = start()
                    running = running or locker
                else:
                    started = touched + IDLE
                # Control comes home as the locker takes the input, within 2 s of its start
                # (stretched on oversubscribed processors), and the locker keeps it.
                until(lambda: pair.logged(self.a, TAKEN) + pair.logged(self.a, HEARD) > taken,
                      2 + max(0.0, started - time.monotonic()),
                      f"control home as {name} locked")
                # (Heard first, the lock may come a moment before the locker has the keyboard.)
                until(self.keyboard_held_elsewhere, 5, f"{name} holding the keyboard")
                if running:
                    self.assertIsNone(running.poll(), name)
                line = f"mavrole.core: alpha ({self.a_id}) no longer controls this computer"
                until(lambda: any(l.startswith(line) for l in self.b.log), 5, f"B no longer driven ({name})")

                # What is typed and moved on A goes to the locker, never to B.
                at = self.on_b.pointer()
                self.on_b.drain()
                self.tap("z")
                self.on_a.call("move_by", dx=40, dy=10)
                if "probe" in stand_in:
                    e = stand_in["probe"].wait_event(lambda e: e["event"] == "key_press", what="z in the locker")
                    self.assertEqual(e["keysym"], "z")
                time.sleep(0.3)  # a window for a key or a move that should not reach B
                self.assertEqual((self.presses_on_b(), self.on_b.pointer()), ([], at), name)

                # The locker ends; A's input is free again.
                if "probe" in stand_in:
                    stand_in.pop("probe").stop()
                elif running:
                    self.end_group(running)
                until(lambda: not self.a_grabbed(), 10, f"A's input free after {name}")
        self.assertEqual(self.on_a.call("keys_down")["keys_down"], [])
        self.assert_clean_exit(self.a, self.b)

    def test_a_pause_without_a_locker_goes_on_driving(self):
        """After a pause the keyboard and pointer are free for a locker (a program that takes
        them for a moment is no locker); the first key or move after it goes to B."""
        self.on_a.call("repeat", delay=pair.NO_REPEAT)
        touched, put_down = self.drive_and_touch()
        for first, pause in (("key", 8), ("move", 0)):
            with self.subTest(first):
                self.wait_idle(touched, put_down)
                self.assertEqual(self.on_a.call("grab")["grab"], {"pointer": "success", "keyboard": "success"})
                at = self.on_b.pointer()
                self.on_a.drain()
                time.sleep(max(0.0, touched + pause - time.monotonic()))  # the rest of the pause
                steps = [lambda: self.tap("b"), lambda: self.on_a.call("move_by", dx=30, dy=20)]
                for step in steps if first == "key" else reversed(steps):
                    step()
                touched = time.monotonic()
                put_down = pair.logged(self.a, PUT_DOWN)
                self.assertEqual(self.typed_on_b(1), ["b"], first)
                until(lambda: self.on_b.pointer() == (at[0] + 30, at[1] + 20), 5, f"the move on B ({first} first)")
                # The key and the move reached B, so the server handled them before this round
                # trip: anything they gave A's window is in the probe's queue by its answer, and
                # reported before the answer to the next command.
                self.on_a.call("sync")
                self.on_a.call("sync")
                self.assertEqual(self.on_a.drain(), [], first)
                self.assertTrue(self.a_grabbed(), first)
        self.tap("c")
        self.assertEqual(self.typed_on_b(1), ["c"])
        self.assertEqual(pair.logged(self.a, TAKEN), 0)
        self.assert_clean_exit(self.a, self.b)

    def active_on_a(self):
        """The window A's window manager says has the focus (None: none)."""
        text = self.desk_a.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], text=True).stdout
        return int(text.split()[-1], 16) if "window id #" in text else None

    def test_what_opens_during_a_pause_gets_nothing_of_the_first_touch(self):
        """A popup (override-redirect, as a menu or a notification) and a dialog open under
        A's parked pointer while nobody touches A; the first click or key after the pause,
        and the other one after it, reach B, and the popup and the dialog get nothing."""
        openbox = WindowManager(self.desk_a, "openbox")
        self.addCleanup(openbox.stop)
        self.on_a.call("repeat", delay=pair.NO_REPEAT)
        touched, put_down = self.drive_and_touch()
        for first in ("click", "key"):
            with self.subTest(first):
                self.wait_idle(touched, put_down)
                x, y = self.on_a.pointer()  # parked while A drives B
                popup, dialog = self.desk_a.probe(), self.desk_a.probe()
                popup.call("popup", x=x - 100, y=y - 100, width=200, height=200, override_redirect=True)
                dialog_id = dialog.call("popup", x=x - 100, y=y - 100, width=200, height=200,
                                        override_redirect=False)["popup"]
                until(lambda: self.active_on_a() == dialog_id, 5, "the dialog focused")
                time.sleep(max(0.0, touched + 6 - time.monotonic()))  # the rest of a 6 s pause
                self.on_b.drain()
                self.on_a.drain()

                def click():
                    self.on_a.call("button", button=1, down=True)
                    self.on_a.call("button", button=1, down=False)
                    self.on_b.wait_event(lambda e: e["event"] == "button_release",
                                         what=f"the click on B ({first} first)")

                def key():
                    self.tap("k")
                    self.assertEqual(self.typed_on_b(1), ["k"], first)
                for step in (click, key) if first == "click" else (key, click):
                    step()
                touched = time.monotonic()
                put_down = pair.logged(self.a, PUT_DOWN)
                # Both reached B, so the server handled them before these round trips: anything
                # they gave the windows here is reported before the answers to the next commands.
                windows = (popup, dialog, self.on_a)
                for window in windows:
                    window.call("sync")
                    window.call("sync")
                self.assertEqual([w.drain() for w in windows], [[], [], []], first)
                popup.stop()
                dialog.stop()
                self.assertTrue(self.a_grabbed(), first)
        self.assertEqual(pair.logged(self.a, TAKEN), 0)
        openbox.stop()
        self.assert_clean_exit(self.a, self.b)


if __name__ == "__main__":
    unittest.main()
