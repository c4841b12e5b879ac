"""Keys as the person's keyboard has them, between two mavrole programs in network namespaces
of their own (B placed right of A). A's keys come from a keyboard device of A's own (its
desk is a Xephyr, typed into from the outer server), as a person's keyboard does, not from
XTest on A's display, through which A's program posts: modifiers held across a crossing and
let go of, held through a visit home, Caps Lock made a Control, AltGr, a key held while
the pointer comes home, and the keys a Mac lacks, down to an input method on B."""
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

import test_app_input as pair  # the pair's setup (a module: its test cases are not this file's)
from mavrole_test.app import APP, AppRigTest, with_host_name
from mavrole_test.desk import SYSTEM_PYTHON, X_PROBE
from mavrole_test.timing import load_factor, until

A_SIZE, B_SIZE = (1920, 1080), (1440, 900)
HERE = os.path.dirname(os.path.abspath(__file__))
GTK_ENTRY = os.path.join(HERE, "gtk_entry.py")
CONTROL_MASK, SHIFT_MASK = 0x4, 0x1
# Outer keycodes (evdev, as Xephyr passes them on): Caps Lock and the right Alt (AltGr).
CAPS, RIGHT_ALT = 66, 108


class KeyboardPair(AppRigTest):
    def setUp(self):
        super().setUp()
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        for program, package in (("Xephyr", "xserver-xephyr"), ("setxkbmap", "x11-xkb-utils")):
            if not shutil.which(program):
                self.skipTest(f"needs {program} ({package})")
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        self.desk_a = self.desk(1, "%dx%d" % A_SIZE, dbus=True, keyboard=True)
        self.desk_b = self.desk(2, "%dx%d" % B_SIZE, dbus=True)
        home_a = self.home("alpha", pair.seed(a_id, b_id, "beta", self.rig.address(2), {"x": A_SIZE[0], "y": 0}))
        home_b = self.home("beta", pair.seed(b_id, a_id, "alpha", self.rig.address(1), {"x": -A_SIZE[0], "y": 0}))
        programs = tempfile.mkdtemp(prefix="mavrole-keyboard-")
        self.addCleanup(shutil.rmtree, programs, True)
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        self.a = self.app(1, home_a, program=with_host_name(programs, APP, "alpha"), desk=self.desk_a,
                          leak_check=False)
        self.b = self.app(2, home_b, program=with_host_name(programs, APP, "beta"), desk=self.desk_b,
                          leak_check=False)
        self.on_a = self.desk_a.probe()  # A's pointer (XTest), and a window that tells what reaches A
        self.hand = self.desk_a.keyboard()  # A's keyboard
        self.on_b = self.desk_b.probe()  # a window on B that tells what arrives there
        self.on_a.call("window")

    def tearDown(self):
        for p in (self.a, self.b):
            p.stop()
            self.assertEqual(p.sanitizer_reports(), [], p.log[-20:])
        super().tearDown()

    # Hands and eyes.

    def key(self, keysym, down=True):
        """A key of A's own keyboard, by its keysym on a US keyboard or by its keycode."""
        if isinstance(keysym, int):
            self.hand.call("key", keycode=keysym, down=down)
        else:
            self.hand.call("key", keysym=keysym, down=down)

    def tap(self, *keysyms):
        for k in keysyms:
            self.key(k)
            self.key(k, False)

    def a_grabbed(self):
        return self.on_a.call("grab")["grab"] != {"pointer": "success", "keyboard": "success"}

    def held_on_b(self):
        return self.on_b.call("keys_down")["keys_down"]

    def cross(self):
        """A's pointer over its right edge: A drives B, whose window is in front."""
        self.on_a.call("move", x=900, y=500)
        pair.push_into_b(self.on_a, self.on_b, 500)
        self.on_b.call("window")
        self.on_b.drain()

    def come_home(self):
        bx, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: not self.a_grabbed(), 5, "control back on A")
        self.on_a.call("window")
        self.on_a.drain()

    @staticmethod
    def presses(probe, count, what, timeout=10):
        """The next `count` key presses in the probe's window, as (keysym, state)."""
        got = []
        until(lambda: got.extend((e["keysym"], e["state"]) for e in probe.drain() if e["event"] == "key_press")
              or len(got) >= count, timeout, what)
        return got

    def typed_on_b(self, count, what):
        """B's next `count` key presses other than modifiers, as (keysym, state)."""
        got = []
        modifier = ("Shift_", "Control_", "Alt_", "Super_", "ISO_Level3_Shift", "Caps_Lock")
        until(lambda: got.extend((e["keysym"], e["state"]) for e in self.on_b.drain()
                                 if e["event"] == "key_press" and not e["keysym"].startswith(modifier))
              or len(got) >= count, 10, what)
        return got

    # The cases.

    def test_modifiers_held_across_and_let_go_of_on_a_go_up_on_b_at_once(self):
        """Control, then Shift, held as the pointer crosses, a letter typed with it on B and the
        modifier let go of on A: B holds nothing within 50 ms, and B's own x is plain."""
        for modifier, mask in (("Control_L", CONTROL_MASK), ("Shift_L", SHIFT_MASK)):
            self.key(modifier)
            self.cross()
            self.tap("j")
            self.assertEqual(self.typed_on_b(1, f"j with {modifier}"), [("J" if mask == SHIFT_MASK else "j", mask)])
            until(lambda: self.held_on_b() == [modifier], 5, f"{modifier} alone held on B")
            at = time.monotonic()
            self.key(modifier, False)
            until(lambda: self.held_on_b() == [], 5, f"{modifier} let go of on B", every=0.005)
            # The bound is the behaviour, stretched on busy processors.
            self.assertLess(time.monotonic() - at, 0.05 * load_factor(), modifier)
            self.on_b.call("key", keysym="x")  # B's own person types
            self.on_b.call("key", keysym="x", down=False)
            self.assertEqual(self.presses(self.on_b, 1, "B's own x"), [("x", 0)])
            self.come_home()

    def test_shift_held_through_two_crossings_and_a_visit_home_types_as_held_on_a(self):
        """Shift held on A throughout: B types J twice, and so does A at home, between and after."""
        self.key("Shift_L")
        for visit in (1, 2):
            self.cross()
            self.tap("j")
            self.assertEqual(self.typed_on_b(1, f"J on B, visit {visit}"), [("J", SHIFT_MASK)])
            self.come_home()
            self.tap("j")
            self.assertEqual([p for p in self.presses(self.on_a, 1, "J at home") if p[0] != "Shift_L"],
                             [("J", SHIFT_MASK)], f"after visit {visit}")
        self.key("Shift_L", False)

    def test_caps_lock_made_a_control_is_a_control_on_b(self):
        """Caps Lock made a Control (ctrl:nocaps) on both desks, then on A alone: Control+j on B,
        pressed after the crossing and held across it."""
        for desks in ((self.desk_a, self.desk_b), (self.desk_a,)):
            for desk in desks:
                desk.keymap(option="ctrl:nocaps")
            self.cross()
            self.key(CAPS)
            self.tap("j")
            self.key(CAPS, False)
            self.assertEqual(self.typed_on_b(1, "Control+j pressed on B"), [("j", CONTROL_MASK)], len(desks))
            self.come_home()
            self.key(CAPS)
            self.cross()
            self.tap("j")
            self.key(CAPS, False)
            self.assertEqual(self.typed_on_b(1, "Control+j held across"), [("j", CONTROL_MASK)], len(desks))
            until(lambda: self.held_on_b() == [], 5, "nothing held on B")
            self.come_home()
            for desk in desks:
                desk.keymap()

    def test_altgr_held_across_is_altgr_on_b(self):
        """AltGr held across with the German layout on both desks types @ and €."""
        for desk in (self.desk_a, self.desk_b):
            desk.keymap("de")
        self.key(RIGHT_ALT)
        self.cross()
        self.tap("q", "e")
        self.assertEqual([k for k, _ in self.typed_on_b(2, "AltGr+q, AltGr+e")], ["at", "EuroSign"])
        self.key(RIGHT_ALT, False)
        until(lambda: self.held_on_b() == [], 5, "AltGr let go of on B")

    def test_a_key_held_while_control_comes_home_acts_on_b_only(self):
        """BackSpace held on A while the pointer comes home, and for a second after: its
        repeats reach B while A drives it and nothing of it reaches A's window."""
        self.on_a.call("repeat", delay=250)  # A's own server repeats held keys, 25 a second
        self.cross()
        self.key("BackSpace")
        self.assertEqual(self.presses(self.on_b, 3, "BackSpace repeated on B")[0], ("BackSpace", 0))
        self.come_home()
        time.sleep(1)  # held on A, at home, past its repeat delay: the behaviour
        self.key("BackSpace", False)
        self.tap("k")
        got = self.presses(self.on_a, 1, "k at home")
        self.assertEqual(got, [("k", 0)])
        until(lambda: self.held_on_b() == [], 5, "BackSpace let go of on B")

    def test_a_key_held_as_control_crosses_acts_on_a_only(self):
        """A letter pressed on A at home and held as the pointer crosses, let go of while A
        drives B and, the second time, back at home: nothing of it reaches B, nothing stays
        held there, and the next keys type as typed on either desk."""
        self.on_a.call("repeat", delay=250)
        for let_go_at_home in (False, True):
            self.tap("k")  # A's window has the focus, and every key of it has come
            self.assertEqual(self.presses(self.on_a, 1, "k on A before"), [("k", 0)])
            self.key("a")
            self.assertEqual(self.presses(self.on_a, 1, "a pressed on A"), [("a", 0)])
            self.cross()
            time.sleep(1)  # held while A drives B, past its repeat delay: the behaviour
            if let_go_at_home:
                self.come_home()
            self.key("a", False)
            if not let_go_at_home:
                self.tap("k")
                self.assertEqual(self.typed_on_b(1, "k on B"), [("k", 0)], "a or its repeats reached B")
                self.come_home()
            self.assertEqual(self.held_on_b(), [], let_go_at_home)
            self.assertFalse(any(e["event"] == "key_press" and e["keysym"] == "a" for e in self.on_b.drain()),
                             let_go_at_home)
            self.tap("j")
            self.assertEqual([p for p in self.presses(self.on_a, 1, "j at home") if p[0] != "a"][:1], [("j", 0)],
                             let_go_at_home)

    def test_keys_a_mac_lacks_reach_b_and_its_input_method(self):
        """Henkan, Muhenkan, Hiragana/Katakana and Menu reach B's window; with anthy on B,
        "nihongo" Henkan Return types 日本語."""
        keys = ["Henkan_Mode", "Muhenkan", "Hiragana_Katakana", "Menu"]
        self.cross()
        self.tap(*keys)
        self.assertEqual([k for k, _ in self.presses(self.on_b, len(keys), "the keys a Mac lacks on B")], keys)

        entry = self.input_method_on_b()
        entry.call("window")

        def composing():
            return any(e["event"] == "preedit" and "あ" in e["text"] for e in entry.drain())
        # The input method takes keys once it has set up its context for the entry, which
        # comes a while after the focus: "a" until it composes あ, then that undone.
        until(lambda: composing() or self.tap("a"), 10, "B's input method composing", every=0.3)
        self.tap("Escape")
        entry.wait_event(lambda e: e["event"] == "preedit" and e["text"] == "", what="nothing composed")
        entry.call("clear")
        # Each step once the input method has shown the last: it drops keys typed faster.
        for keys, composed in (("nihongo", "にほんご"), (["Henkan_Mode"], "日本語")):
            self.tap(*keys)
            entry.wait_event(lambda e: e["event"] == "preedit" and e["text"] == composed, what=composed)
        self.tap("Return")
        until(lambda: entry.call("text")["text"] == "日本語", 10, "日本語 in B's entry")

    def input_method_on_b(self):
        """ibus with anthy (in hiragana) on B, and a GTK entry using it: the entry, a DeskTool."""
        if not os.path.exists("/usr/libexec/ibus-engine-anthy") or not shutil.which("ibus-daemon"):
            self.skipTest("needs ibus and ibus-anthy")
        if not glob.glob("/usr/lib/*/gtk-3.0/3.0.0/immodules/im-ibus.so"):
            self.skipTest("needs ibus-gtk3")
        if subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Gtk', '3.0')"]).returncode != 0:
            self.skipTest("needs python3-gi and gir1.2-gtk-3.0")
        home = tempfile.mkdtemp(prefix="mavrole-ibus-")
        self.addCleanup(shutil.rmtree, home, True)
        settings = os.path.join(home, "config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/freedesktop/ibus/engine/anthy/common]\ninput-mode=0\n")  # hiragana
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
               "GSETTINGS_BACKEND": "keyfile", "IBUS_ADDRESS": "unix:path=" + os.path.join(home, "ibus"),
               "GTK_IM_MODULE": "ibus", "NO_AT_BRIDGE": "1",
               # ibus-anthy runs `python3`: Debian's, with its bindings.
               "PATH": "/usr/bin:/bin"}
        with open(os.path.join(home, "ibus.log"), "wb") as log:
            daemon = self.desk_b.popen(["ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                        "--config=disable", "--address=" + env["IBUS_ADDRESS"]], env=env,
                                       stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(lambda: (os.killpg(daemon.pid, signal.SIGTERM), daemon.wait()))

        def anthy():
            self.desk_b.run(["ibus", "engine", "anthy"], env=env)
            return self.desk_b.run(["ibus", "engine"], env=env, text=True).stdout.strip() == "anthy"
        until(anthy, 20, "ibus with anthy on B", every=0.3)
        return self.desk_b.tool([SYSTEM_PYTHON, GTK_ENTRY], "gtk-entry", env=env)


if __name__ == "__main__":
    unittest.main()
