"""One development host driving another while forged devices flood discovery: how late the
driven host gets pointer motion, what the hosts' memory does and how fast they quit. Shared
by the end-to-end test and the benchmark."""
import os
import statistics
import subprocess
import sys
import time

from . import core_host
from .core_host import Host, memory_kib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
FORGER = os.path.join(ROOT, "app", "tests", "e2e", "forged_announcements.py")
DISCOVERY_PORT = 42420


class TimedHost(Host):
    """A development host whose items carry the time they were read ("_read", monotonic),
    and whose sanitizer, if any, keeps little freed memory in quarantine, so that its
    resident size is what it keeps."""

    def argv(self):
        options = os.environ.get("ASAN_OPTIONS", "")
        options = (options + ":" if options else "") + "quarantine_size_mb=4"
        return ["env", f"ASAN_OPTIONS={options}", core_host.CORE_HOST, self.config_path]

    def is_answer(self, obj):
        # Called by the reading thread as each line comes in.
        obj["_read"] = time.monotonic()
        return "result" in obj


class Forgers:
    """forged_announcements.py in each of the rig's hosts `indexes`, sending to its own
    loopback: `devices` devices announced over `seconds`, then each again every 2 s."""

    def __init__(self, rig, indexes, devices, seconds):
        self.procs = [subprocess.Popen(rig.command(i, [sys.executable, FORGER, str(devices), str(seconds),
                                                       str(DISCOVERY_PORT)]),
                                       stdout=subprocess.DEVNULL) for i in indexes]

    def running(self):
        return all(p.poll() is None for p in self.procs)

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def forged_heard(host, timeout=30):
    """Waits until the host's core reports a forged device."""
    host.wait(lambda e: e.get("event") == "peer_up" and e["peer"]["name"].startswith("Forged "), timeout,
              what="a forged device")


def motion_delays(a, b, moves, interval, timeout=30):
    """`a` (driving `b`) sends `moves` pointer motions of one pixel, `interval` s apart. The
    delay of each, from the send until `b`'s host read the record that carried it (the
    queues may merge motion: the pixels are counted); None for those that had not come
    `timeout` s after the last send."""
    sent = []
    for _ in range(moves):
        at = time.monotonic()
        sent.append(at)
        assert a.call("qx_core_send_input", event={"kind": 1, "delta_x": 1, "delta_y": 0})["result"]
        left = at + interval - time.monotonic()
        if left > 0:
            time.sleep(left)
    arrived = []

    def take(item):
        if "input" in item and item["input"]["kind"] == 1:
            arrived.extend([item["_read"]] * int(round(item["input"]["delta_x"])))
        return len(arrived) >= moves

    try:
        b.wait(take, timeout, what=f"{moves} pixels of motion")
    except AssertionError:
        pass
    b.seen = [i for i in b.seen if "input" not in i]
    return [arrived[i] - sent[i] if i < len(arrived) else None for i in range(moves)]


def summary(delays):
    """p50, p99 and the largest delay in seconds, and how many never came."""
    came = sorted(d for d in delays if d is not None)
    lost = len(delays) - len(came)
    if not came:
        return {"p50": None, "p99": None, "max": None, "lost": lost}
    p99 = came[min(len(came) - 1, int(len(came) * 0.99))]
    return {"p50": statistics.median(came), "p99": p99, "max": came[-1], "lost": lost}


def describe(name, s):
    if s["p50"] is None:
        return f"{name}: nothing arrived ({s['lost']} lost)"
    return (f"{name}: p50 {s['p50'] * 1000:.1f} ms, p99 {s['p99'] * 1000:.1f} ms, "
            f"max {s['max'] * 1000:.1f} ms, {s['lost']} lost")


class Memory:
    """Resident memory of processes from now on: their size now and their peak since."""

    def __init__(self, pids):
        self.pids = pids
        self.start = {p: memory_kib(p) for p in pids}
        for p in pids:
            with open(f"/proc/{p}/clear_refs", "w") as f:
                f.write("5")  # VmHWM counts from here

    def grown_mib(self):
        """The largest growth of any of them, peak over start, in MiB."""
        return max((memory_kib(p, "VmHWM") - self.start[p]) / 1024 for p in self.pids)


def quit_time(host, timeout=120):
    """Closes the host's input, which stops its core; the seconds until it has ended."""
    started = time.monotonic()
    host.proc.stdin.close()
    try:
        host.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        host.proc.kill()
        host.proc.wait()
    return time.monotonic() - started
