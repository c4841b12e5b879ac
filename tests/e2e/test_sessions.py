"""Sessions between real cores over QUIC, each core in its own network namespace."""
import signal
import unittest

from mavrole_test.core_host import RigTest, connected_to, peer_up


class Sessions(RigTest):
    def test_connect_and_disconnect(self):
        a = self.host(1, "alpha")
        b = self.host(2, "beta")
        a.event("started")
        b_started = b.event("started")
        self.assertEqual(len(b_started["fingerprint"]), 64)
        peer = a.event("peer_up", timeout=5)["peer"]
        self.assertEqual(peer["id"], b.device_id)
        self.assertEqual(peer["name"], "beta")
        b.event("peer_up", timeout=5)

        self.assertTrue(a.call("qx_core_connect", peer_id=b.device_id)["result"])
        a.event("connecting", peer_id=b.device_id)
        on_a = a.wait(connected_to(b.device_id), what="connected")
        on_b = b.wait(connected_to(a.device_id), what="connected")
        for e in (on_a, on_b):
            self.assertEqual(e["protocol_version"], 4)
            self.assertEqual(e["capabilities"], 0x2F1B)
            self.assertFalse(e["paired"])
        self.assertEqual(on_a["fingerprint"], b_started["fingerprint"])
        b.event("latency", peer_id=a.device_id, timeout=5)

        self.assertTrue(a.call("qx_core_disconnect_peer", peer_id=b.device_id)["result"])
        a.event("disconnected", peer_id=b.device_id, reason="local request")
        b.event("disconnected", peer_id=a.device_id, reason="disconnected on the other device")

    def test_heartbeat_timeout_and_manual_reconnect(self):
        a = self.host(1, "alpha")
        b = self.host(2, "beta")
        a.event("peer_up", timeout=5)
        a.call("qx_core_connect", peer_id=b.device_id)
        a.wait(connected_to(b.device_id))
        b.signal(signal.SIGSTOP)
        try:
            a.event("disconnected", peer_id=b.device_id, reason="heartbeat timeout", timeout=12)
        finally:
            b.signal(signal.SIGCONT)
        # The stopped core was not announced meanwhile: wait until it is heard again.
        a.wait(peer_up(b.device_id), timeout=5)
        a.call("qx_core_connect", peer_id=b.device_id)
        a.wait(connected_to(b.device_id), timeout=15)


if __name__ == "__main__":
    unittest.main()
