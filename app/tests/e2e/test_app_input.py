"""Input sharing between two mavrole programs, each in its own network namespace on its own
X server (A 1920x1080, B 1440x900, B placed right of A): the pointer pushed off A's right
edge drives B's pointer, A's keys type on B (a held key exactly as often as A repeats it,
also when A stops dead), control comes back over B's left edge, by the release keys, when B
dies, when A's screen locks and when A's session gives way to another user's, and nothing
stays grabbed, hidden, pressed or switched off. A's bus has a stand-in screen saver and a
stand-in logind."""
import os
import shutil
import signal
import tempfile
import time
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest, debug_detail, with_host_name
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import ended, load_factor, until

SCREEN_SAVER_STANDIN = os.environ.get("MAVROLE_SCREEN_SAVER_STANDIN", "")
LOGIND_STANDIN = os.environ.get("MAVROLE_LOGIND_STANDIN", "")

A_SIZE, B_SIZE = (1920, 1080), (1440, 900)
# Xvfb's delay before a held key repeats, in ms; a minute: no repeat of its own in a test.
REPEAT_DELAY, NO_REPEAT = 660, 60000
# The keyboards of an Xvfb, as the probe names them with whether each repeats held keys.
CORE_KEYBOARD, XTEST_KEYBOARD, USER_KEYBOARD = "Virtual core keyboard", "Virtual core XTEST keyboard", "Xvfb keyboard"


# The desktops' default shortcuts the program's keys once took: the lock key, KWin's
# kill-window key, a workspace key, and the keys that switch or move to a workspace.
DESKTOP_KEYS = [("l", ["control", "alt"]), ("Escape", ["control", "alt"]), ("Right", ["control", "alt"]),
                *((arrow, ["control", "alt"]) for arrow in ("Left", "Up", "Down")),
                *((arrow, ["control", "alt", "shift"]) for arrow in ("Left", "Right", "Up", "Down"))]
# X's Shift, Control, Alt (Mod1) and Super (Mod4) state bits.
X_MASKS = {"shift": 0x1, "control": 0x4, "alt": 0x8, "super": 0x40}
X_CHORD_STATE = sum(X_MASKS.values())


def x_state(modifiers):
    return sum(X_MASKS[m] for m in modifiers)


# B's debug line once the keyboards are as they were before a held key.
RESUMED = "mavrole.input: key repeat resumed"


def logged(app, text):
    return sum(line.startswith(text) for line in list(app.log))


def seed(own_id, peer_id, peer_name, peer_address, offset):
    """Pairing not required; the other side known and placed, so the cores connect by themselves."""
    return {
        "mavrole.device-id": own_id,
        "mavrole.settings": {"pairedOnly": False, "switchDelay": 0.05},
        "mavrole.known-peers": [{"id": peer_id, "name": peer_name, "platform": "linux", "address": peer_address,
                                 "port": 0}],
        "mavrole.placements": [{"peer_id": peer_id, "offset": offset, "updated_ms": 1_700_000_000_000}],
    }


def push_into_b(on_a, on_b, y, timeout=45):
    """Pushes A's pointer against its right edge at height y until B's pointer shows up;
    answers where it showed up. The first time this also waits for the session."""
    start = on_b.pointer()

    # (Asking whether A holds the grabs would take them for a moment, in the way of
    # A's own grab as it crosses: B's pointer tells.)
    # One warp to the edge, then small pushes: once control has crossed, a push that
    # left before B's pointer was seen to move lands on B as motion, and a warp would
    # land as a jump across B's whole screen on a slow machine.
    on_a.call("move", x=A_SIZE[0] - 1, y=y)
    time.sleep(0.03)  # paces the hand: the warp, then the pushes

    def crossed():
        if on_b.pointer() != start:
            return True
        on_a.call("move_by", dx=2, dy=0)
        return False
    until(crossed, timeout, "control on B", every=0.05)
    # Where B's pointer settles once the pushes that crossed have arrived: the same in two
    # looks in a row. (It may settle where it was before the crossing: the pushes that came
    # after it can carry it back to the spot an earlier crossing left it at.)
    last = [None]

    def settled():
        now = on_b.pointer()
        done = now == last[0]
        last[0] = now
        return done and now
    return until(settled, 5, "B's pointer at rest", every=0.2)


