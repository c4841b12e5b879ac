#!/usr/bin/env python3
"""Memory of two mavrole programs used without a pause: each on a desk of its own (A
1920x1080 drives B 1440x900, B placed right of A), the test's hands on both desks (XTest
through mavrole-x-probe, the clipboards through xclip). One round, paced to --rate rounds a
minute:

    cross      A's pointer pushed over its right edge until B's pointer moves
    type       five keys typed on A arrive in B's window
    copy A>B   A's copy (text, or a small file every --files-a-every rounds) is on B's clipboard
    copy B>A   B's copy (text, or a small file every --files-b-every rounds) ...
    cross back A's pointer over B's left edge until A lets go of its grabs
    type       five keys typed on A's own window
               ... and B's copy is on A's clipboard

Each copy is checked where it lands (the text, or the uri-list of the file's local copy) so
that nothing is lost unseen. --no-copies drops the copies, --no-files the files.

The measure is each program's main heap: the resident size (Rss) of the [heap] mapping in
/proc/PID/smaps, where glibc's main arena lives (the Qt main thread's allocations and
every other thread's that fall back on it); the arenas of other threads are mmap'd and not
counted. It is read every --every seconds; the slope is a least-squares fit over the
readings after --warmup minutes, in kB (1000 bytes) a minute. The baseline printed beside
it is the same program's heap at the end of the warm-up, of the same run.

Needs root; a release build with the benchmarks and the tests (the programs and the probe):
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMAVROLE_BENCH=ON
    cmake --build build/bench -j --target mavrole mavrole-x-probe
    sudo unshare --net bench/soak_memory_bench.py --build build/bench            # 10 minutes
    sudo unshare --net bench/soak_memory_bench.py --minutes 3 --warmup 1 --no-files
"""
import os
import sys
import threading
import time
import urllib.parse
import uuid

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path
import clip_desk  # noqa: E402
import mavrole_test.app  # noqa: E402
import mavrole_test.desk  # noqa: E402
import mavrole_test.rig  # noqa: E402
from mavrole_test.timing import until  # noqa: E402
from test_app_input import A_SIZE, B_SIZE, NO_REPEAT, push_into_b, seed  # noqa: E402

TARGET = 40.0  # kB a minute
KEYS = ("h", "e", "l", "l", "o")


def heap_kb(pid):
    """The Rss of the [heap] mapping, in kB (0 before the first brk)."""
    with open(f"/proc/{pid}/smaps") as f:
        inside = False
        for line in f:
            if not line[0].islower() and not line[0].isupper():  # a mapping's first line
                inside = line.rstrip().endswith("[heap]")
            elif inside and line.startswith("Rss:"):
                return int(line.split()[1]) * 1024 / 1000
    return 0.0


def slope(points):
    """Least-squares slope of (minutes, kB): kB a minute."""
    n = len(points)
    if n < 2:
        return float("nan")
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    den = sum((t - mx) ** 2 for t, _ in points)
    return sum((t - mx) * (v - my) for t, v in points) / den if den else float("nan")


class Sampler(threading.Thread):
    """Reads each program's heap every `every` seconds from `start` on."""

    def __init__(self, pids, every):
        super().__init__(daemon=True)
        self.pids, self.every = pids, every
        self.start_time = time.monotonic()
        self.samples = {n: [] for n in pids}
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            t = (time.monotonic() - self.start_time) / 60
            for n, p in self.pids.items():
                try:
                    self.samples[n].append((t, heap_kb(p)))
                except OSError:
                    pass
            self.done.wait(self.every)


