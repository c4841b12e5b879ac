#!/usr/bin/env python3
"""Start-up and idle memory of the application model with a real core, against the core
alone in the same run. Needs root (network namespaces) and a release build with
-DMAVROLE_BENCH=ON (the model host is a test target: also -DMAVROLE_TESTS=ON).

    bench/app_startup.py [--runs N] [--build DIR]

Start-up: from the process start to the first model state that shows the core running
(the core's "started" event has reached the model), beside the development host's time to
its "started" line. Idle memory: the model host's resident set once it has two connected
peers (two development hosts) and nothing has happened for 5 s.
"""
import statistics
import sys
import time
import uuid

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path
import mavrole_test.app  # noqa: E402
import mavrole_test.core_host  # noqa: E402
import mavrole_test.rig  # noqa: E402


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def model_start(rig):
    home = mavrole_test.app.Home("bench")
    try:
        started = time.monotonic()
        p = mavrole_test.app.AppProcess(rig, 1, home)
        p.wait_state(lambda s: s["core_state"] == "running", timeout=20, what="running core")
        took = time.monotonic() - started
        p.stop()
        return took
    finally:
        home.remove()


def core_start(rig):
    started = time.monotonic()
    h = mavrole_test.core_host.Host(rig, 1, "bench")
    try:
        h.event("started", timeout=20)
        return time.monotonic() - started
    finally:
        h.stop()


def idle_memory(rig):
    a_id = str(uuid.uuid4())
    peers = [str(uuid.uuid4()), str(uuid.uuid4())]
    placements = [{"peer_id": p, "offset": {"x": 800 * (i + 1), "y": 0}, "updated_ms": 1}
                  for i, p in enumerate(peers)]
    home = mavrole_test.app.Home("bench", {"mavrole.device-id": a_id, "mavrole.settings": {"pairedOnly": False},
                                      "mavrole.placements": placements})
    hosts = []
    try:
        p = mavrole_test.app.AppProcess(rig, 1, home)
        for i, peer in enumerate(peers):
            hosts.append(mavrole_test.core_host.Host(rig, i + 2, f"peer{i}", device_id=peer,
                                      placements=[{"peer_id": a_id, "offset": {"x": -800 * (i + 1), "y": 0},
                                                   "updated_ms": 1}]))
        p.wait_state(lambda s: all(s["sessions"].get(x, {}).get("status") == "connected" for x in peers),
                     timeout=30, what="two sessions")
        time.sleep(5)
        mib = rss_mib(p.proc.pid)
        core_mib = rss_mib(hosts[0].proc.pid)
        p.stop()
        return mib, core_mib
    finally:
        for h in hosts:
            h.stop()
        home.remove()


def main():
    args = on_path.arguments(runs=10).parse_args()
    on_path.use(args.build, "model_host", "core_host")
    rig = mavrole_test.rig.Rig(3)
    try:
        model, core = [], []
        for _ in range(args.runs):
            core.append(core_start(rig))
            model.append(model_start(rig))
        print(f"start-up to \"started\" in the model: median {statistics.median(model) * 1000:.0f} ms, "
              f"max {max(model) * 1000:.0f} ms (target < 300 ms)")
        print(f"core-host alone to \"started\":       median {statistics.median(core) * 1000:.0f} ms, "
              f"max {max(core) * 1000:.0f} ms; ratio {statistics.median(model) / statistics.median(core):.2f}")
        mib, core_mib = idle_memory(rig)
        print(f"idle RSS with two connected peers: {mib:.1f} MiB (target < 60 MiB); "
              f"a core-host peer: {core_mib:.1f} MiB")
    finally:
        rig.down()


if __name__ == "__main__":
    main()
