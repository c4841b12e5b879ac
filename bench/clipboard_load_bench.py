#!/usr/bin/env python3
"""Input, crossings and restarts beside large clipboards: two mavrole programs (release
build) on desks of their own (Xvfb and a session bus each, A 1920x1080, B 1440x900 right of
A, no delay at the edge), each in its own network namespace, clipboard shared on both.
Every figure has its reference taken in the same run. Needs root.

    bench/clipboard_load_bench.py [--build DIR] [--seconds S] [--crossings N] [--restarts N]
                                  [--parts copies,crossings,restart]

copies: once A drives B, XTest on A moves the pointer (1,000 relative moves a second, each
move's delay from its XTest request on A to B's MotionNotify) and then types (50 presses a
second, to B's KeyPress), first with nothing copied, then while A copies every 2 s: an
8 MiB text from a Qt program (QClipboard), the same with xclip, an 8 MiB PNG with xclip.
Then, with no input, five copies of each kind 2 s apart, and each program's CPU per copy
(its CPU over the copies less the same time idle, over the copies B took in), beside this
process's own CPU for a plain copy and base64 of 8 MiB.
crossings: with an 8 MiB text on A's clipboard (and taken in by B), N crossings A to B and
N home: from the first push over the edge (XTest on A) to the first motion on the other
desk's window.
restart: B's program quits and starts again, N times, while A's pointer keeps pushing at
the edge towards B (a push every 5 ms): from B's process start to the first motion on B,
with where the time went (from the programs' own log lines, stamped on CLOCK_MONOTONIC).
"""
import base64
import os
import re
import statistics
import sys
import threading
import time

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path

parser = on_path.arguments()
parser.add_argument("--seconds", type=int, default=10)
parser.add_argument("--crossings", type=int, default=80)
parser.add_argument("--restarts", type=int, default=10)
parser.add_argument("--parts", default="copies,crossings,restart")
parser.add_argument("--dump", default="", help="a folder for the programs' logs of each restart")
ARGS = parser.parse_args()
BUILD = os.path.abspath(ARGS.build)
on_path.use(BUILD, "app", "model_host", "core_host", "x_probe")
QT_COPIER = os.path.join(BUILD, "bench", "qt-copier")

import clip_desk  # noqa: E402
import mavrole_test.app  # noqa: E402
from mavrole_test.core_host import make_identity  # noqa: E402
import mavrole_test.desk  # noqa: E402
import mavrole_test.rig  # noqa: E402
from clipboard_bench import noise_png  # noqa: E402
from test_app_input import A_SIZE, B_SIZE, push_into_b, seed, until  # noqa: E402
from test_app_input_clipboard import TEXT_BYTES, big_text, typed_delays  # noqa: E402

