"""A question nobody here asked for leaves the keyboard to the window the user types in. On
A's desk, under openbox, the user types `ls -la` and Return over and over into an xterm
that has the focus, while another device, C, whose user has already confirmed on C, asks
to pair: the "Pair with desk-c" window comes up on top, yet every key reaches the xterm and
nothing is paired. A click on the question gives it the focus; Return, once it has had the
focus a moment, pairs the devices."""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import connected_to, peer_up
from mavrole_test.desk import can_use_accessibility
from mavrole_test.timing import until
from mavrole_test.tools import needs

from test_app_pairing_ui import Screen, trusted

C_NAME = "desk-c"
LINE = ["l", "s", "space", "minus", "l", "a", "Return"]
# About 8 keys a second, as a user types.
KEY_GAP = 0.125
# Lines typed after the question was seen on screen: well past the moment it came up and
# past the time a focused question holds keys back, so a question that took the keyboard
# loses keys, and one that took Space or Return pairs.
LINES_UNDER_THE_QUESTION = 4


def window_id(text):
    """The first window id ("0x…") in xprop's answer, as a number; None without one."""
    m = re.search(r"window id # (0x[0-9a-f]+)", text)
    return int(m.group(1), 16) if m else None


def read(path):
    with open(path) as f:
        return f.read()


class Typist(threading.Thread):
    """Types LINE into whatever has the focus until stopped, always ending a line."""

    def __init__(self, probe):
        super().__init__(daemon=True)
        self.probe, self.lines, self.error = probe, 0, None
        self.stopping = threading.Event()

    def run(self):
        try:
            while not self.stopping.is_set():
                for keysym in LINE:
                    for down in (True, False):
                        self.probe.call("key", keysym=keysym, down=down)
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


@unittest.skipUnless(can_use_accessibility(), "needs at-spi2-core and python3-pyatspi")
class UnaskedQuestion(AppRigTest):
    def setUp(self):
        super().setUp()
        for tool in ("openbox", "xterm", "xprop"):
            if not shutil.which(tool):
                self.skipTest(needs(tool))

    def xprop(self, *args):
        r = self.desk.run(["xprop", *args], text=True)
        return r.stdout if r.returncode == 0 else ""

    def active(self):
        return window_id(self.xprop("-root", "_NET_ACTIVE_WINDOW"))

    def stacking(self):
        """The managed windows' titles, bottom to top, with their ids."""
        text = self.xprop("-root", "_NET_CLIENT_LIST_STACKING")
        ids = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", text.partition("#")[2])]
        out = []
        for w in ids:
            m = re.search(r'= "(.*)"', self.xprop("-id", hex(w), "_NET_WM_NAME"))
            out.append((w, m.group(1) if m else ""))
        return out

    def question_window(self):
        return next((w for w, title in self.stacking() if title == "Pair with " + C_NAME), None)

    def typed(self):
        return read(self.typed_path) if os.path.exists(self.typed_path) else None

    def test_typing_goes_on_under_a_question_and_a_click_then_answers_it(self):
        self.desk = self.accessible_desk(1, "1280x800")
        screen = Screen(self.desk)
        # The window manager first, so that it manages every window that follows.
        openbox = self.desk.popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (openbox.terminate(), openbox.wait(10)))
        until(lambda: window_id(self.xprop("-root", "_NET_SUPPORTING_WM_CHECK")), 20, "openbox managing the desk")

        c = self.host(2, "c", device_name=C_NAME, require_pairing=True)
        home = self.home("alpha")
        self.app(1, home, APP, leak_check=False, desk=self.desk)
        a_id = until(lambda: home.stored().get("mavrole.device-id"), 20, "device id stored", every=0.1)
        c.wait(peer_up(a_id), timeout=20, what="C hears A")
        # A's windows are up and list C before the user turns to the terminal.
        screen.wait_for("push button", "Connect", what="C's row on A")

        work = tempfile.mkdtemp(prefix="mavrole-typing-")
        self.addCleanup(shutil.rmtree, work, True)
        self.typed_path = os.path.join(work, "typed")
        wid_path = os.path.join(work, "wid")
        # The terminal says its window, then keeps what is typed into it.
        shell = f'echo "$WINDOWID" > {wid_path}; exec cat > {self.typed_path}'
        xterm = self.desk.popen(["xterm", "-e", "sh", "-c", shell], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xterm.terminate(), xterm.wait(10)))
        terminal = until(lambda: os.path.exists(self.typed_path) and int(read(wid_path)), 20, "xterm running")
        until(lambda: self.active() == terminal, 20, "the xterm focused")
        probe = self.desk.probe()

        typist = Typist(probe)
        typist.start()
        try:
            until(lambda: typist.lines >= 1 and self.typed(), 20, "a first line reaching the xterm")
            # C's user asks to pair with A and confirms on C at once.
            self.assertTrue(c.call("qx_core_connect", peer_id=a_id)["result"])
            c.event("pairing_requested", peer_id=a_id, timeout=20)
            self.assertTrue(c.call("qx_core_accept_pairing", peer_id=a_id)["result"])
            # The question shows, unless a key typed for the terminal answered it at once.
            def question_or_trust():
                if trusted(home):
                    return "trusted"
                return any(n["role"] == "dialog" and n["name"] == "Pair with " + C_NAME for n in screen.nodes())
            self.assertNotEqual(until(question_or_trust, 45, "the question on A", every=0.3), "trusted",
                                "typing meant for the terminal paired A with C")
            seen_at = typist.lines
            # On top of the windows, the terminal still focused.
            question = until(self.question_window, 20, "the question among the managed windows")
            self.assertEqual(self.stacking()[-1][0], question, self.stacking())
            until(lambda: typist.lines >= seen_at + LINES_UNDER_THE_QUESTION, 60, "typing under the question")
            self.assertEqual(self.active(), terminal)
        finally:
            lines = typist.finish()

        # Every key reached the terminal, and the question is still open, unanswered.
        until(lambda: self.typed() == "ls -la\n" * lines, 20, f"{lines} lines in the xterm, got {self.typed()!r}")
        self.assertEqual(self.active(), terminal)
        self.assertEqual(self.question_window(), question)
        self.assertEqual(trusted(home), [])

        # A click on the question's text brings it the focus; Return, pressed until the question
        # is answered, pairs A with C once it has had the focus a moment.
        dialog, inside, _ = screen.pairing_dialog()
        title = next(n for n in inside if n["role"] == "label" and n["name"].startswith("Pair with"))
        probe.call("move", x=title["x"] + title["width"] // 2, y=title["y"] + title["height"] // 2)
        for down in (True, False):
            probe.call("button", button=1, down=down)
        until(lambda: self.active() == question, 20, "the question focused by the click")

        def answered():
            for down in (True, False):
                probe.call("key", keysym="Return", down=down)
            return self.question_window() is None
        until(answered, 20, "Return answering the focused question", every=0.2)
        c.wait(connected_to(a_id), timeout=20, what="C connected to A")
        until(lambda: trusted(home) == [c.device_id], 20, "A trusting C")


if __name__ == "__main__":
    unittest.main()
