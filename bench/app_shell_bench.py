#!/usr/bin/env python3
"""Start of the mavrole program on a desk of its own (Xvfb and a private session bus in a
network namespace): from the process start to its tray icon registered with a tray host
(the stand-in StatusNotifierWatcher), and, without a tray host, to its main window mapped
(an X client watching the root window's children). Beside them, in the same runs, the
stand-in tray host's own start (a bare Qt program on the same bus) as the yardstick.
Needs root (network namespaces) and a release build with -DMAVROLE_BENCH=ON
-DMAVROLE_TESTS=ON (the stand-in is a test target).

    bench/app_shell_bench.py [--runs N] [--build DIR]      (targets: < 500 ms)

The other figures of the shell (first paint of a busy main window, the cost of progress
reports) come from build/bench/bench/main_window_bench.
"""
import statistics
import subprocess
import sys
import threading
import time
import uuid

sys.dont_write_bytecode = True
import on_path  # noqa: I001 - first: the test support on the path
import mavrole_test.app  # noqa: E402
import mavrole_test.desk  # noqa: E402
import mavrole_test.rig  # noqa: E402
import test_app_tray  # noqa: E402


def home():
    return mavrole_test.app.Home("shell-bench", {"mavrole.device-id": str(uuid.uuid4()),
                                            "mavrole.settings": {"diagnostics": False}})


def to_tray(rig):
    desk = mavrole_test.desk.Desk(rig, 1, "1280x800", dbus=True)
    h = home()
    app = None
    try:
        started = time.monotonic()
        host = test_app_tray.TrayHost(desk)
        standin = time.monotonic() - started
        try:
            started = time.monotonic()
            app = mavrole_test.app.AppProcess(rig, 1, h, mavrole_test.app.APP, leak_check=False, desk=desk)
            registered = host.registered(timeout=20)
            return registered["t"] / 1e9 - started, standin
        finally:
            host.stop()
    finally:
        if app:
            app.stop()
        desk.stop()
        h.remove()


def to_window(rig):
    desk = mavrole_test.desk.Desk(rig, 1, "1280x800", dbus=True)
    h = home()
    app = None
    watcher = desk.popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    mapped = threading.Event()
    at = []

    def read():
        for line in watcher.stdout:
            if line.startswith("MapNotify") and not mapped.is_set():
                at.append(time.monotonic())
                mapped.set()

    threading.Thread(target=read, daemon=True).start()
    try:
        time.sleep(0.3)  # xev selects its events
        started = time.monotonic()
        app = mavrole_test.app.AppProcess(rig, 1, h, mavrole_test.app.APP, leak_check=False, desk=desk)
        if not mapped.wait(20):
            raise AssertionError("no window mapped within 20 s")
        return at[0] - started
    finally:
        watcher.terminate()
        watcher.wait()
        if app:
            app.stop()
        desk.stop()
        h.remove()


def main():
    args = on_path.arguments(runs=10).parse_args()
    on_path.use(args.build, "app", "tray_standin")
    rig = mavrole_test.rig.Rig(1)
    try:
        tray, window, standin = [], [], []
        for _ in range(args.runs):
            t, s = to_tray(rig)
            tray.append(t)
            standin.append(s)
            window.append(to_window(rig))
        ms = lambda v: f"median {statistics.median(v) * 1000:.0f} ms, max {max(v) * 1000:.0f} ms"  # noqa: E731
        print(f"start to tray icon registered:  {ms(tray)} (target < 500 ms)")
        print(f"start to main window mapped:    {ms(window)} (target < 500 ms)")
        print(f"stand-in tray host to ready:    {ms(standin)}; ratios {statistics.median(tray) / statistics.median(standin):.1f}"
              f" and {statistics.median(window) / statistics.median(standin):.1f}")
    finally:
        rig.down()


if __name__ == "__main__":
    main()
