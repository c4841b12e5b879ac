#!/usr/bin/env python3
"""Input latency through two mavrole programs on two X servers, beside the core-only figure
of the same run.

Two mavrole programs (release build) run in two network namespaces of tests/netns_rig.sh,
each on its own Xvfb (A 1920x1080, B 1440x900, B placed right of A). Once A drives B, a
probe on A's server moves the pointer with XTest, 1,000 relative moves per second; a probe
window on B's server takes each MotionNotify. A move's latency runs from just after its
XTest request was flushed on A to the probe on B reading the motion (both on
CLOCK_MONOTONIC). Each run first measures `input_latency` (core to core, no X) for the same
time, then the same moves between two X servers carried by a bare forwarding probe (the X
servers' own share, no network), then, twice, each program's CPU while connected and idle
and the whole path: once with the system services idle (keep awake, lock sync and pause in
full screen off, no screen saver on the desks' buses) and once with them at work (all three
on, a stand-in screen saver on each desk's bus), so that what presence and the full-screen
monitor cost shows beside the same run's figures without them. The run with the services
idle also drives a second time while a PNG just under the image limit (about 8 MiB) is
copied on A's X clipboard every second (each one reaches B's clipboard: the programs share
the clipboard in every run), and then types a key 50 times a second on A into a window on
B, once as it is and once while a text just under the clipboard limit (about 8 MiB) is
copied on A every 2 s: each press's delay from A's XTest request to B's KeyPress, and how
many presses B took of those typed.

Usage (root): bench/input_x11_bench.py BUILD_DIR [runs] [seconds]
BUILD_DIR is a release build with the benchmarks:
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMAVROLE_BENCH=ON
    cmake --build build/bench -j --target mavrole mavrole-x-probe core-host input_latency \
        screen-saver-standin
"""
import os
import re
import subprocess
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SECONDS = int(sys.argv[3]) if len(sys.argv) > 3 else 10
if not BUILD:
    sys.exit(__doc__)
os.environ.update(MAVROLE_CORE_HOST=f"{BUILD}/tools/core-host", MAVROLE_MODEL_HOST=f"{BUILD}/app/tests/mavrole-model-host",
                  MAVROLE_APP=f"{BUILD}/app/mavrole", MAVROLE_X_PROBE=f"{BUILD}/app/tests/mavrole-x-probe",
                  MAVROLE_SCREEN_SAVER_STANDIN=f"{BUILD}/app/tests/screen-saver-standin")
import on_path  # noqa: F401,E402 - the test support on the path
import clip_desk  # noqa: E402
import mavrole_test.app  # noqa: E402
import mavrole_test.desk  # noqa: E402
import mavrole_test.rig  # noqa: E402
from clipboard_bench import noise_png  # noqa: E402
from test_app_input import A_SIZE, B_SIZE, push_into_b, seed, until  # noqa: E402
from test_app_input_clipboard import copying_texts, typed_delays  # noqa: E402
from test_app_presence import ScreenSaver  # noqa: E402

# The idle window over which CPU is read: long enough for presence's 5 s tick to show.
IDLE_SECONDS = 20


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * len(s)))] if s else float("nan")


def core_only(seconds):
    out = subprocess.run([f"{BUILD}/bench/input_latency", str(seconds)], check=True, capture_output=True,
                         text=True).stdout
    m = re.search(r"latency p50 ([\d.]+) us, p99 ([\d.]+) us", out)
    return float(m.group(1)) / 1000, float(m.group(2)) / 1000


