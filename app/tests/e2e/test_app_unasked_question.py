"""Questions on every window manager: one nobody asked for leaves the keyboard to the window
the user types in and stands above it; a click turns it into a window like any other; and
when it goes, the focus goes back to where the user worked.

On A's desk, under each of the window managers people use (a test class, and a ctest test,
per window manager), the user types `ls -la` and Return over and over, at about 8 keys a
second, into an xterm shown full screen that runs `cat > file`. The cases run in order on
one rig, each a subtest (a case that fails leaves its question answered through AT-SPI, so
that the next one starts as it would have):

1. late Connect: the user clicks "Connect" in D's row, then clicks back into the xterm and
   types, and only then does D answer. The question comes up as one nobody asked for:
   above the xterm, which keeps the focus and every key; nothing is paired. A click on the
   question, and Return 1.5 s after it has the focus, pair A with D, and the xterm has the
   focus again;
2. another device, C, asks to pair while the user types: the same, and the same click and
   Return pair A with C;
3. C, now paired, offers a copied file of over 512 MiB, which A (without a private runtime
   folder, so without files on demand) must copy here first: its question, the same while
   the user types; a click on its title bar (where the window manager draws one) and
   Escape decline it, and nothing is copied;
4. own Connect answered at once: the user clicks "Connect" in E's row and E answers: the
   question comes up on top and focused, Return 1.5 s later pairs A with E, and the focus
   is back on A's main window.
"""
import contextlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import formats_json, peer_up
from mavrole_test.desk import can_use_accessibility
from mavrole_test.timing import settled, until
from mavrole_test.tools import needs
from mavrole_test.window_managers import WINDOW_MANAGERS, WindowManager, requirement

from test_app_pairing_ui import trusted

LINE = ["l", "s", "space", "minus", "l", "a", "Return"]
# About 8 keys a second, as a user types.
KEY_GAP = 0.125
# Lines typed once the question is on screen: well past the moment it came up and past the
# time a focused question holds keys back, so a question that took the keyboard loses keys,
# and one that took Space or Return answers.
LINES_UNDER_THE_QUESTION = 3
# How long after the question has the focus the user answers by a key: past its key guard.
ANSWER_AFTER = 1.5
TERMINAL = "mavrole-typing"
# Just over the size above which a local copy asks first.
LARGE = (512 << 20) + 1


def read(path):
    with open(path) as f:
        return f.read()


class Typist(threading.Thread):
    """Types LINE into whatever has the focus until stopped, always ending a line."""

    def __init__(self, probe):
        super().__init__(daemon=True)
        self.probe, self.keys, self.lines, self.error = probe, 0, 0, None
        self.stopping = threading.Event()

    def run(self):
        try:
            while not self.stopping.is_set():
                for keysym in LINE:
                    for down in (True, False):
                        self.probe.call("key", keysym=keysym, down=down)
                    self.keys += 1
                    time.sleep(KEY_GAP)  # the pace of the typing, not a wait for anything
                self.lines += 1
        except BaseException as e:  # noqa: B036 — reported by the test
            self.error = e

    def finish(self):
        self.stopping.set()
        self.join(60)
        if self.error:
            raise self.error
        return self.lines


