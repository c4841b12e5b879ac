#!/usr/bin/env python3
"""Clipboard round trip of a large PNG: from the moment it is set on A's X clipboard until
B's model has put it on B's X clipboard (it can be pasted there), with control on B, each
process on a desk of its own (Xvfb, session bus) in its own network namespace. Beside it,
in the same run, the cores alone: qx_core_set_clipboard on one development host until the
other reports the "clipboard" event. Needs root and a build with -DMAVROLE_TESTS=ON (the
model host is a test target); use a release build with -DMAVROLE_BENCH=ON for figures.

    bench/clipboard_bench.py [--runs N] [--build DIR]

The image is the largest PNG the clipboard passes unchanged (just under 8,323,072 bytes:
bigger images are scaled down before they are shared); every run copies a fresh one.
"""
import json
import os
import statistics
import struct
import sys
import time
import zlib

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path
import clip_desk  # noqa: E402
import mavrole_test.app  # noqa: E402
import mavrole_test.core_host  # noqa: E402
import mavrole_test.desk  # noqa: E402
import mavrole_test.rig  # noqa: E402

IMAGE_LIMIT = 0x7F0000


def noise_png(width=1600, height=1720):
    rows = b"".join(b"\x00" + os.urandom(width * 3) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    image = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
             + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
    assert len(image) <= IMAGE_LIMIT, len(image)
    return image


def written(app, before):
    return sum(1 for line in app.log[before:] if "wrote peer clipboard: image/png" in line)


def app_round_trips(rig, runs, images):
    settings = {"mavrole.settings": {"clipboard": True, "sharing": True, "pairedOnly": False}}
    made = []
    try:
        homes = [mavrole_test.app.Home(n, settings) for n in ("alpha", "beta")]
        made += [h.remove for h in homes]
        desks = [mavrole_test.desk.Desk(rig, i + 1, "1280x800", dbus=True) for i in range(2)]
        made += [d.stop for d in desks]
        a, b = [mavrole_test.app.AppProcess(rig, i + 1, homes[i], desk=desks[i], leak_check=False) for i in range(2)]
        made += [a.stop, b.stop]
        for p in (a, b):
            p.wait_state(lambda s: s["core_state"] == "running", what="running core")
        b_id = b.state["device_id"]
        a.wait_state(lambda s: b_id in s["peers"] and s["input_available"], what="peer")
        a.command(cmd="connect", peer_id=b_id)
        a.wait_state(lambda s: s["sessions"].get(b_id, {}).get("status") == "connected", what="session")
        a.command(cmd="place", peer_id=b_id, x=1280, y=0)
        a.wait_state(lambda s: (s["placements"].get(b_id) or {}).get("offset") is not None, what="placement")
        a.command(cmd="jump", side="right")
        a.wait_state(lambda s: s["controlled_peer"] == b_id, what="control on B")
        times = []
        for image in images[:runs]:
            before = len(b.log)
            started = time.monotonic()
            clip_desk.set_clipboard(desks[0], "image/png", image)
            deadline = started + 30
            while written(b, before) == 0:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the image never reached B; B: {b.log[-5:]}")
                time.sleep(0.002)
            times.append(time.monotonic() - started)
            if clip_desk.clipboard(desks[1], "image/png") != image:
                raise AssertionError("B's image differs")
        return times
    finally:
        for stop in reversed(made):
            stop()


def driving_core_hosts(rig, timeout):
    """Two development hosts sharing the clipboard in hosts 1 and 2, alpha connected to beta
    and driving it (so alpha's clipboard goes to beta); the caller stops both."""
    a = mavrole_test.core_host.Host(rig, 1, "alpha", clipboard=True)
    b = mavrole_test.core_host.Host(rig, 2, "beta", clipboard=True)
    try:
        a.wait(mavrole_test.core_host.peer_up(b.device_id), timeout=timeout, what="peer_up")
        a.call("qx_core_connect", peer_id=b.device_id)
        a.wait(mavrole_test.core_host.connected_to(b.device_id), timeout=timeout, what="connected")
        a.drive(b.device_id)
        return a, b
    except BaseException:
        a.stop()
        b.stop()
        raise


def core_round_trips(rig, runs, images):
    a, b = driving_core_hosts(rig, 10)
    try:
        times = []
        for image in images[:runs]:
            doc = json.dumps({"formats": mavrole_test.core_host.formats_json([("image/png", image)])})
            b.drain()
            started = time.monotonic()
            a.call("qx_core_set_clipboard", json=doc)
            b.event("clipboard", timeout=30)
            times.append(time.monotonic() - started)
        return times
    finally:
        a.stop()
        b.stop()


def main():
    args = on_path.arguments(runs=10).parse_args()
    on_path.use(args.build, "model_host", "core_host")
    images = [noise_png() for _ in range(args.runs)]
    rig = mavrole_test.rig.Rig(2)
    try:
        core = core_round_trips(rig, args.runs, images)
        app = app_round_trips(rig, args.runs, images)
    finally:
        rig.down()
    p50_app, p50_core = statistics.median(app), statistics.median(core)
    print(f"{len(images[0])} B PNG, {args.runs} runs")
    print(f"X clipboard on A to pasteable on B: p50 {p50_app * 1000:.0f} ms, max {max(app) * 1000:.0f} ms")
    print(f"core to core (set_clipboard to \"clipboard\" event): p50 {p50_core * 1000:.0f} ms, "
          f"max {max(core) * 1000:.0f} ms; ratio {p50_app / p50_core:.2f}")


if __name__ == "__main__":
    main()
