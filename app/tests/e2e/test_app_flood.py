"""The mavrole program under a flood of forged discovery announcements: 20,000 devices that
nobody connected, paired or placed, announced over 40 s from the program's own network
namespace and kept alive. The main thread keeps answering the tray menu within a second
(the menu's dbusmenu calls are answered there), memory stays within 64 MiB of what the
program used before, the stored list of known devices stays bounded, and the program
still ends within a second on SIGTERM (its own work, before the sanitizer's leak check)."""
import json
import os
import select
import subprocess
import sys
import time
import unittest
import uuid

import test_app_tray as tray
from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import memory_kib
from mavrole_test.timing import load_factor, settled, until

FORGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "forged_announcements.py")
DEVICES, SECONDS = 20000, 40
# What the model remembers of devices neither paired nor placed.
REMEMBERED_STRANGERS = 256


class AppFlood(AppRigTest):
    def setUp(self):
        if not tray.TRAY_STANDIN:
            self.skipTest("needs MAVROLE_TRAY_STANDIN")
        super().setUp()

    def forge(self, namespace):
        proc = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, FORGER, str(DEVICES),
                                 str(SECONDS)], stdout=subprocess.PIPE, text=True)

        def stop():
            proc.terminate()
            proc.wait(timeout=10)
            proc.stdout.close()
        self.addCleanup(stop)
        return proc

    def test_forged_devices_leave_the_program_responsive_and_bounded(self):
        desk = self.desk(1, "1280x800", dbus=True)
        host = tray.TrayHost(desk)
        self.addCleanup(host.stop)
        home = self.home("flood", {"mavrole.device-id": str(uuid.uuid4()), "mavrole.settings": {"diagnostics": False}})
        # Freed memory waits in the sanitizer's quarantine (up to 256 MiB) before its reuse;
        # the memory bound is about what the program keeps, so the quarantine is kept small.
        app = self.app(1, home, APP, desk=desk, asan_options="quarantine_size_mb=4")
        host.registered()
        # The main window is open too, so that its device list faces the flood.
        open_id, _ = tray.entry(host.call("layout")["layout"], "Open Main Window")
        host.call("click", id=open_id)
        until(lambda: tray.viewable_windows(desk, "Mavrole"), 20, "the main window opening", every=0.2)
        # The baseline once the open window's memory has settled (to the MiB, steady for a
        # second): a busy machine takes longer to get there, not a lower figure.
        settled(lambda: memory_kib(app.proc.pid) >> 10, 1.0, 20, "the program's memory at rest", every=0.1)
        host.call("layout")
        start_kib = memory_kib(app.proc.pid)

        forger = self.forge(self.rig.namespace(1))
        slowest, peak_kib, answers = 0.0, start_kib, 0
        announced_at = None
        while announced_at is None or time.monotonic() < announced_at + 8:
            self.assertIsNone(app.proc.poll(), app.log[-20:])
            asked = time.monotonic()
            host.call("layout", timeout=60)
            slowest = max(slowest, time.monotonic() - asked)
            answers += 1
            peak_kib = max(peak_kib, memory_kib(app.proc.pid))
            if announced_at is None and forger.poll() is None:
                # The forger says once when every device is out (a line on its stdout).
                if select.select([forger.stdout], [], [], 0)[0]:
                    self.assertEqual(json.loads(forger.stdout.readline()), {"announced": DEVICES})
                    announced_at = time.monotonic()
            self.assertIsNone(forger.poll(), "the forger stopped")
            time.sleep(0.1)  # paces the asking

        bound = 1.0 * load_factor()
        self.assertLess(slowest, bound, f"the tray menu took {slowest:.2f} s to answer ({answers} answers)")
        grown_mib = (peak_kib - start_kib) / 1024
        self.assertLess(grown_mib, 64, f"memory grew by {grown_mib:.0f} MiB from {start_kib // 1024} MiB")

        stored = home.stored_when(
            lambda v: len(json.loads(v.get("mavrole.known-peers", "[]"))) >= REMEMBERED_STRANGERS)
        known = json.loads(stored["mavrole.known-peers"])
        self.assertEqual(len(known), REMEMBERED_STRANGERS, [p["name"] for p in known][:5])
        self.assertTrue(all(p["name"].startswith("Forged ") for p in known), known[:3])

        # The bound is on the program's own shutdown; the sanitizer's leak check after it has
        # the timeout, and its reports fail the test below.
        # The machine's load as the quit starts counts too: one that eases meanwhile (the
        # program's own threads among it) must not shrink the bound after the fact.
        load_before = load_factor()
        rc, took, own = app.terminate_timing_its_own_work(timeout=30)
        print(f"\ntray menu answered within {slowest:.2f} s, memory grew by {grown_mib:.1f} MiB, "
              f"quit in {own:.2f} s ({took:.2f} s with the leak check)", flush=True)
        self.assertEqual(rc, 0, app.log[-20:])
        self.assertLess(own, 1.0 * max(load_before, load_factor()), "SIGTERM took too long under the flood")
        self.assertEqual(app.sanitizer_reports(), [])


if __name__ == "__main__":
    unittest.main()
