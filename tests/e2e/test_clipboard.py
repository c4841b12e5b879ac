"""Clipboard sharing between real cores over their data links, each core in its own namespace."""
import base64
import os
import time
import unittest

from mavrole_test.core_host import RigTest, memory_kib, of_binary_size
from mavrole_test.timing import settled, until

LIMIT = 8 * 1024 * 1024


def binary_size(formats):
    return 2 + sum(6 + len(mime) + len(data) for mime, data in formats)


class Clipboard(RigTest):
    hosts = 2

    def setUp(self):
        super().setUp()
        self.a = self.host(1, "alpha", clipboard=True)
        self.b = self.host(2, "beta", clipboard=True)
        self.connect(self.a, self.b)
        self.a.drive(self.b.device_id)

    def set_clipboard(self, formats):
        return self.a.set_clipboard(formats)

    def received(self, formats, timeout=20):
        e = self.b.event("clipboard", timeout=timeout, peer_id=self.a.device_id)
        self.assertEqual([f["mime"] for f in e["formats"]], [m for m, _ in formats])
        for got, (mime, data) in zip(e["formats"], formats):
            self.assertEqual(base64.b64decode(got["data"]), data, mime)
        return e

    def test_text_arrives_once_and_a_large_one_intact(self):
        formats = [("text/plain;charset=utf-8", "grüß dich".encode()), ("text/html", b"<b>hi</b>")]
        self.assertTrue(self.set_clipboard(formats))
        sent = self.a.event("clipboard_sent", peer_id=self.b.device_id)
        self.assertEqual(sent["size"], binary_size(formats))
        self.received(formats)

        # The same clipboard again sends nothing. A window for a send that should not come
        # (a slow machine only lets this pass); the events below are also taken in order, so
        # a late send would still show as the next clipboard_sent and clipboard instead of
        # the large one's.
        self.assertTrue(self.set_clipboard(formats))
        time.sleep(1.5)
        self.assertFalse([e for e in self.a.drain() if e.get("event") == "clipboard_sent"])
        self.assertFalse([e for e in self.b.drain() if e.get("event") == "clipboard"])

        # Just over one chunk: two chunks, reassembled.
        big = of_binary_size(65_537, 1)
        self.assertTrue(self.set_clipboard(big))
        self.assertEqual(self.a.event("clipboard_sent", peer_id=self.b.device_id)["size"], 65_537)
        self.received(big)

    def test_largest_clipboard_arrives_while_input_flows(self):
        a, b = self.a, self.b
        largest = of_binary_size(LIMIT, 16)
        self.assertTrue(self.set_clipboard(largest))
        # Keys typed while the snapshot travels overtake it.
        for kind in (5, 6):
            self.assertTrue(a.call("qx_core_send_input", event={"kind": kind, "code": 0x04, "modifiers": 0})["result"])
        order = []

        def until_clipboard(item):
            if "input" in item and item["input"]["kind"] in (5, 6):
                order.append(("input", item["input"]["kind"]))
            elif item.get("event") == "clipboard":
                order.append(("clipboard",))
                return True
            return False

        e = b.wait(until_clipboard, timeout=60, what="the clipboard")
        self.assertEqual(order, [("input", 5), ("input", 6), ("clipboard",)])
        self.assertEqual(e["peer_id"], a.device_id)
        self.assertEqual([(f["mime"], base64.b64decode(f["data"])) for f in e["formats"]], largest)
        self.assertEqual(a.event("clipboard_sent", peer_id=b.device_id)["size"], LIMIT)

    def test_one_byte_over_the_limit_is_refused(self):
        self.assertTrue(self.set_clipboard(of_binary_size(1000, 16)))
        self.a.event("clipboard_sent", peer_id=self.b.device_id)
        self.b.event("clipboard", peer_id=self.a.device_id)
        # Refused by the call itself: the host's own fault is no event for a peer's refusal.
        self.assertFalse(self.set_clipboard(of_binary_size(LIMIT + 1, 16)))
        # A window for an event that should not come: the hosts were live a moment ago
        # (the first clipboard arrived), and a slow machine only lets this pass.
        time.sleep(1)
        self.assertFalse([e for e in self.a.drain() if e.get("event") in ("clipboard_sent", "error")])
        self.assertFalse([e for e in self.b.drain() if e.get("event") == "clipboard"])

class ClipboardMemory(RigTest):
    """A host that received large clipboards gives the memory back once they have ended."""

    hosts = 2

    def setUp(self):
        super().setUp()
        self.a = self.host(1, "alpha", clipboard=True)
        # Under AddressSanitizer freed memory is held in quarantine first (256 MiB); the
        # receiving host runs without it, so that what it keeps is what the program keeps.
        options = os.environ.get("ASAN_OPTIONS")
        os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [options, "quarantine_size_mb=0"]))
        try:
            self.b = self.host(2, "beta", clipboard=True)
        finally:
            if options is None:
                del os.environ["ASAN_OPTIONS"]
            else:
                os.environ["ASAN_OPTIONS"] = options
        self.connect(self.a, self.b)
        self.a.drive(self.b.device_id)

    def send(self, formats):
        self.assertTrue(self.a.set_clipboard(formats))
        e = self.b.event("clipboard", timeout=60, peer_id=self.a.device_id)
        self.assertEqual(len(e["formats"]), len(formats))

    def test_three_largest_clipboards_leave_no_lasting_growth(self):
        pid = self.b.proc.pid  # `ip netns exec` execs the host
        self.send([("text/plain", b"warm")])
        # The baseline once the first clipboard's memory has settled (to the MiB, steady for
        # a second): a busy machine takes longer to get there, not a lower figure.
        settled(lambda: memory_kib(pid) >> 10, 1.0, 15, "the receiving host's memory at rest", every=0.1)
        before = memory_kib(pid)
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")  # the peak is counted from here
        for _ in range(3):
            self.send(of_binary_size(LIMIT, 16))
        peak = memory_kib(pid, "VmHWM")
        after = memory_kib(pid)

        def given_back():
            nonlocal after
            after = memory_kib(pid)
            return after - before <= 32 * 1024
        try:
            until(given_back, 10, "the memory given back", every=0.25)
        except AssertionError:
            pass  # the figures are printed and asserted below
        print(f"\nreceiving core host, three 8 MiB clipboards: before {before / 1024:.1f} MiB, "
              f"peak {peak / 1024:.1f} MiB, after {after / 1024:.1f} MiB")
        self.assertLessEqual(after - before, 32 * 1024)


if __name__ == "__main__":
    unittest.main()