class QuestionsUnderAWindowManager:
    """The cases, run under the window manager `wm` (set by each test class below)."""

    wm = None
    hosts = 4

    def setUp(self):
        super().setUp()
        why = requirement(self.wm) or (None if shutil.which("xterm") else needs("xterm"))
        if why:
            self.skipTest(why)

    # What the X server and the accessibility bus say.

    def client(self, title):
        """The managed window of that title ({"window", "frame", "x", "y", "width", "height"}), or None."""
        return self.look.call("client", name=title)["client"]

    def focused(self):
        """The top-level window (frame) that has the keyboard focus."""
        return self.look.call("focus")["focus"]["frame"]

    @property
    def terminal(self):
        """The xterm's top-level window (frame), as the window manager has it now."""
        return (self.client(TERMINAL) or {}).get("frame")

    def on_top(self, client):
        """Whether the window is what the screen shows at its centre."""
        return self.top_at_centre(client) == client["frame"]

    def top_at_centre(self, client):
        x, y = client["x"] + client["width"] // 2, client["y"] + client["height"] // 2
        return self.look.call("top_at", x=x, y=y)["top"]

    def above(self, title):
        """Whether the question of that title stands above everything at its centre; when
        not, `last_above` names what does."""
        question = self.client(title)
        self.last_above = ""
        if question and self.on_top(question):
            return True
        top = self.top_at_centre(question) if question else None
        names = {self.terminal: "the xterm", (self.client("Mavrole") or {}).get("frame"): "A's main window"}
        self.last_above = f"{title!r} at {question}, under {names.get(top, hex(top or 0))}"
        return False

    def wait_above(self, title, what):
        try:
            until(lambda: self.above(title), 10, what)
        except AssertionError as e:
            raise AssertionError(f"{e}: {self.last_above}; {self.placing(title)}") from None

    def placing(self, title):
        """What the question's window and the root say of its place, for a failure's message."""
        question = self.client(title) or {}
        told = []
        for args in (["-id", str(question.get("window", 0)), "WM_TRANSIENT_FOR", "_NET_WM_STATE"],
                     ["-root", "_NET_ACTIVE_WINDOW"]):
            told.append(self.desk.run(["xprop", *args], text=True).stdout.strip().replace("\n", ", "))
        return "; ".join(told)

    def dialog(self, title):
        return next((n for n in self.desk.accessible_items() if n["role"] == "dialog" and n["name"] == title), None)

    def typed(self):
        return read(self.typed_path) if os.path.exists(self.typed_path) else ""

    def connect_button(self, device):
        """The "Connect" button in the row of the device of that name, once it shows."""
        nodes = self.desk.accessible_items()
        rows = [n["path"][:-1] for n in nodes if n["role"] == "label" and n["name"] == device]
        return next((n for n in nodes if n["role"] == "push button" and n["name"] == "Connect" and n["showing"]
                     and n["path"][:-1] in rows and n.get("width")), None)

    # What the user does.

    def click(self, x, y):
        self.look.call("move", x=x, y=y)
        for down in (True, False):
            self.look.call("button", button=1, down=down)

    def press(self, keysym):
        for down in (True, False):
            self.look.call("key", keysym=keysym, down=down)

    def start_typing(self, first_line=True):
        """The user types from now on; with `first_line`, once a line has reached the xterm."""
        typist = Typist(self.typing)
        before = self.typed()
        typist.start()
        if first_line:
            until(lambda: typist.lines >= 1 and self.typed() != before, 20, "a line reaching the xterm")
        else:
            until(lambda: typist.keys >= 2, 20, "typing under way")
        return typist, before

    def back_to_terminal(self):
        """Clicks a corner of the xterm that shows (away from the centre, where questions come
        up, and where the pointer then rests); the xterm has the focus after."""
        def showing():
            xterm, inset = self.client(TERMINAL), 12
            if not xterm:
                return None
            corners = [(xterm["x"] + inset, xterm["y"] + xterm["height"] - inset),
                       (xterm["x"] + xterm["width"] - inset, xterm["y"] + xterm["height"] - inset),
                       (xterm["x"] + inset, xterm["y"] + inset),
                       (xterm["x"] + xterm["width"] - inset, xterm["y"] + inset)]
            return next((p for p in corners if self.look.call("top_at", x=p[0], y=p[1])["top"] == xterm["frame"]),
                        None)
        self.click(*until(showing, 20, f"{self.wm}: a part of the xterm on screen"))
        until(lambda: self.focused() == self.terminal, 20, f"{self.wm}: the xterm focused by a click")

    def connect_from_main_window(self, device, before_click=lambda: None):
        """Brings A's main window forward (as a task bar does) and clicks "Connect" in the
        device's row; answers the main window."""
        main = until(lambda: self.client("Mavrole"), 20, "A's main window")
        self.look.call("activate", window=main["window"])
        until(lambda: self.focused() == main["frame"], 20, f"{self.wm}: A's main window focused")
        button = until(lambda: self.connect_button(device), 20, f"Connect in the row of {device}")
        until(lambda: self.look.call("top_at", x=button["x"] + 4, y=button["y"] + 4)["top"] == main["frame"], 20,
              f"{self.wm}: A's main window raised")
        before_click()
        self.click(button["x"] + button["width"] // 2, button["y"] + button["height"] // 2)
        until(lambda: self.connect_button(device) is None, 20, f"{self.wm}: the click on Connect taken")
        return main

    @contextlib.contextmanager
    def case(self, name, question, settle):
        """A subtest; the question of that title still open after it is answered by pressing
        its button `settle` through AT-SPI, as a screen reader does."""
        try:
            with self.subTest(case=name):
                yield
        finally:
            def answered():
                node = self.dialog(question)
                if not node:
                    return True
                buttons = [n for n in self.desk.accessible_items() if n["role"] == "push button"
                           and n["name"] == settle and n["path"][:len(node["path"])] == node["path"]]
                if buttons:
                    self.desk.press(buttons[0])
                return False
            until(answered, 20, f"{question!r} answered after the case")

    # What must hold.

    def question_under_typing(self, title, typist, before, answered):
        """The question comes up while the user types: above the xterm, which keeps the
        focus and every key; `answered()` stays false. Stops the typing."""
        try:
            question = until(lambda: answered() or self.client(title), 45, f"the question {title!r} on A")
            self.assertIsNot(question, True, f"{self.wm}: typing meant for the xterm answered {title!r}")
            self.wait_above(title, f"{self.wm}: {title!r} above the xterm")
            seen_at = typist.lines
            until(lambda: typist.lines >= seen_at + LINES_UNDER_THE_QUESTION, 60, "typing under the question")
        finally:
            lines = typist.finish()
        until(lambda: self.typed() == before + "ls -la\n" * lines, 20,
              f"{self.wm}: {lines} lines in the xterm, got {self.typed()[len(before):]!r}")
        self.assertFalse(answered(), f"{self.wm}: typing answered {title!r}")
        self.assertIsNotNone(self.client(title), f"{self.wm}: {title!r} went while the user typed")
        above = self.above(title)
        self.assertTrue(above, f"{self.wm}: {self.last_above}")
        self.assertEqual(self.focused(), self.terminal, f"{self.wm}: {title!r} took the focus")

    def title_bar(self, question):
        """A point of the question's title bar, the window manager's frame above it; None
        where the frame has none."""
        x = question["x"] + question["width"] // 2
        return next(((x, question["y"] - dy) for dy in range(3, 40, 3)
                     if self.look.call("top_at", x=x, y=question["y"] - dy)["top"] == question["frame"]), None)

    def answer_by_key(self, title, keysym, focus_after, on_title_bar=False):
        """A click on the question's icon (or its title bar), then the key once it has had the
        focus a moment: the question goes, and the focus is back on the window `focus_after()`."""
        question = self.client(title)
        at = self.title_bar(question) if on_title_bar else None
        if on_title_bar and not at:
            # Their frames have title bars; the others may draw none for a dialog.
            self.assertNotIn(self.wm, ("xfwm4", "openbox"),
                             f"{self.wm}: no title bar found above {title!r}")
        self.click(*(at or (question["x"] + 30, question["y"] + 30)))
        until(lambda: self.focused() == question["frame"], 20, f"{self.wm}: {title!r} focused by a click")
        self.answer_focused(title, keysym)
        until(lambda: self.focused() == focus_after(), 20, f"{self.wm}: the focus back where the user worked")

    def answer_focused(self, title, keysym):
        until(lambda: (self.dialog(title) or {}).get("active"), 20, f"{self.wm}: {title!r} active in the program")
        time.sleep(ANSWER_AFTER)  # the user's pause before the key: past the key guard, by their clock
        self.press(keysym)
        until(lambda: self.client(title) is None, 20, f"{self.wm}: {keysym} answering {title!r}")

    def test_questions_leave_the_typing_alone_and_stand_above_it(self):
        self.desk = self.accessible_desk(1, "1280x800")
        # The window manager first, so that it manages every window that follows.
        wm = WindowManager(self.desk, self.wm)
        self.addCleanup(wm.stop)
        self.look, self.typing = self.desk.probe(), self.desk.probe()

        downloads = tempfile.mkdtemp(prefix="mavrole-c-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        c = self.host(2, "c", device_name="desk-c", require_pairing=True, clipboard=True, files=True,
                      download_directory=downloads)
        d = self.host(3, "d", device_name="desk-d", require_pairing=True)
        e = self.host(4, "e", device_name="desk-e", require_pairing=True)
        home = self.home("alpha", {"mavrole.settings": {"diagnostics": False, "clipboard": True}})
        # No private runtime folder: no files on demand, so a peer's files are copied here
        # first, and a large copy asks.
        os.makedirs(os.path.join(home.runtime, "mavrole"))
        os.chmod(os.path.join(home.runtime, "mavrole"), 0o755)
        a = self.app(1, home, APP, leak_check=False, desk=self.desk)
        a_id = until(lambda: home.stored().get("mavrole.device-id"), 20, "device id stored", every=0.1)
        for peer in (c, d, e):
            peer.wait(peer_up(a_id), timeout=20, what=f"{peer.name} hears A")
        # Where a tray shows its icon the program starts there; the user opens its window by
        # starting it again.
        again = self.app(1, home, APP, leak_check=False, desk=self.desk)
        self.assertEqual(again.proc.wait(60), 0)
        until(lambda: self.client("Mavrole"), 30, "A's main window")

        work = tempfile.mkdtemp(prefix="mavrole-typing-")
        self.addCleanup(shutil.rmtree, work, True)
        self.typed_path = os.path.join(work, "typed")
        # Full screen: a window manager keeps such a window above those it keeps on top.
        xterm = self.desk.popen(["xterm", "-T", TERMINAL, "-fullscreen", "-e", "sh", "-c",
                                 f"exec cat > {self.typed_path}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xterm.terminate(), xterm.wait(10)))
        until(lambda: os.path.exists(self.typed_path) and self.client(TERMINAL), 20, "the xterm running")
        # The window manager frames it, then makes it full screen (as far as it goes).
        settled(lambda: self.client(TERMINAL), 0.5, 20, f"{self.wm}: the xterm in place")
        self.back_to_terminal()

        with self.case("late Connect", "Pair with desk-d", "Pair"):
            # D's core is held still from the click until the user types in the xterm (well
            # within A's 4 s for a dial to be answered).
            try:
                self.connect_from_main_window("desk-d", lambda: os.kill(d.proc.pid, signal.SIGSTOP))
                self.back_to_terminal()
                typist, before = self.start_typing(first_line=False)
            finally:
                os.kill(d.proc.pid, signal.SIGCONT)
            d.event("pairing_requested", peer_id=a_id, timeout=30)
            self.assertTrue(d.call("qx_core_accept_pairing", peer_id=a_id)["result"])
            self.question_under_typing("Pair with desk-d", typist, before, lambda: d.device_id in trusted(home))
            self.answer_by_key("Pair with desk-d", "Return", lambda: self.terminal)
            until(lambda: d.device_id in trusted(home), 20, "A trusting D")

        with self.case("another device asks", "Pair with desk-c", "Pair"):
            self.back_to_terminal()
            typist, before = self.start_typing()
            self.assertTrue(c.call("qx_core_connect", peer_id=a_id)["result"])
            c.event("pairing_requested", peer_id=a_id, timeout=20)
            self.assertTrue(c.call("qx_core_accept_pairing", peer_id=a_id)["result"])
            self.question_under_typing("Pair with desk-c", typist, before, lambda: c.device_id in trusted(home))
            self.answer_by_key("Pair with desk-c", "Return", lambda: self.terminal)
            until(lambda: c.device_id in trusted(home), 20, "A trusting C")

        copy_question = "desk-c copied 1 file"
        with self.case("large local copy", copy_question, "Cancel"):
            self.back_to_terminal()
            large = os.path.join(c.dir, "large.bin")
            with open(large, "wb") as f:
                f.truncate(LARGE)
            pasted = os.path.join(home.dir, "cache", "mavrole", "Pasted")
            copying = lambda: os.path.isdir(pasted) and bool(os.listdir(pasted))  # noqa: E731
            typist, before = self.start_typing()
            clip = {"formats": formats_json([("text/uri-list", ("file://" + urllib.parse.quote(large)).encode())])}
            self.assertTrue(c.call("qx_core_set_clipboard", json=json.dumps(clip))["result"])
            c.drive(a_id)
            self.question_under_typing(copy_question, typist, before, copying)
            self.answer_by_key(copy_question, "Escape", lambda: self.terminal, on_title_bar=True)
            self.assertFalse(copying(), f"{self.wm}: declined, yet copied")

        with self.case("own Connect", "Pair with desk-e", "Pair"):
            main = self.connect_from_main_window("desk-e")
            e.event("pairing_requested", peer_id=a_id, timeout=30)
            self.assertTrue(e.call("qx_core_accept_pairing", peer_id=a_id)["result"])
            question = until(lambda: self.client("Pair with desk-e"), 30, "the question of E on A")
            until(lambda: self.focused() == question["frame"], 20, f"{self.wm}: the asked-for question focused")
            self.wait_above("Pair with desk-e", f"{self.wm}: the asked-for question on top")
            self.answer_focused("Pair with desk-e", "Return")
            until(lambda: e.device_id in trusted(home), 20, f"{self.wm}: Return pairing A with E")
            until(lambda: self.focused() == main["frame"], 20, f"{self.wm}: the focus back on A's main window")

        self.assertEqual(a.sanitizer_reports(), [])


for _name in WINDOW_MANAGERS:
    globals()[f"QuestionsUnder_{_name}"] = unittest.skipUnless(
        can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")(
        type(f"QuestionsUnder_{_name}", (QuestionsUnderAWindowManager, AppRigTest), {"wm": _name}))


if __name__ == "__main__":
    unittest.main()