EVERY = 2.0  # seconds between copies
# A sorts first: B, restarted, must be dialled by A or wait its turn.
A_ID, B_ID = "11111111-1111-4111-8111-111111111111", "99999999-9999-4999-8999-999999999999"
# The programs' log lines, each stamped with CLOCK_MONOTONIC (Qt's "boot" time).
PATTERN = "%{time boot} %{if-category}%{category}: %{endif}%{message}"


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * len(s)))] if s else float("nan")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def back_and_forth(total, x0, half=500):
    dx = [1 if (i // half) % 2 == 0 else -1 for i in range(total)]
    expected, x = [], x0
    for d in dx:
        x += d
        expected.append(x)
    return dx, expected


def latencies_ms(sent, expected, motions, window=1000):
    latencies, k, total = [], 0, len(expected)
    for e in motions:
        j = k
        while j < total and j < k + window and not (expected[j] == e["x"] and sent[j] <= e["t"]):
            j += 1
        if j < total and j < k + window:
            latencies.append((e["t"] - sent[j]) / 1e6)
            k = j + 1
    return latencies


def stamped(app, text, since=0.0):
    """The CLOCK_MONOTONIC seconds of the first log line of the program holding `text`
    stamped at or after `since`, or None."""
    for line in list(app.log):
        m = re.match(r"\s*([\d.]+) (.*)$", line)
        if m and text in m.group(2) and float(m.group(1)) >= since:
            return float(m.group(1))
    return None


class QtCopier(mavrole_test.desk.DeskTool):
    def __init__(self, desk):
        super().__init__(desk, [QT_COPIER], "qt-copier")

    def is_answer(self, obj):
        return True


class Pair:
    def __init__(self):
        self.cleanup = []
        self.rig = mavrole_test.rig.Rig(2)
        self.cleanup.append(self.rig.down)
        self.desk_a = self._keep(mavrole_test.desk.Desk(self.rig, 1, "%dx%d" % A_SIZE, dbus=True))
        self.desk_b = self._keep(mavrole_test.desk.Desk(self.rig, 2, "%dx%d" % B_SIZE, dbus=True))
        # Paired, as after a pairing: each holds its identity and trusts the other's.
        self.home_a = self._keep(mavrole_test.app.Home("alpha"), "remove")
        self.home_b = self._keep(mavrole_test.app.Home("beta"), "remove")
        prints = {A_ID: make_identity(self.rig, 1, A_ID, self.home_a.identity_path),
                  B_ID: make_identity(self.rig, 2, B_ID, self.home_b.identity_path)}
        for home, own, peer, name, index, offset in (
                (self.home_a, A_ID, B_ID, "beta", 2, {"x": A_SIZE[0], "y": 0}),
                (self.home_b, B_ID, A_ID, "alpha", 1, {"x": -A_SIZE[0], "y": 0})):
            s = seed(own, peer, name, self.rig.address(index), offset)
            s["mavrole.settings"].update(clipboard=True, sharing=True, switchDelay=0, pairedOnly=True, hideCursorOnLeave=False)
            s["mavrole.trusted-peers"] = [{"peer_id": peer, "fingerprint": prints[peer]}]
            home.seed(s)
            home.extra_env.update({"QT_MESSAGE_PATTERN": PATTERN, "QT_LOGGING_RULES": os.environ.get("BENCH_LOG_RULES", "mavrole.core.debug=true")})
        self.a = self._keep(self.start(1))
        self.b = self.start(2)
        self.cleanup.append(lambda: self.b.stop())
        self.on_a = self.desk_a.probe()
        self.on_b = self.desk_b.probe()
        self.on_b.call("window")

    def start(self, index):
        app = mavrole_test.app
        return app.AppProcess(self.rig, index, self.home_a if index == 1 else self.home_b, app.APP, False,
                              self.desk_a if index == 1 else self.desk_b)

    def _keep(self, thing, stop="stop"):
        self.cleanup.append(getattr(thing, stop))
        return thing

    def close(self):
        for fn in reversed(self.cleanup):
            try:
                fn()
            except Exception as e:  # noqa: BLE001 - everything else must still stop
                print("cleanup:", e, file=sys.stderr)

    def taken_in(self):
        return sum(1 for line in list(self.b.log) if ": clipboard from " in line)

    def drive_b(self):
        """Control on B, B's pointer in the middle of its window, at rest."""
        self.on_a.call("move", x=900, y=500)
        push_into_b(self.on_a, self.on_b, 500)
        self.on_a.call("move_by", dx=400, dy=0)
        until(lambda: self.on_b.pointer()[0] >= 400, 5, "pointer inside B")
        last = [None]

        def settled():
            now = self.on_b.pointer()
            done, last[0] = now == last[0], now
            return done
        until(settled, 5, "B's pointer at rest", every=0.2)
        # B's window has the focus for the keys; the moves right after a crossing are not
        # what is measured.
        self.on_b.call("window")
        time.sleep(1.5)

    def go_home(self):
        x, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(x + 50), dy=0)
        until(lambda: self.on_a.call("grab")["grab"]["pointer"] == "success", 5, "control back on A")


class Copying:
    """While inside, `copy(n)` every 2 s (n = 0, 1, ...)."""

    def __init__(self, copy):
        self.copy, self.made, self.stop = copy, 0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        start = time.monotonic()
        while not self.stop.wait(max(0.0, start + self.made * EVERY - time.monotonic())):
            self.copy(self.made)
            self.made += 1

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def copiers(pair, png_paths):
    qt = QtCopier(pair.desk_a)
    pair.cleanup.append(qt.stop)
    base = [1000]

    def qt_text(n):
        base[0] += 1
        qt.call("text", bytes=TEXT_BYTES, seed=base[0], timeout=30)

    def xclip_text(n):
        base[0] += 1
        clip_desk.set_clipboard(pair.desk_a, "UTF8_STRING", big_text(base[0]))

    def xclip_png(n):
        with open(png_paths[n % len(png_paths)], "rb") as f:
            clip_desk.set_clipboard(pair.desk_a, "image/png", f.read())
    return [("an 8 MiB text from a Qt program", qt_text), ("an 8 MiB text with xclip", xclip_text),
            ("an 8 MiB PNG with xclip", xclip_png)]


def moves(pair, seconds):
    x0, y0 = pair.on_b.pointer()
    total = seconds * 1000
    dx, expected = back_and_forth(total, x0)
    pair.on_b.drain()
    sent = pair.on_a.call("drive", timeout=seconds + 30, dx=dx, dy=[0] * total, rate=1000)["sent"]
    time.sleep(1)
    motions = [e for e in pair.on_b.drain() if e["event"] == "motion" and e["y"] == y0]
    return latencies_ms(sent, expected, motions), total


def report(what, values, seen, total):
    print(f"{what}: p99 {percentile(values, 0.99):.2f} ms, max {max(values) if values else float('nan'):.2f} ms, "
          f"p50 {percentile(values, 0.5):.2f} ms ({seen} of {total} seen on B)", flush=True)


def reference_cpu():
    data = os.urandom(8 << 20)
    t0 = time.process_time()
    for _ in range(5):
        bytearray(data)
    t1 = time.process_time()
    for _ in range(5):
        base64.b64encode(data)
    t2 = time.process_time()
    return (t1 - t0) / 5 * 1000, (t2 - t1) / 5 * 1000


def part_copies(pair, seconds, png_paths):
    pair.drive_b()
    kinds = copiers(pair, png_paths)
    m, n = moves(pair, seconds)
    report("moves without copies", m, len(m), n)
    count = seconds * 50
    k, seen = typed_delays(pair.on_a, pair.on_b, count)
    report("keys without copies", k, seen, count)
    for what, copy in kinds:
        with Copying(copy) as c:
            m, n = moves(pair, seconds)
        report(f"moves while A copies {what} every 2 s ({c.made} copies)", m, len(m), n)
        with Copying(copy) as c:
            k, seen = typed_delays(pair.on_a, pair.on_b, count)
        report(f"keys while A copies {what} every 2 s ({c.made} copies)", k, seen, count)
    pair.go_home()
    memcpy, b64 = reference_cpu()
    print(f"reference: a plain copy of 8 MiB {memcpy:.1f} ms CPU, base64 of 8 MiB {b64:.1f} ms CPU", flush=True)
    # CPU per copy, control on B (each copy goes there) and no input.
    pair.drive_b()
    time.sleep(EVERY)
    apps = (pair.a, pair.b)
    copies = 5
    for what, copy in kinds:
        before = [cpu_seconds(p.proc.pid) for p in apps]
        time.sleep(copies * EVERY)
        idle = [cpu_seconds(p.proc.pid) - b for p, b in zip(apps, before)]
        taken = pair.taken_in()
        before = [cpu_seconds(p.proc.pid) for p in apps]
        with Copying(copy):
            time.sleep(copies * EVERY - 0.5)
        until(lambda: pair.taken_in() >= taken + copies, 60, "every copy taken in on B")
        time.sleep(EVERY)  # the last one's work ends
        busy = [cpu_seconds(p.proc.pid) - b for p, b in zip(apps, before)]
        # The idle share of the time the copies took (the idle window was copies * EVERY).
        per = [(b - i * (copies + 1) / copies) / copies * 1000 for b, i in zip(busy, idle)]
        print(f"CPU per copy of {what}: A {per[0]:.0f} ms, B {per[1]:.0f} ms ({copies} copies, "
              f"{pair.taken_in() - taken} taken in on B)", flush=True)
    pair.go_home()


def crossings(pair, count, y, marks):
    """`count` crossings A to B and as many home (ms each): A to B from the first push over
    A's edge (XTest on A) to B's pointer leaving where B had put it; home from one move
    across B's left edge to the first motion on A's window."""
    there, back = [], []
    away = (B_SIZE[0] // 2, B_SIZE[1] // 3)
    for _ in range(count):
        pair.on_b.call("move", x=away[0], y=away[1])
        pair.on_a.call("move", x=A_SIZE[0] - 3, y=y)
        first, seen = None, None
        deadline = time.monotonic() + 10
        while seen is None and time.monotonic() < deadline:
            t = pair.on_a.call("move_by", dx=4, dy=0)["t"]
            first = first or t
            time.sleep(0.002)
            reply = pair.on_b.call("pointer")
            if (reply["pointer"]["x"], reply["pointer"]["y"]) != away:
                seen = reply
        if seen is None:
            raise AssertionError("no crossing to B within 10 s")
        there.append((seen["t"] - first) / 1e6)
        marks.append(f"crossing {len(marks) + 1}: first push {first / 1e9:.3f}, on B {seen['t'] / 1e9:.3f}")
        last = [None]

        def settled():
            now = pair.on_b.pointer()
            done, last[0] = now == last[0], now
            return done
        until(settled, 10, "B's pointer at rest", every=0.1)
        # Home: pushes to the left until A's window sees motion, from the first push that
        # leaves B's screen (B's pointer at its left edge).
        pair.on_a.drain()
        first, seen = None, None
        deadline = time.monotonic() + 20
        while seen is None and time.monotonic() < deadline:
            x = pair.on_b.pointer()[0]
            t = pair.on_a.call("move_by", dx=-min(max(x, 4), 40), dy=0)["t"]
            if x <= 2:
                first = first or t
            time.sleep(0.01)
            seen = next((e for e in pair.on_a.drain() if e.get("event") == "motion"), None)
        if seen is None:
            raise AssertionError("no crossing home within 20 s")
        back.append((seen["t"] - (first or seen["t"])) / 1e6)
        time.sleep(0.3)
    return there, back


def part_crossings(pair, count):
    pair.on_a.call("window")
    marks = []
    # The reference: the same crossings with nothing on the clipboard.
    try:
        quiet = crossings(pair, max(5, count // 4), 500, marks)
    except AssertionError:
        dump_crossings(pair, marks)
        raise
    pair.drive_b()
    taken = pair.taken_in()
    if os.path.exists(QT_COPIER):
        qt = QtCopier(pair.desk_a)
        pair.cleanup.append(qt.stop)
        qt.call("text", bytes=TEXT_BYTES, seed=7, timeout=30)
    else:
        clip_desk.set_clipboard(pair.desk_a, "UTF8_STRING", big_text(7))
    until(lambda: pair.taken_in() > taken, 60, "the 8 MiB text taken in on B")
    pair.go_home()
    try:
        loud = crossings(pair, count, 500, marks)
    finally:
        dump_crossings(pair, marks)
    for what, q, v in (("A to B", quiet[0], loud[0]), ("B to A", quiet[1], loud[1])):
        print(f"crossings {what} with an 8 MiB text on the clipboard: p50 {percentile(v, 0.5):.1f} ms, "
              f"p99 {percentile(v, 0.99):.1f} ms, slowest {max(v):.1f} ms ({len(v)} crossings); "
              f"with nothing copied: p50 {percentile(q, 0.5):.1f} ms, slowest {max(q):.1f} ms ({len(q)} crossings)",
              flush=True)


def dump_crossings(pair, marks):
    if ARGS.dump:
        os.makedirs(ARGS.dump, exist_ok=True)
        with open(os.path.join(ARGS.dump, "crossings.log"), "w") as f:
            f.write("\n".join(marks) + "\n== A\n" + "\n".join(list(pair.a.log)) + "\n== B\n"
                    + "\n".join(list(pair.b.log)) + "\n")


def part_restart(pair, count):
    pair.drive_b()
    pair.go_home()
    took, parts = [], []
    for _ in range(count):
        pair.on_a.call("move", x=A_SIZE[0] - 3, y=500)
        pair.b.stop()
        until(lambda: pair.on_a.call("grab")["grab"]["pointer"] == "success", 10, "control back on A")
        time.sleep(0.5)
        pair.on_a.call("move", x=A_SIZE[0] - 3, y=500)
        # B's pointer away from where it enters: its arrival moves it.
        away = (B_SIZE[0] // 2, B_SIZE[1] // 3)
        pair.on_b.call("move", x=away[0], y=away[1])
        a_lines = len(pair.a.log)
        started = time.monotonic()
        pair.b = pair.start(2)
        seen = None
        deadline = started + 20
        while seen is None and time.monotonic() < deadline:
            pair.on_a.call("move_by", dx=2, dy=0)
            time.sleep(0.003)
            reply = pair.on_b.call("pointer")
            if (reply["pointer"]["x"], reply["pointer"]["y"]) != away:
                seen = reply
        if seen is None:
            raise AssertionError("B not driven within 20 s of its start")
        took.append(seen["t"] / 1e9 - started)
        first_motion = seen["t"] / 1e9
        b = pair.b
        steps = {"first log line": stamped(b, "", started),
                 "core started": stamped(b, "core event: started", started),
                 "B hears A": stamped(b, "core event: peer_up", started),
                 "B's session": stamped(b, "connected to ", started)}
        a_log = list(pair.a.log)[a_lines:]

        class Tail:
            log = a_log
        steps["A hears B"] = stamped(Tail, "core event: peer_up", started)
        steps["A's session"] = stamped(Tail, "connected to ", started)
        parts.append({k: (v - started) * 1000 if v else None for k, v in steps.items()})
        parts[-1]["first move on B"] = (first_motion - started) * 1000
        if ARGS.dump:
            os.makedirs(ARGS.dump, exist_ok=True)
            with open(os.path.join(ARGS.dump, f"restart-{len(parts)}.log"), "w") as f:
                f.write(f"B started {started:.3f}, first motion {first_motion:.3f}\n== A\n" + "\n".join(a_log)
                        + "\n== B\n" + "\n".join(list(b.log)) + "\n")
        pair.on_a.call("move_by", dx=100, dy=0)
        time.sleep(0.3)
        pair.go_home()
    print(f"restart of B to the first move on B: median {statistics.median(took) * 1000:.0f} ms, "
          f"worst {max(took) * 1000:.0f} ms ({len(took)} restarts)", flush=True)
    for k in parts[0]:
        vals = [p[k] for p in parts if p[k] is not None]
        if vals:
            print(f"  {k}: median {statistics.median(vals):.0f} ms after B's start "
                  f"({min(vals):.0f}-{max(vals):.0f})", flush=True)


def main():
    parts = ARGS.parts.split(",")
    pngs = []
    if "copies" in parts:
        import tempfile
        folder = tempfile.mkdtemp(prefix="mavrole-bench-png-")
        for i in range(3):
            pngs.append(os.path.join(folder, f"{i}.png"))
            with open(pngs[-1], "wb") as f:
                f.write(noise_png())
    pair = Pair()
    try:
        until(lambda: any("connected to " in line for line in list(pair.a.log)), 45, "A's session")
        if "copies" in parts:
            part_copies(pair, ARGS.seconds, pngs)
        if "crossings" in parts:
            part_crossings(pair, ARGS.crossings)
        if "restart" in parts:
            part_restart(pair, ARGS.restarts)
    finally:
        pair.close()


if __name__ == "__main__":
    main()
