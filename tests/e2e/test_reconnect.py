"""Sleep and automatic reconnection between two real cores over QUIC."""
import time
import unittest
import uuid

from mavrole_test.core_host import RigTest, connected_to, peer_up


def placed(peer_id, x):
    # A placed peer is a candidate for automatic connection while pairing is not required.
    return [{"peer_id": peer_id, "offset": {"x": x, "y": 0}, "updated_ms": 1}]


class Reconnect(RigTest):
    def pair_of_placed_hosts(self):
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        a = self.host(1, "alpha", device_id=a_id, placements=placed(b_id, 1920))
        b = self.host(2, "beta", device_id=b_id, placements=placed(a_id, -1920))
        # Nobody asks for a connection: the cores dial each other by themselves.
        a.wait(connected_to(b_id), timeout=15, what="automatic connection")
        b.wait(connected_to(a_id), timeout=15, what="automatic connection")
        # Each has heard the other announce (a dial can come before its announcement).
        a.wait(peer_up(b_id), timeout=5, what="peer_up")
        b.wait(peer_up(a_id), timeout=5, what="peer_up")
        return a, b

    def test_sleep_closes_refuses_then_reconnects(self):
        a, b = self.pair_of_placed_hosts()
        slept = time.monotonic()
        self.assertTrue(a.call("qx_core_system_will_sleep")["result"])
        a.event("disconnected", peer_id=b.device_id, reason="going to sleep")
        # The sleeping side closes with an ordinary close; the peer only sees it closed.
        b.event("disconnected", peer_id=a.device_id, reason="peer closed the connection")

        # While the window lasts the sleeping core refuses connections.
        self.assertTrue(b.call("qx_core_connect", peer_id=a.device_id)["result"])
        refused = b.wait(lambda e: e.get("event") == "disconnected" and e.get("peer_id") == a.device_id,
                         timeout=10, what="refused dial")
        # Refused during the handshake, or (when the dial completed first) closed at once
        # with the transport's "connection refused" code.
        reason = refused["reason"]
        self.assertTrue(reason.startswith("connect failed") or reason.endswith("with error 0x2"), refused)
        self.assertLess(time.monotonic() - slept, 14)

        # Afterwards both come back by themselves.
        a.wait(connected_to(b.device_id), timeout=30, what="reconnection")
        self.assertGreaterEqual(time.monotonic() - slept, 14)
        b.wait(connected_to(a.device_id), timeout=10, what="reconnection")

    def test_restarted_peer_is_reconnected(self):
        a, b = self.pair_of_placed_hosts()
        b.stop()
        a.event("disconnected", peer_id=b.device_id, timeout=10)
        b2 = self.host(2, "beta", device_id=b.device_id, placements=placed(a.device_id, -1920))
        b2.wait(connected_to(a.device_id), timeout=25, what="reconnection")
        a.wait(connected_to(b.device_id), timeout=10, what="reconnection")

    def test_network_change_ends_sleep_and_reconnects(self):
        a, b = self.pair_of_placed_hosts()
        a.call("qx_core_system_will_sleep")
        a.event("disconnected", peer_id=b.device_id, reason="going to sleep")
        changed = time.monotonic()
        self.assertTrue(a.call("qx_core_network_changed")["result"])
        a.event("discovery_reset", reason="network_changed")
        a.wait(connected_to(b.device_id), timeout=10, what="reconnection")
        self.assertLess(time.monotonic() - changed, 10)


if __name__ == "__main__":
    unittest.main()
