#!/usr/bin/env python3
"""Pointer motion from a driving development host (core-host) to the one it drives, each in
its own network namespace, while forged devices flood both desks' discovery (by default
20,000 devices per desk, announced over 4 s and then each again every 2 s), beside the same
run's motion without a flood. Prints for both the delay from the send until the driven host
read the record (p50, p99, largest, and how many moves never came), the ratio of the
flood's p99 to the quiet one, the hosts' memory growth and how long each took to quit in
the middle of the flood.

Needs root; a release build with the benchmarks and core-host:
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMAVROLE_BENCH=ON
    cmake --build build/bench -j --target core-host
    sudo unshare --net bench/discovery_flood_bench.py --build build/bench
"""
import sys
import time

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path
import mavrole_test.core_host as core_host  # noqa: E402
import mavrole_test.flood as flood  # noqa: E402
import mavrole_test.rig  # noqa: E402


def main():
    parser = on_path.arguments()
    parser.add_argument("--devices", type=int, default=20000, help="forged devices per desk")
    parser.add_argument("--ramp", type=float, default=4, help="seconds over which they are first announced")
    parser.add_argument("--moves", type=int, default=1000, help="pointer moves in each phase")
    parser.add_argument("--interval", type=float, default=0.02, help="seconds between moves")
    args = parser.parse_args()
    on_path.use(args.build, "core_host")

    rig = mavrole_test.rig.Rig(2)
    hosts, forgers = [], None
    try:
        a = flood.TimedHost(rig, 1, "alpha")
        b = flood.TimedHost(rig, 2, "beta")
        hosts += [a, b]
        a.wait(core_host.peer_up(b.device_id), timeout=10, what="peer_up")
        assert a.call("qx_core_connect", peer_id=b.device_id)["result"]
        a.wait(core_host.connected_to(b.device_id), what="connected")
        a.drive(b.device_id)
        b.event("remote_control_started", peer_id=a.device_id)

        quiet = flood.summary(flood.motion_delays(a, b, args.moves, args.interval))
        print(flood.describe("without a flood", quiet), flush=True)
        memory = flood.Memory([a.proc.pid, b.proc.pid])
        forgers = flood.Forgers(rig, (1, 2), args.devices, args.ramp)
        for h in (a, b):
            flood.forged_heard(h, timeout=60)
        started = time.monotonic()
        during = flood.summary(flood.motion_delays(a, b, args.moves, args.interval, timeout=120))
        print(flood.describe(f"with {args.devices} forged devices per desk", during), flush=True)
        if during["p99"] is not None:
            print(f"  p99 ratio to the quiet run: {during['p99'] / quiet['p99']:.2f} "
                  f"({time.monotonic() - started:.0f} s of flood)", flush=True)
        print(f"  memory growth, the larger of the two hosts: {memory.grown_mib():.1f} MiB", flush=True)
        quit_b, quit_a = flood.quit_time(b), flood.quit_time(a)
        print(f"  quit in the flood: driving host {quit_a:.2f} s, driven host {quit_b:.2f} s", flush=True)
    finally:
        if forgers:
            forgers.stop()
        for h in hosts:
            h.stop()
        rig.down()


if __name__ == "__main__":
    main()