class InputPair(AppRigTest):
    """A (with a stand-in screen saver and logind on its bus) and B, connected; the test's
    hands on both desks. The tests are in the subclasses."""

    def setUp(self):
        super().setUp()
        if not X_PROBE or not SCREEN_SAVER_STANDIN or not LOGIND_STANDIN:
            self.skipTest("needs MAVROLE_X_PROBE, MAVROLE_SCREEN_SAVER_STANDIN and MAVROLE_LOGIND_STANDIN")
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        self.desk_a = self.desk(1, "%dx%d" % A_SIZE, dbus=True, framebuffer=True)
        self.desk_b = self.desk(2, "%dx%d" % B_SIZE, dbus=True)
        # Before A starts: A asks logind for its session as it starts.
        self.saver_a = self.desk_a.tool([SCREEN_SAVER_STANDIN], "screen saver stand-in")
        self.logind_a = self.desk_a.tool([LOGIND_STANDIN], "logind stand-in")
        home_a = self.home("alpha", seed(a_id, b_id, "beta", self.rig.address(2), {"x": A_SIZE[0], "y": 0}))
        home_b = self.home("beta", seed(b_id, a_id, "alpha", self.rig.address(1), {"x": -A_SIZE[0], "y": 0}))
        if self._testMethodName in ("test_b_users_repeat_setting_stands",
                                    "test_b_repeats_as_its_settings_daemon_last_set_it"):
            home_b.extra_env["QT_LOGGING_RULES"] = "mavrole.input.debug=true"  # tells when repeat resumes
        self.a_id, self.b_id = a_id, b_id
        # Each computer has a name of its own, the device's default name.
        programs = tempfile.mkdtemp(prefix="mavrole-input-")
        self.addCleanup(shutil.rmtree, programs, True)
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        self.a = self.app(1, home_a, program=with_host_name(programs, APP, "alpha"), desk=self.desk_a,
                          leak_check=False)
        self.home_b, self.program_b = home_b, with_host_name(programs, APP, "beta")
        self.b = self.start_b()
        self.on_a = self.desk_a.probe()  # the test's hand on A's keyboard and mouse
        self.on_b = self.desk_b.probe()  # a window on B that reports what arrives there

    def start_b(self):
        return self.app(2, self.home_b, program=self.program_b, desk=self.desk_b, leak_check=False)

    def assert_clean_exit(self, *apps):
        for p in apps:
            guards = p.input_guards()
            p.stop()
            self.assertEqual(p.sanitizer_reports(), [], p.log[-20:])
            # A program that quits leaves no guard behind.
            ended(guards, 5, f"{p.name}'s input guard")

    # Helpers.

    def key(self, keysym, down=True):
        self.on_a.call("key", keysym=keysym, down=down)

    def tap(self, keysym):
        self.key(keysym, True)
        self.key(keysym, False)

    def chord(self, *keysyms):
        for k in keysyms:
            self.key(k, True)
        for k in reversed(keysyms):
            self.key(k, False)

    def a_grabbed(self):
        return self.on_a.call("grab")["grab"] != {"pointer": "success", "keyboard": "success"}

    def cursor_shown_on_a(self):
        x, y = self.on_a.pointer()
        return self.desk_a.colours_around(x, y, 16) != {0}

    def push_into_b(self, y, timeout=45):
        return push_into_b(self.on_a, self.on_b, y, timeout)

    def assert_released(self, why):
        """A drives nothing: its grabs are gone, its cursor shows, and B's pointer stays put."""
        until(lambda: not self.a_grabbed(), 5, f"release of A's grabs ({why})")
        until(self.cursor_shown_on_a, 5, f"A's cursor shown ({why})")
        before, at = self.on_b.pointer(), self.on_a.pointer()
        self.on_a.call("move_by", dx=-40, dy=7)
        # A's own pointer shows the motion happened; then a window for B's pointer to move,
        # which it should not (a slow machine only lets this pass).
        until(lambda: self.on_a.pointer() != at, 5, f"A's pointer moving on A ({why})")
        time.sleep(0.2)
        self.assertEqual(self.on_b.pointer(), before, why)

    def typed_on_b(self, count, timeout=10):
        presses = []
        until(lambda: len(presses) >= count or presses.extend(
            e["keysym"] for e in self.on_b.drain() if e["event"] == "key_press"), timeout, "keys on B")
        return presses

    def presses_on_b(self):
        """The keys pressed in B's window since the last look."""
        return [e["keysym"] for e in self.on_b.drain() if e["event"] == "key_press"]

    def held_on_b(self):
        return self.on_b.call("keys_down")["keys_down"]

    def repeats_on_b(self):
        """Whether each of B's keyboards repeats held keys."""
        return self.on_b.call("repeat")["repeat"]

    def b_pointer_buttons(self):
        return self.on_b.call("pointer")["pointer"]["mask"] & 0x1F00

    def drive_b(self):
        """A drives B, its own server repeating nothing."""
        self.on_a.call("repeat", delay=NO_REPEAT)
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)

    def hold_on_b(self):
        """A holds Shift, a letter and the left button down on B."""
        self.key("Shift_L")
        self.key("x")
        self.on_a.call("button", button=1, down=True)
        until(lambda: {"Shift_L", "x"} <= set(self.held_on_b()) and self.b_pointer_buttons(), 5,
              "Shift, x and the button held on B")

    def let_go_on_a(self):
        self.on_a.call("button", button=1, down=False)
        self.key("x", False)
        self.key("Shift_L", False)

    def assert_b_as_its_user_left_it(self, why):
        """Nothing is held on B: its user's "q w" arrives as typed, and a move drags nothing."""
        self.assertEqual((self.held_on_b(), self.b_pointer_buttons()), ([], 0), why)
        self.on_b.call("window")
        self.on_b.drain()
        for k in ("q", "space", "w"):
            self.on_b.call("key", keysym=k)
            self.on_b.call("key", keysym=k, down=False)
        self.assertEqual(self.typed_on_b(3), ["q", "space", "w"], why)
        # Far from where B's program opens its windows (at each start, with no tray), which
        # may come up over the window that reports B's input.
        self.on_b.call("move", x=B_SIZE[0] - 100, y=B_SIZE[1] - 100)
        self.on_b.call("move_by", dx=-25, dy=10)
        e = self.on_b.wait_event(lambda e: e["event"] == "motion", what=f"a move on B ({why})")
        self.assertEqual(e["state"] & 0x1F00, 0, why)


