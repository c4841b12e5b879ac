"""The mavrole program driven by a peer that floods it with scrolling: 1,000 scroll records a
second of 1e12 points either way on both axes, for 10 s, from a development host in another
network namespace, with a key typed each second among them. The main thread keeps answering
the tray menu within a quarter of a second, the program's memory is back near where it was
20 s after the flood, every key typed during it arrives in order, and a few wheel clicks
sent afterwards arrive as exactly that many clicks."""
import threading
import time
import unittest
import uuid

import test_app_tray as tray
from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import connected_to, memory_kib, peer_up
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import load_factor, settled, until

RATE, SECONDS = 1000, 10
HUGE = 1e12
AFTER = 20  # seconds after the flood when memory must be back
# The letters typed during the flood, one a second, and their USB HID usages.
LETTERS = "abcdefghij"
HID = {c: 4 + i for i, c in enumerate("abcdefghijklmnopqrstuvwxyz")}


def scroll(x, y, precise=False):
    return {"kind": 4, "flags": 2 if precise else 0, "scroll_x": x, "scroll_y": y}


def key(kind, letter):
    return {"kind": kind, "code": HID[letter]}


class ScrollFlood(AppRigTest):
    def setUp(self):
        if not tray.TRAY_STANDIN or not X_PROBE:
            self.skipTest("needs MAVROLE_TRAY_STANDIN and MAVROLE_X_PROBE")
        super().setUp()

    def flood(self, peer):
        """Sends the flood from a thread of its own, paced per 10 ms, without waiting for the
        answers; answers the thread and the list of what it sent."""
        sent = []

        def run():
            start = time.monotonic()
            for tick in range(SECONDS * 100):
                sign = 1 if (tick // 10) % 2 == 0 else -1
                records = [scroll(-sign * HUGE, sign * HUGE)] * (RATE // 100)
                if tick % 100 == 50:
                    records += [key(5, LETTERS[tick // 100]), key(6, LETTERS[tick // 100])]
                for r in records:
                    peer.send({"call": "qx_core_send_input", "event": r})
                    sent.append(r)
                left = start + (tick + 1) / 100 - time.monotonic()
                if left > 0:
                    time.sleep(left)  # paces the flood
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread, sent

    def test_a_scroll_flood_leaves_the_program_responsive_and_bounded(self):
        desk = self.desk(1, "1280x800", dbus=True)
        host = tray.TrayHost(desk)
        self.addCleanup(host.stop)
        app_id = str(uuid.uuid4())
        home = self.home("driven", {"mavrole.device-id": app_id,
                                    "mavrole.settings": {"diagnostics": False, "pairedOnly": False}})
        # Freed memory waits in the sanitizer's quarantine before its reuse; the bound is about
        # what the program keeps, so the quarantine is kept small.
        app = self.app(1, home, APP, desk=desk, asan_options="quarantine_size_mb=4")
        host.registered()
        # A window under the pointer, focused: it counts the wheel clicks and keys that arrive.
        probe = desk.probe()
        probe.call("window")

        peer = self.host(2, "peer")
        peer.wait(peer_up(app_id), timeout=20, what="the program's device")
        self.assertTrue(peer.call("qx_core_connect", peer_id=app_id)["result"])
        peer.wait(connected_to(app_id), what="connected")
        peer.drive(app_id)
        # Control has arrived once a key typed by the peer does.
        for kind in (5, 6):
            self.assertTrue(peer.call("qx_core_send_input", event=key(kind, "k"))["result"])
        probe.wait_event(lambda e: e["event"] == "key_press" and e["keysym"] == "k", 20, "the peer's key")
        probe.drain()

        settled(lambda: memory_kib(app.proc.pid) >> 10, 1.0, 20, "the program's memory at rest", every=0.1)
        host.call("layout")
        start_kib = memory_kib(app.proc.pid)

        flooding, sent = self.flood(peer)
        slowest, peak_kib, answers, unanswered = 0.0, start_kib, 0, []
        flooded_at = None
        while flooded_at is None or time.monotonic() < flooded_at + AFTER:
            self.assertIsNone(app.proc.poll(), app.log[-20:])
            asked = time.monotonic()
            try:
                host.call("layout", timeout=120)
            except AssertionError as e:  # the stand-in gave up waiting for the program
                unanswered.append(str(e))
            slowest = max(slowest, time.monotonic() - asked)
            answers += 1
            peak_kib = max(peak_kib, memory_kib(app.proc.pid))
            if flooded_at is None and not flooding.is_alive():
                flooded_at = time.monotonic()
            time.sleep(0.05)  # paces the asking
        end_kib = memory_kib(app.proc.pid)
        print(f"\ntray menu answered within {slowest * 1000:.0f} ms ({answers} answers); memory "
              f"{start_kib >> 10} MiB before, {peak_kib >> 10} MiB at most, {end_kib >> 10} MiB "
              f"{AFTER} s after", flush=True)

        # A menu a person opens answers at once; a main thread that waits on an X server
        # fallen behind answered after 20 s and more. On oversubscribed processors the bound
        # stretches by their load, at most fourfold: still far below such a wait.
        bound = 0.25 * load_factor()
        self.assertLess(slowest, bound, f"the tray menu took {slowest:.2f} s to answer ({answers} answers)")
        self.assertEqual(unanswered, [])
        grown_mib = (end_kib - start_kib) / 1024
        self.assertLess(grown_mib, 32, f"memory {grown_mib:.0f} MiB above {start_kib >> 10} MiB {AFTER} s after")

        # The peer's core took every key (scrolling it may drop when its queue is crowded).
        results = [peer.answer()["result"] for _ in sent]
        self.assertTrue(all(ok for ok, r in zip(results, sent) if r["kind"] != 4))
        # Every key typed during the flood arrived, in order, once.
        typed = [e["keysym"] for e in probe.drain() if e["event"] == "key_press"]
        self.assertEqual(typed, list(LETTERS))

        # Ordinary scrolling still arrives click for click: three lines up, then a touchpad's
        # 25 and 5 pixels down (a click per 10 pixels, the rest carried). (The peer's core may
        # merge the records of each run, never the clicks they make.) A key typed after each
        # run comes after all its clicks: what came before it is the whole run.
        for records, want, marker in (([scroll(0, 10)] * 3, [4, 4, 4], "y"),
                                      ([scroll(0, -25, precise=True), scroll(0, -5, precise=True)],
                                       [5, 5, 5], "z")):
            for r in records + [key(5, marker), key(6, marker)]:
                self.assertTrue(peer.call("qx_core_send_input", event=r)["result"])
            events = []

            def marked():
                events.extend(probe.drain())
                return any(e["event"] == "key_press" and e["keysym"] == marker for e in events)
            until(marked, 10, f"the key {marker} after the wheel clicks")
            upto = next(i for i, e in enumerate(events) if e["event"] == "key_press" and e["keysym"] == marker)
            self.assertEqual([e["button"] for e in events[:upto] if e["event"] == "button_press"], want)

        rc, _ = app.terminate(timeout=30)
        self.assertEqual(rc, 0, app.log[-20:])
        self.assertEqual(app.sanitizer_reports(), [])


if __name__ == "__main__":
    unittest.main()