def back_and_forth(total, x0, half=500):
    """Moves of one pixel, `half` right then `half` left, and where each one leaves x."""
    dx = [1 if (i // half) % 2 == 0 else -1 for i in range(total)]
    expected, x = [], x0
    for d in dx:
        x += d
        expected.append(x)
    return dx, expected


def latencies_ms(sent, expected, motions, window=1000):
    """Each motion seen at the far end matched to the earliest unmatched move that leaves
    the pointer there; moves merged on the way have no motion of their own."""
    latencies, k, total = [], 0, len(expected)
    for e in motions:
        j = k
        while j < total and j < k + window and not (expected[j] == e["x"] and sent[j] <= e["t"]):
            j += 1
        if j < total and j < k + window:
            latencies.append((e["t"] - sent[j]) / 1e6)
            k = j + 1
    return latencies


def x_only(seconds):
    """The same moves carried from one X server to another by the least a program can do:
    a probe reading raw motion on the first and posting it with XTest on the second, with no
    network and no core in between. The two X servers' share of the whole path."""
    rig = mavrole_test.rig.Rig(1)
    desks, probes = [], []
    try:
        desks = [mavrole_test.desk.Desk(rig, 1, "%dx%d" % A_SIZE), mavrole_test.desk.Desk(rig, 1, "%dx%d" % B_SIZE)]
        drive, relay, watch = desks[0].probe(), desks[0].probe(), desks[1].probe()
        probes = [drive, relay, watch]
        watch.call("window")
        watch.call("move", x=B_SIZE[0] // 2, y=B_SIZE[1] // 2)
        relay.call("forward", to=desks[1].display)
        x0, y0 = watch.pointer()
        dx, expected = back_and_forth(seconds * 1000, x0)
        watch.call("sync")
        watch.drain()
        sent = drive.call("drive", timeout=seconds + 30, dx=dx, dy=[0] * len(dx), rate=1000)["sent"]
        time.sleep(1)
        motions = [e for e in watch.drain() if e["event"] == "motion" and e["y"] == y0]
        latencies = latencies_ms(sent, expected, motions)
    finally:
        for p in probes:
            p.stop()
        for d in desks:
            d.stop()
        rig.down()
    return percentile(latencies, 0.5), percentile(latencies, 0.99)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main_thread_seconds(pid):
    """CPU time of the main thread (where the services run), to the nanosecond."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def seed_services(values, on):
    """The system services' settings: all at work, or all idle."""
    values["mavrole.settings"].update(keepAwake=on, lockSync=on, pauseInFullscreen=on, clipboard=True, sharing=True)
    return values


class Pair:
    """Two programs on their desks, connected, B placed right of A; with `services` on, a
    stand-in screen saver on each desk's bus and the services' settings on."""

    def __init__(self, services):
        self.cleanup = []
        self.rig = mavrole_test.rig.Rig(2)
        self.cleanup.append(self.rig.down)
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        self.desk_a = self._keep(mavrole_test.desk.Desk(self.rig, 1, "%dx%d" % A_SIZE, dbus=True))
        self.desk_b = self._keep(mavrole_test.desk.Desk(self.rig, 2, "%dx%d" % B_SIZE, dbus=True))
        if services:
            self._keep(ScreenSaver(self.desk_a))
            self._keep(ScreenSaver(self.desk_b))
        self.home_a = self._keep(mavrole_test.app.Home("alpha", seed_services(
            seed(a_id, b_id, "beta", self.rig.address(2), {"x": A_SIZE[0], "y": 0}), services)), "remove")
        self.home_b = self._keep(mavrole_test.app.Home("beta", seed_services(
            seed(b_id, a_id, "alpha", self.rig.address(1), {"x": -A_SIZE[0], "y": 0}), services)), "remove")
        app = mavrole_test.app
        self.a = self._keep(app.AppProcess(self.rig, 1, self.home_a, app.APP, False, self.desk_a))
        self.b = self._keep(app.AppProcess(self.rig, 2, self.home_b, app.APP, False, self.desk_b))
        self.on_a = self.desk_a.probe()
        self.on_b = self.desk_b.probe()

    def _keep(self, thing, stop="stop"):
        self.cleanup.append(getattr(thing, stop))
        return thing

    def close(self):
        for fn in reversed(self.cleanup):
            try:
                fn()
            except Exception as e:  # noqa: BLE001 - everything else must still stop
                print("cleanup:", e, file=sys.stderr)

    def cross(self, y=500):
        push_into_b(self.on_a, self.on_b, y, 60)

    def go_home(self):
        x, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(x + 50), dy=0)
        until(lambda: self.on_a.call("grab")["grab"]["pointer"] == "success", 5, "control back on A")


def copying(desk, images, seconds):
    """A thread that copies one of the images on the desk's X clipboard every second."""
    stop = threading.Event()

    def run():
        start = time.monotonic()
        for k in range(seconds):
            if stop.wait(max(0.0, start + k - time.monotonic())):
                return
            clip_desk.set_clipboard(desk, "image/png", images[k % len(images)])
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return stop, thread


def run_pair(seconds, services, images=None):
    pair = Pair(services)
    try:
        pair.on_b.call("move", x=B_SIZE[0] // 2, y=B_SIZE[1] // 2)
        pair.cross()
        pair.go_home()
        time.sleep(1)
        apps = (pair.a, pair.b)
        before = [(cpu_seconds(p.proc.pid), main_thread_seconds(p.proc.pid)) for p in apps]
        time.sleep(IDLE_SECONDS)
        idle = [(cpu_seconds(p.proc.pid) - c) / IDLE_SECONDS * 100 for p, (c, _) in zip(apps, before)]
        idle_main = [(main_thread_seconds(p.proc.pid) - m) / IDLE_SECONDS * 100 for p, (_, m) in zip(apps, before)]

        pair.cross()
        pair.on_a.call("move_by", dx=400, dy=0)
        pair.on_b.call("window")
        until(lambda: pair.on_b.pointer()[0] >= 400, 5, "pointer inside B")
        last = [None]

        def settled():
            now = pair.on_b.pointer()
            done, last[0] = now == last[0], now
            return done
        until(settled, 5, "B's pointer at rest", every=0.2)
        x0, y0 = pair.on_b.pointer()
        total = seconds * 1000
        dx, expected = back_and_forth(total, x0)
        def measure():
            pair.on_b.drain()
            cpu_before = [cpu_seconds(p.proc.pid) for p in apps]
            sent = pair.on_a.call("drive", timeout=seconds + 30, dx=dx, dy=[0] * total, rate=1000)["sent"]
            time.sleep(1)
            busy = [(cpu_seconds(p.proc.pid) - b) / seconds * 100 for p, b in zip(apps, cpu_before)]
            motions = [e for e in pair.on_b.drain() if e["event"] == "motion" and e["y"] == y0]
            return latencies_ms(sent, expected, motions), busy

        latencies, busy = measure()
        copies = {}
        if images:
            count = seconds * 50
            quiet, quiet_seen = typed_delays(pair.on_a, pair.on_b, count)
            with copying_texts(pair.desk_a) as texts:
                loud, loud_seen = typed_delays(pair.on_a, pair.on_b, count)
            copies["typing"] = {"quiet": quiet, "loud": loud, "seen": (quiet_seen, loud_seen), "count": count,
                                "texts": texts[0]}
        if images:
            pasted = len(pair.b.log)
            stop, copier = copying(pair.desk_a, images, seconds)
            with_copies, busy_copies = measure()
            stop.set()
            copier.join()
            time.sleep(1)
            copies.update({"copies": (percentile(with_copies, 0.5), percentile(with_copies, 0.99)),
                           "copies_worst": max(with_copies) if with_copies else float("nan"),
                           "copies_matched": len(with_copies), "copies_cpu": busy_copies,
                           "pasted": sum(1 for line in pair.b.log[pasted:] if ": clipboard from " in line)})
        pair.go_home()
    finally:
        pair.close()
    return {"x": (percentile(latencies, 0.5), percentile(latencies, 0.99)),
            "worst": max(latencies) if latencies else float("nan"), "matched": len(latencies), "sent": total,
            "idle_cpu": idle, "idle_main": idle_main, "busy_cpu": busy, **copies}


def run_once(seconds, images):
    core_p50, core_p99 = core_only(seconds)
    x_p50, x_p99 = x_only(seconds)
    return {"core": (core_p50, core_p99), "x_only": (x_p50, x_p99),
            "off": run_pair(seconds, False, images), "on": run_pair(seconds, True)}


def main():
    results = []
    images = [noise_png() for _ in range(3)]
    for i in range(RUNS):
        r = run_once(SECONDS, images)
        results.append(r)
        print(f"run {i + 1}: core to core (input_latency): p50 {r['core'][0]:.2f} ms, p99 {r['core'][1]:.2f} ms; "
              f"the two X servers alone (a probe forwarding raw motion, no network): p50 {r['x_only'][0]:.2f} ms, "
              f"p99 {r['x_only'][1]:.2f} ms")
        for mode in ("off", "on"):
            m = r[mode]
            print(f"  services {mode:3}: X on A to X on B: p50 {m['x'][0]:.2f} ms, p99 {m['x'][1]:.2f} ms, "
                  f"worst {m['worst']:.2f} ms ({m['matched']} of {m['sent']} moves seen on B); "
                  f"p99 difference to core {m['x'][1] - r['core'][1]:+.2f} ms (target <= +1 ms)")
            print(f"                CPU while connected and idle ({IDLE_SECONDS} s): A {m['idle_cpu'][0]:.3f} %, "
                  f"B {m['idle_cpu'][1]:.3f} % (main thread A {m['idle_main'][0]:.3f} %, B {m['idle_main'][1]:.3f} %); "
                  f"while driving: A {m['busy_cpu'][0]:.1f} %, B {m['busy_cpu'][1]:.1f} %", flush=True)
        m = r["off"]
        print(f"  services off, while A copies a {len(images[0])} B PNG every second ({m['pasted']} taken in on B): "
              f"p50 {m['copies'][0]:.2f} ms, p99 {m['copies'][1]:.2f} ms, worst {m['copies_worst']:.2f} ms "
              f"({m['copies_matched']} of {m['sent']} moves seen on B); p99 against the run without copies "
              f"{m['copies'][1] - m['x'][1]:+.2f} ms (target <= +1 ms); CPU A {m['copies_cpu'][0]:.1f} %, "
              f"B {m['copies_cpu'][1]:.1f} %", flush=True)
        t = m["typing"]
        print(f"  services off, typing on A into B, 50 presses a second: p99 {percentile(t['quiet'], 0.99):.2f} ms, "
              f"max {max(t['quiet']):.2f} ms ({t['seen'][0]} of {t['count']} presses on B); while an 8 MiB text is "
              f"copied on A every 2 s ({t['texts']} copies): p99 {percentile(t['loud'], 0.99):.2f} ms, "
              f"max {max(t['loud']):.2f} ms ({t['seen'][1]} of {t['count']} presses on B)", flush=True)
        extra = [r["on"]["idle_main"][k] - r["off"]["idle_main"][k] for k in (0, 1)]
        print(f"  services at work add: main thread idle CPU A {extra[0]:+.3f} %, B {extra[1]:+.3f} % of a core "
              f"(target < 0.1 %); p99 {r['on']['x'][1] - r['off']['x'][1]:+.2f} ms", flush=True)
    for mode in ("off", "on"):
        diffs = sorted(r[mode]["x"][1] - r["core"][1] for r in results)
        print(f"services {mode}: p99 difference to core over {len(results)} runs: "
              f"{', '.join(f'{d:+.2f}' for d in diffs)} ms")
    copies = sorted(r["off"]["copies"][1] - r["off"]["x"][1] for r in results)
    print(f"p99 with copies minus without, over {len(results)} runs: {', '.join(f'{d:+.2f}' for d in copies)} ms")
    deltas = sorted(r["on"]["x"][1] - r["off"]["x"][1] for r in results)
    print(f"p99 with the services at work minus without, per run: {', '.join(f'{d:+.2f}' for d in deltas)} ms")


if __name__ == "__main__":
    main()
