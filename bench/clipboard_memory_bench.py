#!/usr/bin/env python3
"""Memory of the programs that host a core, before, at the peak of and after three of the
largest clipboards: first two development hosts (core-host; A sends 8 MiB clipboards of 16
formats, B receives them), then two mavrole programs on desks of their own (A drives B and
copies three PNGs just under the image limit on its X clipboard, until each is pasteable on
B). Each process's resident memory (VmRSS) is read before the first clipboard, its peak
(VmHWM, counted from then on) once the last has arrived, and again once it has been quiet
for a while ("after": the lowest reading within --settle seconds).

Needs root; a release build with the benchmarks and the tests (the programs and the probe):
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMAVROLE_BENCH=ON
    cmake --build build/bench -j --target core-host mavrole mavrole-x-probe
    sudo unshare --net bench/clipboard_memory_bench.py --build build/bench
"""
import os
import sys
import time
import uuid

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path
import clip_desk  # noqa: E402
import mavrole_test.app  # noqa: E402
import mavrole_test.core_host  # noqa: E402
import mavrole_test.desk  # noqa: E402
import mavrole_test.rig  # noqa: E402
from clipboard_bench import driving_core_hosts, noise_png, written  # noqa: E402
from test_app_input import A_SIZE, B_SIZE, push_into_b, seed  # noqa: E402

LIMIT = 8 * 1024 * 1024


class Watch:
    """Before, peak and after of a set of processes, by name."""

    def __init__(self, pids):
        self.pids = pids
        self.before = {n: mavrole_test.core_host.memory_kib(p) for n, p in pids.items()}
        for p in pids.values():
            with open(f"/proc/{p}/clear_refs", "w") as f:
                f.write("5")  # VmHWM counts from here

    def finish(self, settle):
        peak = {n: mavrole_test.core_host.memory_kib(p, "VmHWM") for n, p in self.pids.items()}
        lowest = {n: mavrole_test.core_host.memory_kib(p) for n, p in self.pids.items()}
        deadline = time.monotonic() + settle
        while time.monotonic() < deadline:
            time.sleep(0.25)
            lowest = {n: min(lowest[n], mavrole_test.core_host.memory_kib(p)) for n, p in self.pids.items()}
        after = lowest
        for n in self.pids:
            print(f"  {n}: before {self.before[n] / 1024:.1f} MiB, peak {peak[n] / 1024:.1f} MiB "
                  f"(+{(peak[n] - self.before[n]) / 1024:.1f}), after {after[n] / 1024:.1f} MiB "
                  f"({(after[n] - self.before[n]) / 1024:+.1f})", flush=True)
        return {n: (self.before[n], peak[n], after[n]) for n in self.pids}


def core_hosts(rig, count, settle):
    a, b = driving_core_hosts(rig, 15)
    try:
        time.sleep(2)
        watch = Watch({"core-host A (sends)": a.proc.pid, "core-host B (receives)": b.proc.pid})
        for _ in range(count):
            a.set_clipboard(mavrole_test.core_host.of_binary_size(LIMIT, 16))
            b.event("clipboard", timeout=60, peer_id=a.device_id)
        return watch.finish(settle)
    finally:
        a.stop()
        b.stop()


def mavrole_programs(rig, count, settle):
    made = []
    try:
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        settings = {"pairedOnly": False, "switchDelay": 0.05, "clipboard": True, "sharing": True}
        seeds = [seed(a_id, b_id, "beta", rig.address(2), {"x": A_SIZE[0], "y": 0}),
                 seed(b_id, a_id, "alpha", rig.address(1), {"x": -A_SIZE[0], "y": 0})]
        homes = []
        for name, s in zip(("alpha", "beta"), seeds):
            s["mavrole.settings"] = settings
            homes.append(mavrole_test.app.Home(name, s))
        made += [h.remove for h in homes]
        desks = [mavrole_test.desk.Desk(rig, 1, "%dx%d" % A_SIZE, dbus=True),
                 mavrole_test.desk.Desk(rig, 2, "%dx%d" % B_SIZE, dbus=True)]
        made += [d.stop for d in desks]
        a, b = [mavrole_test.app.AppProcess(rig, i + 1, homes[i], mavrole_test.app.APP, False, desks[i])
                for i in range(2)]
        made += [a.stop, b.stop]
        on_a, on_b = desks[0].probe(), desks[1].probe()
        push_into_b(on_a, on_b, 500, 60)
        images = [noise_png() for _ in range(count)]
        time.sleep(2)
        watch = Watch({"mavrole A (copies)": a.proc.pid, "mavrole B (pastes)": b.proc.pid})
        for image in images:
            before = len(b.log)
            clip_desk.set_clipboard(desks[0], "image/png", image)
            deadline = time.monotonic() + 30
            while written(b, before) == 0:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the image never reached B; B: {b.log[-5:]}")
                time.sleep(0.01)
        return watch.finish(settle)
    finally:
        for stop in reversed(made):
            stop()


def main():
    parser = on_path.arguments()
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("--settle", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    on_path.use(build, "core_host", "app", "x_probe")
    for r in range(args.rounds):
        rig = mavrole_test.rig.Rig(2)
        try:
            print(f"round {r + 1}: {args.count} clipboards of 8 MiB between two core hosts", flush=True)
            core_hosts(rig, args.count, args.settle)
            print(f"round {r + 1}: {args.count} PNGs just under the image limit between two mavrole programs",
                  flush=True)
            mavrole_programs(rig, args.count, args.settle)
        finally:
            rig.down()


if __name__ == "__main__":
    main()