class InputSharingPair(InputPair):
    def test_pointer_and_keys_cross_and_come_back(self):
        # A's server repeats nothing: the keys pressed on B are exactly the test's.
        self.on_a.call("repeat", delay=NO_REPEAT)
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)  # leave B's pointer where it starts
        # Over A's right edge at height 500: B's pointer enters at its left edge, same height.
        x, y = self.push_into_b(500)
        self.assertLessEqual(x, 40)
        self.assertEqual(y, 500)
        self.assertTrue(self.a_grabbed())
        until(lambda: not self.cursor_shown_on_a(), 5, "A's cursor hidden while B is driven")
        # ... and follows A's motion, point for point.
        self.on_a.call("move_by", dx=30, dy=20)
        until(lambda: self.on_b.pointer() == (x + 30, y + 20), 5, "B's pointer following")
        self.on_a.call("move_by", dx=300, dy=-100)
        until(lambda: self.on_b.pointer() == (x + 330, y - 80), 5, "B's pointer following")

        # Keys typed on A arrive in B's focused window as their keysyms.
        self.on_b.call("window")
        self.on_b.drain()
        self.tap("h")
        self.key("Shift_L")
        self.tap("i")
        self.key("Shift_L", False)
        self.tap("comma")
        self.key("x")  # held
        until(lambda: "x" in self.on_b.call("keys_down")["keys_down"], 5, "x held on B")
        # A window for a release that should not come while A holds the key.
        time.sleep(0.3)
        self.assertIn("x", self.on_b.call("keys_down")["keys_down"])
        self.key("x", False)
        until(lambda: self.on_b.call("keys_down")["keys_down"] == [], 5, "x released on B")
        presses = self.typed_on_b(5)
        presses += self.presses_on_b()
        self.assertEqual(presses, ["h", "Shift_L", "I", "comma", "x"])  # the held key not repeated by B
        # Nothing of it reached A's own window.
        self.assertEqual([e for e in self.on_a.drain() if e["event"].startswith("key")], [])

        # Back over B's left edge: A has its pointer again, at its right edge, same height.
        bx, by = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: not self.a_grabbed(), 5, "control back on A over B's left edge")
        ax, ay = self.on_a.pointer()
        self.assertGreaterEqual(ax, A_SIZE[0] - 60)
        self.assertEqual(ay, by)
        self.assert_released("edge")
        # Each log, at its default level, tells of the crossing by the other device's name,
        # and why control ended in words.
        for app, line in ((self.a, f"mavrole.core: controlling beta ({self.b_id})"),
                          (self.a, f"mavrole.core: control back on this computer from beta ({self.b_id})"),
                          (self.b, f"mavrole.core: alpha ({self.a_id}) controls this computer"),
                          (self.b, f"mavrole.core: alpha ({self.a_id}) no longer controls this computer: "
                                   "its pointer left this computer")):
            until(lambda: line in app.log, 5, line)
        for app in (self.a, self.b):
            self.assertEqual(debug_detail(app.log), [])

        # The switch hot key sends control to B; the release keys bring it back at once,
        # and the modifiers held for them are not left down on B.
        centre = (B_SIZE[0] // 2, B_SIZE[1] // 2)  # a jump by shortcut lands in the middle
        self.assertNotEqual(self.on_b.pointer(), centre)
        self.chord("Control_L", "Alt_L", "Shift_L", "Super_L", "Right")
        until(lambda: self.on_b.pointer() == centre, 5, "control on B by the hot key")
        self.assertTrue(self.a_grabbed())
        self.on_a.call("move_by", dx=25, dy=0)
        until(lambda: self.on_b.pointer() == (centre[0] + 25, centre[1]), 5, "B's pointer following")
        self.key("Control_L")
        self.key("Alt_L")
        self.key("Super_L")
        self.key("Escape")
        t = time.monotonic()
        until(lambda: not self.a_grabbed(), 3, "release by Control+Alt+Super+Escape", every=0.01)
        self.assertLess(time.monotonic() - t, 1.5)
        self.key("Escape", False)
        self.key("Super_L", False)
        self.key("Alt_L", False)
        self.key("Control_L", False)
        self.assert_released("release keys")
        until(lambda: self.on_b.call("keys_down")["keys_down"] == [], 5, "no key held on B")
        self.assert_clean_exit(self.a, self.b)

    def test_a_modifier_held_as_control_crosses_types_as_held(self):
        """A's user holds Shift as the pointer crosses to B, types a and b, lets go of Shift
        and types c: B gets "ABc", as A itself would. The Shift B holds for it goes up when
        control comes back with Shift still held, when B's program is killed, and when A's
        program quits; a Shift let go of while A had no peer to watch for is not sent."""
        self.on_a.call("repeat", delay=NO_REPEAT)
        self.on_a.call("window")

        def cross(holding_shift=True):
            self.on_a.call("move", x=900, y=500)
            if holding_shift:
                self.key("Shift_L")
            self.push_into_b(500)
            self.on_b.call("window")
            self.on_b.drain()

        def come_home(why):
            bx, _ = self.on_b.pointer()
            self.on_a.call("move_by", dx=-(bx + 50), dy=0)
            until(lambda: not self.a_grabbed(), 5, f"control back on A ({why})")

        def letters_on_b(count):
            """The keys typed on B since the last look, the modifier presses left out."""
            letters = []
            until(lambda: letters.extend(e["keysym"] for e in self.on_b.drain()
                                         if e["event"] == "key_press" and not e["keysym"].startswith("Shift"))
                  or len(letters) >= count, 10, "keys on B")
            return letters

        cross()
        self.tap("a")
        self.tap("b")
        until(lambda: self.held_on_b() == ["Shift_L"], 5, "Shift held on B as on A")
        self.key("Shift_L", False)
        self.tap("c")
        self.assertEqual("".join(letters_on_b(3)), "ABc")
        until(lambda: self.held_on_b() == [], 5, "Shift let go of on B")
        come_home("nothing held")

        # Control comes back over B's left edge with Shift still held.
        cross()
        self.tap("a")
        self.assertEqual(letters_on_b(1), ["A"])
        # The letter's release may still be on its way.
        until(lambda: self.held_on_b() == ["Shift_L"], 5, "Shift alone held on B")
        come_home("Shift held")
        until(lambda: self.held_on_b() == [], 5, "nothing held on B once control left")
        self.key("Shift_L", False)

        # B's program killed: its guard lets go of the Shift it held for A.
        cross()
        self.tap("a")
        until(lambda: self.held_on_b() == ["Shift_L"], 5, "Shift held on B again")
        guards = self.b.input_guards()
        connected = logged(self.a, "mavrole.core: connected to beta")
        self.b.proc.kill()
        self.b.proc.wait()
        ended(guards, 5, "B's input guard, its work done")
        self.assertEqual(self.held_on_b(), [])
        until(lambda: not self.a_grabbed(), 40, "control back on A after B died", every=0.2)
        # Let go of while A watches its keys for no peer: A reads them when a peer is back.
        self.key("Shift_L", False)
        self.b = self.start_b()
        until(lambda: logged(self.a, "mavrole.core: connected to beta") > connected, 30, "B connected again")
        cross(holding_shift=False)
        self.tap("b")
        self.assertEqual(letters_on_b(1), ["b"])
        # The letter's release may still be on its way.
        until(lambda: self.held_on_b() == [], 5, "nothing held on B")
        come_home("B back")

        # A's program quits while its user holds Shift on B.
        cross()
        self.tap("a")
        self.assertEqual(letters_on_b(1), ["A"])
        # The letter's release may still be on its way.
        until(lambda: self.held_on_b() == ["Shift_L"], 5, "Shift alone held on B")
        self.assert_clean_exit(self.a)
        until(lambda: self.held_on_b() == [], 10, "nothing held on B once A's program quit")
        self.key("Shift_L", False)
        self.assert_clean_exit(self.b)

    def test_a_hot_key_held_until_control_is_on_b_leaves_nothing_held_there(self):
        """A's keys typed with XTest, as a remote desktop into A or an on-screen keyboard types
        them: the switch hot key held until control is on B, then let go of, leaves nothing
        held on B, and a letter typed then is plain there."""
        self.on_a.call("repeat", delay=NO_REPEAT)
        centre = (B_SIZE[0] // 2, B_SIZE[1] // 2)  # a jump by shortcut lands in the middle
        self.on_b.call("move", x=10, y=10)
        until(lambda: logged(self.a, "mavrole.core: connected to beta"), 30, "A connected to B")
        for k in ("Control_L", "Alt_L", "Shift_L", "Super_L", "Right"):
            self.key(k)
        until(lambda: self.on_b.pointer() == centre, 10, "control on B by the hot key")
        for k in ("Right", "Super_L", "Shift_L", "Alt_L", "Control_L"):
            self.key(k, False)
        self.on_b.call("window")
        self.on_b.drain()
        self.tap("j")
        self.assertEqual(self.typed_on_b(1), ["j"])
        until(lambda: self.held_on_b() == [], 5, "nothing held on B")
        self.assert_clean_exit(self.a, self.b)

    def test_the_desktops_own_keys_stay_theirs(self):
        """The desktops' default shortcuts of the program's kind (Ctrl+Alt+L locks the screen
        on Xfce, MATE, Plasma and Cinnamon, Ctrl+Alt+Escape is KWin's kill-window key, Ctrl+Alt
        and Ctrl+Alt+Shift with an arrow switch workspaces or move a window there): at home the
        program holds none of them, so a desktop's shortcut daemon takes each; typed on A while
        it drives B, each reaches B whole, where B's daemon hears it, and control stays on B."""
        daemon_a, daemon_b = self.desk_a.probe(), self.desk_b.probe()
        until(lambda: logged(self.a, "mavrole.core: connected to beta"), 30, "A connected to B")
        for keysym, modifiers in DESKTOP_KEYS:
            self.assertEqual(daemon_a.call("grab_key", keysym=keysym, modifiers=modifiers)["grab_key"], "success",
                             f"{'+'.join(modifiers)}+{keysym} held by A's program at home")
        for keysym, modifiers in DESKTOP_KEYS[:3]:
            self.assertEqual(daemon_b.call("grab_key", keysym=keysym, modifiers=modifiers)["grab_key"], "success")
        self.drive_b()
        for keysym, modifiers in DESKTOP_KEYS[:3]:
            held = {"control": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}
            self.chord(*(held[m] for m in modifiers), keysym)
            e = daemon_b.wait_event(lambda e: e["event"] == "key_press", what=f"{modifiers}+{keysym} on B")
            self.assertEqual((e["keysym"], e["state"] & X_CHORD_STATE), (keysym, x_state(modifiers)))
        self.assertTrue(self.a_grabbed(), "control left B")
        until(lambda: self.held_on_b() == [], 5, "nothing held on B")
        self.assert_clean_exit(self.a, self.b)

    def test_a_held_key_types_exactly_as_often_as_a_repeats_it(self):
        """B types a held key once for its press and once for each repeat A sends, nothing
        of its own, however long the key is held; B's own keyboard keeps its repeat."""
        # A's server repeats nothing of its own: A repeats a key when the test presses it again.
        self.on_a.call("repeat", delay=NO_REPEAT)
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)
        before = self.repeats_on_b()
        self.assertEqual(before, {CORE_KEYBOARD: True, XTEST_KEYBOARD: True, USER_KEYBOARD: True})
        self.push_into_b(500)
        self.on_b.call("window")
        self.on_b.drain()
        self.key("x")
        until(lambda: "x" in self.held_on_b(), 5, "x held on B")
        held = self.repeats_on_b()
        repeats = 4
        for _ in range(repeats):
            time.sleep(0.3)  # paces A's repeats: the key is held for longer than B's repeat delay
            self.key("x")  # pressed again while down: A's server reports a repeat
        self.key("x", False)
        until(lambda: self.held_on_b() == [], 5, "x released on B")
        # The window's last events may be told after the answer to keys_down.
        typed = self.typed_on_b(1 + repeats)
        time.sleep(0.2)  # a window for a press too many
        typed += self.presses_on_b()
        self.assertEqual(typed, ["x"] * (1 + repeats))
        # The server's repeat was paused for the core and XTEST keyboards, not for B's own;
        # once B holds nothing, every keyboard repeats as it did.
        self.assertEqual(held, {CORE_KEYBOARD: False, XTEST_KEYBOARD: False, USER_KEYBOARD: True})
        until(lambda: self.repeats_on_b() == before, 10, "B's keyboards as before")

        # The repeats of A's own server travel too, while A's key is held and no longer.
        self.on_a.call("repeat", delay=REPEAT_DELAY)
        self.key("z")
        typed = []
        until(lambda: typed.extend(self.presses_on_b()) or len(typed) >= 3, 10, "z repeated on B")
        self.key("z", False)
        until(lambda: self.held_on_b() == [], 5, "z released on B")
        typed += self.presses_on_b()
        time.sleep(0.2)  # a window for a press that should not come after the release
        typed += self.presses_on_b()
        self.assertEqual(set(typed), {"z"})
        self.assertEqual(self.held_on_b(), [])
        self.assert_clean_exit(self.a, self.b)

    def test_a_frozen_controller_adds_no_press(self):
        """A stops dead (a hung program, a closed lid) while it holds a key and a button on
        B: B's window gets no press more; when A runs again, control goes on."""
        self.on_a.call("repeat", delay=NO_REPEAT)  # every press on B is one of A's
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)
        self.on_b.call("window")
        self.on_b.drain()
        self.key("x")
        self.on_a.call("button", button=1, down=True)
        until(lambda: "x" in self.held_on_b() and self.b_pointer_buttons(), 5, "x and the button held on B")
        os.kill(self.a.proc.pid, signal.SIGSTOP)
        try:
            # B's own server would repeat the key after its delay (REPEAT_DELAY ms), 25 times a second.
            time.sleep(2)
            self.assertEqual(self.presses_on_b(), ["x"])
        finally:
            os.kill(self.a.proc.pid, signal.SIGCONT)
        self.on_a.call("button", button=1, down=False)
        self.key("x", False)
        until(lambda: self.held_on_b() == [] and not self.b_pointer_buttons(), 10, "x and the button let go on B")
        self.assertEqual(self.presses_on_b(), [])
        self.assert_clean_exit(self.a, self.b)

    def lock_asked_again(self):
        """No locker locked at logind's Lock: A asks for the lock once more, and its own Lock
        comes back."""
        asked = "mavrole.session: screen locked: logind asked to lock"
        until(lambda: logged(self.a, asked) >= 2, 5, "A asking for the lock again and hearing it back")

    def test_a_lock_or_a_user_switch_here_lets_go_at_once(self):
        """What is typed into the locker or the other user's session must not go to B."""
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=400)
        # The bound is the behaviour; on oversubscribed processors it stretches by their load.
        bound = 1.0 * load_factor()
        keyboard_free = lambda: self.on_a.call("grab")["grab"]["keyboard"] == "success"  # noqa: E731
        nothing_held_on_b = lambda: self.on_b.call("keys_down")["keys_down"] == []  # noqa: E731
        for why, leave, come_back in (
                ("screen saver", lambda: self.saver_a.send("active", value=True),
                 lambda: self.saver_a.send("active", value=False)),
                ("logind's lock", lambda: self.logind_a.send("lock", session="2"), self.lock_asked_again),
                ("user switch", lambda: self.logind_a.send("set", session="2", property="Active", value=False),
                 lambda: self.logind_a.send("set", session="2", property="Active", value=True))):
            self.push_into_b(400)
            self.assertTrue(self.a_grabbed(), why)
            self.key("k")  # held on A, down on B
            until(lambda: "k" in self.on_b.call("keys_down")["keys_down"], 5, f"k held on B ({why})")
            at = time.monotonic()
            leave()
            until(keyboard_free, bound, f"A's keyboard free ({why})", every=0.02)
            until(nothing_held_on_b, max(0.05, bound - (time.monotonic() - at)), f"nothing held on B ({why})",
                  every=0.02)
            self.assertLess(time.monotonic() - at, bound, why)
            self.key("k", False)
            come_back()
            self.assert_released(why)
        self.assert_clean_exit(self.a, self.b)

    def test_peer_dying_while_driven_releases_everything(self):
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=300)
        before = self.repeats_on_b()
        self.push_into_b(300)
        until(lambda: not self.cursor_shown_on_a(), 5, "A's cursor hidden while B is driven")
        self.key("k")  # held on A, down on B, when B dies
        self.key("Shift_R")
        until(lambda: "k" in self.held_on_b(), 5, "k held on B")
        self.assertNotEqual(self.repeats_on_b(), before)
        self.b.proc.kill()
        self.b.proc.wait()
        # B's server put back every keyboard B's program had changed, and a key another
        # program holds there (as a remote desktop types) repeats again.
        until(lambda: self.repeats_on_b() == before, 5, "B's keyboards as they were")
        self.on_b.call("window")
        self.on_b.drain()
        self.on_b.call("key", keysym="j")
        typed = []
        until(lambda: typed.extend(self.presses_on_b()) or len(typed) >= 3, 5, "a held key repeated on B")
        self.on_b.call("key", keysym="j", down=False)
        until(lambda: not self.a_grabbed(), 40, "release of A's grabs after B died", every=0.2)
        until(self.cursor_shown_on_a, 5, "A's cursor shown after B died")
        self.key("Shift_R", False)
        self.key("k", False)
        self.assertEqual(self.on_a.call("keys_down")["keys_down"], [])
        # A's own window gets A's keys again, without a modifier left over.
        self.on_a.call("window")
        self.on_a.drain()
        self.tap("m")
        e = self.on_a.wait_event(lambda e: e["event"] == "key_press", what="key on A")
        self.assertEqual((e["keysym"], e["state"]), ("m", 0))
        self.assertEqual(self.a.proc.poll(), None)
        self.assert_clean_exit(self.a)

    def test_a_killed_driven_program_lets_go_at_once(self):
        """B's program is killed (SIGKILL) while A holds Shift, a letter and a button there:
        a moment later B holds none of them, its user types "q w" as typed and a move drags
        nothing, also after the program's next start."""
        self.drive_b()
        self.hold_on_b()
        guards = self.b.input_guards()
        self.b.proc.kill()
        self.b.proc.wait()
        # Within a second (the bound is the behaviour, stretched on busy processors): the
        # program's guard lets go once the server has closed its connection. The X server
        # itself never does.
        until(lambda: self.held_on_b() == [] and not self.b_pointer_buttons(), 1, "nothing held on B after the kill",
              every=0.02)
        ended(guards, 5, "B's input guard, its work done")
        self.assert_b_as_its_user_left_it("after the kill")
        self.b = self.start_b()
        until(self.b.input_guards, 30, "B's program running again with a guard")
        self.assert_b_as_its_user_left_it("after the next start")
        self.let_go_on_a()
        self.assert_clean_exit(self.a, self.b)

    def test_a_program_killed_with_its_guard_lets_go_at_its_next_start(self):
        """The guard killed with the program (a session's processes killed at once), and the
        next X client there given the freed connection's slot, with it the id of the window
        the program's record names: the program's next start lets go of what it had
        pressed, and of nothing another program holds."""
        self.drive_b()
        self.hold_on_b()
        owner = self.on_b.call("root_property", name="_MAVROLE_HELD_INPUT")["property"][0]
        guards = self.b.input_guards()
        self.assertEqual(len(guards), 1)
        os.kill(guards[0], signal.SIGKILL)
        self.b.proc.kill()
        self.b.proc.wait()
        ended(guards, 5, "B's input guard")
        # Clients that connect now get the freed slots, lowest first: one of them gets the
        # program's, and its first window the id the record names.
        for _ in range(8):
            if self.desk_b.probe().call("window")["window"] == owner:
                break
        else:
            self.fail(f"no new client got the window id {owner:#x}")
        self.on_b.call("key", keysym="k")  # another program's, held through the start
        self.assertEqual(set(self.held_on_b()), {"Shift_L", "x", "k"})
        self.b = self.start_b()
        line = "mavrole.input: keys and buttons an earlier run left held down, released: 3"
        until(lambda: line in self.b.log, 30, line)
        self.assertEqual((self.held_on_b(), self.b_pointer_buttons()), (["k"], 0))
        self.on_b.call("key", keysym="k", down=False)
        self.assert_b_as_its_user_left_it("after the next start")
        self.let_go_on_a()
        self.assert_clean_exit(self.a, self.b)

    def test_b_users_repeat_setting_stands(self):
        """B's user switches key repeat off (`xset r off`) while A holds a key there: it stays
        off for every keyboard once A has let go, also when B's program is killed in the
        second before it would have put its keyboards back."""
        self.drive_b()
        off = {CORE_KEYBOARD: False, XTEST_KEYBOARD: False, USER_KEYBOARD: False}
        for killed in (False, True):
            self.assertTrue(self.on_b.call("auto_repeat", on=True)["auto_repeat"])
            self.key("x")
            until(lambda: "x" in self.held_on_b(), 5, "x held on B")
            self.assertFalse(self.repeats_on_b()[XTEST_KEYBOARD])  # paused while held
            self.assertFalse(self.on_b.call("auto_repeat", on=False)["auto_repeat"])
            resumed = logged(self.b, RESUMED)
            self.key("x", False)
            until(lambda: self.held_on_b() == [], 5, "x released on B")
            if killed:
                guards = self.b.input_guards()
                self.b.proc.kill()
                self.b.proc.wait()
                # The guard ends once the server has closed the program's connection, and so
                # has put back what the program asked it to at its end.
                ended(guards, 5, "B's input guard")
            else:
                # B's program puts its keyboards back a second after the last key went up.
                until(lambda: logged(self.b, RESUMED) > resumed, 10, "B's key repeat resumed")
            self.assertEqual(self.repeats_on_b(), off, f"killed: {killed}")
            self.assertFalse(self.on_b.call("auto_repeat")["auto_repeat"], f"killed: {killed}")
        self.assert_clean_exit(self.a)

    def test_b_repeats_as_its_settings_daemon_last_set_it(self):
        """While A holds a key on B, B's desktop applies its keyboard settings as a settings
        daemon does at a layout change (xfsettingsd: a new keymap, then the repeat's pace;
        here setxkbmap and `xset r rate`). Once A has let go, every keyboard of B repeats
        again, at the pace the desktop last set."""
        self.drive_b()
        self.key("x")
        until(lambda: "x" in self.held_on_b(), 5, "x held on B")
        self.assertFalse(self.repeats_on_b()[XTEST_KEYBOARD])  # paused while held
        for step in (["setxkbmap", "-layout", "de"], ["xset", "r", "rate", "400", "31"]):
            r = self.desk_b.run(step, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(self.repeats_on_b()[XTEST_KEYBOARD])  # still paused
        resumed = logged(self.b, RESUMED)
        self.key("x", False)
        until(lambda: self.held_on_b() == [], 5, "x released on B")
        until(lambda: logged(self.b, RESUMED) > resumed, 10, "B's key repeat resumed")
        self.assertEqual(self.repeats_on_b(), {CORE_KEYBOARD: True, XTEST_KEYBOARD: True, USER_KEYBOARD: True})
        self.assertTrue(self.on_b.call("auto_repeat")["auto_repeat"])
        self.assertIn("repeat rate:  31", self.desk_b.run(["xset", "q"], text=True).stdout)
        self.assert_clean_exit(self.a, self.b)

if __name__ == "__main__":
    unittest.main()
