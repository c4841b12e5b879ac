"""Replayed input does not wait for clipboards: A drives B (two mavrole programs, each in its
own network namespace on its own X server, clipboard shared on both) and types a key 50
times a second; B's focused window takes each press. The same typing runs twice in one run:
once with nothing copied, once while an 8 MiB text is copied on A every 2 s, each of which
travels to B as A's clipboard. Decoding one such clipboard takes B a quarter of a second and
more; a press that waited behind it would show in the second run's delays. The typing
and the copying are shared with bench/input_x11_bench.py."""
import contextlib
import hashlib
import random
import shutil
import string
import tempfile
import threading
import time
import unittest
import uuid

from clip_desk import clipboard, set_clipboard
from mavrole_test.app import AppRigTest, with_host_name, APP
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import load_factor, until
from test_app_input import A_SIZE, B_SIZE, push_into_b, seed

# Just under what one clipboard may hold in all (about 8 MiB).
TEXT_BYTES = 0x7FF000 - 4096
COPY_EVERY = 2.0
RATE = 50  # key taps per second
ROUND_SECONDS = 4
ROUNDS = 4


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * len(s)))]


def big_text(n):
    """A text of its own for copy n (a clipboard equal to the last one is not sent again)."""
    rnd = random.Random(n)
    line = "".join(rnd.choice(string.ascii_letters) for _ in range(1023)).encode() + b"\n"
    return (f"copy {n}: ".encode() + line * (TEXT_BYTES // len(line) + 1))[:TEXT_BYTES]


def typed_delays(on_a, on_b, count, rate=RATE):
    """Types `count` taps of "a" on A's desk while A drives B and B's probe window has the
    focus; answers each press's delay from A's XTest request to B's KeyPress (ms) and how
    many presses B's window took."""
    on_b.drain()
    sent = on_a.call("type", timeout=count / rate + 30, keysym="a", count=count, rate=rate)["sent"]
    presses = []

    def all_in():
        presses.extend(e for e in on_b.drain() if e["event"] == "key_press")
        return len(presses) >= count
    try:
        until(all_in, 10, "every press on B")
    except AssertionError:
        pass  # the caller counts them: a lost press fails there, with the figures
    return [(p["t"] - s) / 1e6 for s, p in zip(sent, presses)], len(presses)


def clipboards_from(program, peer_name):
    """How many peer clipboards the program has taken in so far, as its log tells."""
    return sum(1 for line in program.log if f"clipboard from {peer_name} (" in line)


@contextlib.contextmanager
def copying_texts(desk, arrived=None, every=COPY_EVERY):
    """While inside, a text just under the clipboard limit is copied on the desk every
    `every` seconds, each one new; with `arrived` (the number of clipboards taken in at
    the far end), the next one only once the previous one has arrived, so that each
    clipboard is carried whole however slowly this build carries them (a newer copy
    replaces one still on its way). Yields [copies made, {n: text}]."""
    made, stop = [0, {}], threading.Event()

    def copy():
        start, n = time.monotonic(), 0
        base = arrived() if arrived else 0
        while not stop.wait(max(0.0, start + n * every - time.monotonic())):
            if arrived and n > 0 and arrived() < base + n:
                stop.wait(0.05)
                start += 0.05  # the next copy falls `every` after this one's arrival
                continue
            made[1][n] = big_text(n)
            set_clipboard(desk, "UTF8_STRING", made[1][n])
            made[0] = n = n + 1
    copier = threading.Thread(target=copy, daemon=True)
    copier.start()
    try:
        yield made
    finally:
        stop.set()
        copier.join()


class InputWhileClipboardsArrive(AppRigTest):
    def setUp(self):
        super().setUp()
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        self.desk_a = self.desk(1, "%dx%d" % A_SIZE, dbus=True)
        self.desk_b = self.desk(2, "%dx%d" % B_SIZE, dbus=True)
        seeds = []
        for own, peer, name, address, offset in ((a_id, b_id, "beta", self.rig.address(2), {"x": A_SIZE[0], "y": 0}),
                                                 (b_id, a_id, "alpha", self.rig.address(1), {"x": -A_SIZE[0], "y": 0})):
            s = seed(own, peer, name, address, offset)
            s["mavrole.settings"].update(clipboard=True, sharing=True)
            seeds.append(s)
        programs = tempfile.mkdtemp(prefix="mavrole-input-clip-")
        self.addCleanup(shutil.rmtree, programs, True)
        self.a = self.app(1, self.home("alpha", seeds[0]), program=with_host_name(programs, APP, "alpha"),
                          desk=self.desk_a, leak_check=False)
        self.b = self.app(2, self.home("beta", seeds[1]), program=with_host_name(programs, APP, "beta"),
                          desk=self.desk_b, leak_check=False)
        self.on_a = self.desk_a.probe()
        self.on_b = self.desk_b.probe()

    def test_input_does_not_wait_for_eight_megabyte_clipboards(self):
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)
        push_into_b(self.on_a, self.on_b, 500)
        self.on_b.call("window")
        count = ROUND_SECONDS * RATE

        quiet, quiet_seen = [], 0
        for _ in range(ROUNDS):
            delays, seen = typed_delays(self.on_a, self.on_b, count)
            quiet, quiet_seen = quiet + delays, quiet_seen + seen
        # As many rounds again at least, and on until two clipboards have been taken in on B
        # while typing: this build carries one in seconds, more on a busy machine.
        before = clipboards_from(self.b, "alpha")
        busy, busy_seen, rounds = [], 0, 0
        deadline = time.monotonic() + 120 * load_factor()
        with copying_texts(self.desk_a, lambda: clipboards_from(self.b, "alpha")) as made:
            while rounds < ROUNDS or (clipboards_from(self.b, "alpha") - before < 2 and time.monotonic() < deadline):
                delays, seen = typed_delays(self.on_a, self.on_b, count)
                busy, busy_seen, rounds = busy + delays, busy_seen + seen, rounds + 1
        copies, texts = made
        arrived = clipboards_from(self.b, "alpha") - before
        typed = (ROUNDS * count, rounds * count)

        figures = (f"without copies p50 {percentile(quiet, 0.5):.1f} p99 {percentile(quiet, 0.99):.1f} "
                   f"max {max(quiet):.1f} ms; with {copies} copies of 8 MiB ({arrived} taken in on B) "
                   f"p50 {percentile(busy, 0.5):.1f} p99 {percentile(busy, 0.99):.1f} max {max(busy):.1f} ms")
        print(figures)
        self.assertEqual((quiet_seen, busy_seen), typed, "every press reaches B: " + figures)
        # Clipboards were taken in on B while the keys were typed, not only after.
        self.assertGreaterEqual(arrived, 2, figures)
        # On an idle machine the clipboards add at most 10 ms to the p99 (the release build's
        # figures, p99 within 10 ms and the worst press under 50 ms, are bench/all's input-x11
        # row). Under load the clipboards' own work (8 MiB read, sent and taken in by other
        # processes) competes with the presses for the processors, so the allowances grow
        # with the load and with the quiet run's own figures, which show how far the machine
        # delays a press: beside stress-ng and the whole suite, +142 ms on a quiet p99 of
        # 31 ms, and one stall of 0.74 s. A press that waits for a clipboard's decoding still
        # fails both by far: p99 832 ms and worst 951 ms on an idle machine before the
        # decoding moved off the relay, every clipboard holding up some 40 presses.
        stretch = load_factor()
        allowance = max(10, 2 * percentile(quiet, 0.99)) * stretch
        self.assertLess(percentile(busy, 0.99) - percentile(quiet, 0.99), allowance, figures)
        self.assertLess(max(busy), max(250, 2 * max(quiet)) * stretch, figures)

        # The last clipboard arrives whole.
        last = texts[copies - 1]
        digest = hashlib.sha256(last).hexdigest()
        got = until(lambda: (lambda c: c is not None and hashlib.sha256(c).hexdigest() == digest and c)(
            clipboard(self.desk_b, "UTF8_STRING")), 30, "the last 8 MiB text on B's clipboard")
        self.assertEqual(len(got), TEXT_BYTES)


if __name__ == "__main__":
    unittest.main()