class Soak:
    def __init__(self, rig, args):
        self.rig, self.args = rig, args
        self.made = []
        self.files = 0
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def start(self):
        rig = self.rig
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        settings = {"pairedOnly": False, "switchDelay": 0.05, "clipboard": True, "sharing": True}
        seeds = [seed(a_id, b_id, "beta", rig.address(2), {"x": A_SIZE[0], "y": 0}),
                 seed(b_id, a_id, "alpha", rig.address(1), {"x": -A_SIZE[0], "y": 0})]
        self.homes = []
        for name, s in zip(("alpha", "beta"), seeds):
            s["mavrole.settings"] = settings
            self.homes.append(mavrole_test.app.Home(name, s))
        self.made += [h.remove for h in self.homes]
        self.desks = [mavrole_test.desk.Desk(rig, 1, "%dx%d" % A_SIZE, dbus=True),
                      mavrole_test.desk.Desk(rig, 2, "%dx%d" % B_SIZE, dbus=True)]
        self.made += [d.stop for d in self.desks]
        self.a, self.b = [mavrole_test.app.AppProcess(rig, i + 1, self.homes[i], mavrole_test.app.APP, False,
                                                      self.desks[i]) for i in range(2)]
        self.made += [self.a.stop, self.b.stop]
        self.on_a, self.on_b = self.desks[0].probe(), self.desks[1].probe()
        self.on_a.call("repeat", delay=NO_REPEAT)
        self.on_a.call("window")
        self.on_a.call("move", x=900, y=500)
        push_into_b(self.on_a, self.on_b, 500, 90)
        self.cross_back()

    def stop(self):
        for stop in reversed(self.made):
            try:
                stop()
            except Exception as e:  # the others still stop
                print(f"stopping: {e}", file=sys.stderr)

    def a_grabbed(self):
        return self.on_a.call("grab")["grab"] != {"pointer": "success", "keyboard": "success"}

    def cross_back(self):
        bx, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: not self.a_grabbed(), 20, "control back on A", every=0.05)

    def type_keys(self, probe_from, probe_to):
        probe_to.drain()
        for k in KEYS:
            probe_from.call("key", keysym=k, down=True)
            probe_from.call("key", keysym=k, down=False)
        typed = []
        until(lambda: typed.extend(e["keysym"] for e in probe_to.drain() if e["event"] == "key_press")
              or len(typed) >= len(KEYS), 10, "the keys typed")

    def copy(self, on, side, round_no, file_every):
        """Copies on desk `on` (0 A, 1 B); answers what to look for where it lands."""
        desk, home = self.desks[on], self.homes[on]
        if file_every and round_no % file_every == 0:
            self.files += 1
            path = os.path.join(home.dir, f"soak-{side}-{round_no}.txt")
            with open(path, "wb") as f:
                f.write(os.urandom(2048).hex().encode())
            clip_desk.set_clipboard(desk, "text/uri-list", ("file://" + urllib.parse.quote(path) + "\r\n").encode())
            name = os.path.basename(path).encode()
            return "text/uri-list", lambda got: b"Pasted" in got and name in got
        text = f"soak {side} {round_no} {uuid.uuid4()}".encode()
        clip_desk.set_clipboard(desk, "UTF8_STRING", text)
        return "UTF8_STRING", lambda got: got == text

    def round(self, n):
        args = self.args
        copies = not args.no_copies
        if copies:
            a_copy = self.copy(0, "a", n, 0 if args.no_files else args.files_a_every)
        self.on_a.call("move", x=900, y=500)
        push_into_b(self.on_a, self.on_b, 500, 30)
        self.on_b.call("window")
        self.type_keys(self.on_a, self.on_b)
        if copies:
            clip_desk.wait_clipboard(self.desks[1], *a_copy, timeout=30)
            b_copy = self.copy(1, "b", n, 0 if args.no_files else args.files_b_every)
        self.cross_back()
        self.on_a.call("window")
        self.type_keys(self.on_a, self.on_a)
        if copies:
            clip_desk.wait_clipboard(self.desks[0], *b_copy, timeout=30)


def main():
    parser = on_path.arguments()
    parser.add_argument("--minutes", type=float, default=10, help="how long the rounds go on")
    parser.add_argument("--warmup", type=float, default=2, help="minutes not counted in the slope")
    parser.add_argument("--rate", type=float, default=19, help="rounds a minute (at most)")
    parser.add_argument("--no-copies", action="store_true", help="crossings, moves and typing only")
    parser.add_argument("--no-files", action="store_true", help="text copies only")
    parser.add_argument("--files-a-every", type=int, default=2, help="a file from A every N rounds (0: never)")
    parser.add_argument("--files-b-every", type=int, default=4, help="a file from B every N rounds (0: never)")
    parser.add_argument("--every", type=float, default=5, help="seconds between heap readings")
    args = parser.parse_args()
    on_path.use(os.path.abspath(args.build), "app", "x_probe")
    mix = ("crossings and typing only" if args.no_copies else "text copies each way" if args.no_files else
           f"text copies each way, a file A to B every {args.files_a_every} rounds and B to A every "
           f"{args.files_b_every}")
    print(f"soak: {args.minutes:g} minutes at up to {args.rate:g} rounds a minute; {mix}", flush=True)
    rig = mavrole_test.rig.Rig(2)
    soak = None
    try:
        soak = Soak(rig, args)
        sampler = Sampler({"mavrole A (drives)": soak.a.proc.pid, "mavrole B (driven)": soak.b.proc.pid}, args.every)
        sampler.start()
        period = 60 / args.rate
        end = sampler.start_time + args.minutes * 60
        n = 0
        while time.monotonic() < end:
            began = time.monotonic()
            n += 1
            try:
                soak.round(n)
            except AssertionError as e:
                raise AssertionError(f"round {n}: {e}; A: {soak.a.log[-5:]}; B: {soak.b.log[-5:]}") from None
            if n % 20 == 0:
                print(f"  round {n} at {(time.monotonic() - sampler.start_time) / 60:.1f} min", flush=True)
            time.sleep(max(0.0, period - (time.monotonic() - began)))
        sampler.done.set()
        sampler.join()
        took = (time.monotonic() - sampler.start_time) / 60
        print(f"{n} rounds in {took:.1f} min ({n / took:.1f} a minute), {soak.files} files copied", flush=True)
        for name, points in sampler.samples.items():
            counted = [(t, v) for t, v in points if t >= args.warmup]
            base = counted[0][1] if counted else float("nan")
            s = slope(counted)
            print(f"  {name}: main heap slope after {args.warmup:g} min: {s:.1f} kB/min "
                  f"(baseline at {args.warmup:g} min: {base:.0f} kB; at the end {points[-1][1]:.0f} kB; "
                  f"{len(counted)} readings) target <= {TARGET:g}: {'met' if s <= TARGET else 'MISSED'}", flush=True)
    finally:
        if soak:
            soak.stop()
        rig.down()


if __name__ == "__main__":
    main()
