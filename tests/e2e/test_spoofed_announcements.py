"""Announcements that anyone can send: a stranger announcing two paired desks' ids from its own
address does not keep them from finding each other again after one restarts."""
import os
import sys
import time
import unittest

from mavrole_test.core_host import PairingRigTest, connected_to, peer_up
from mavrole_test.jsonlines import JsonLinesProcess
from mavrole_test.timing import load_factor

SPOOFER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spoofed_announcements.py")


class SpoofedAnnouncements(PairingRigTest):
    def test_a_paired_desk_reconnects_after_a_restart_while_its_id_is_spoofed(self):
        a = self.pairing_host(1, "alpha")
        b = self.pairing_host(2, "beta")
        a.wait(peer_up(b.device_id), timeout=8, what="peer_up")
        self.assertTrue(a.call("qx_core_connect", peer_id=b.device_id)["result"])
        a.event("pairing_requested", peer_id=b.device_id)
        b.event("pairing_requested", peer_id=a.device_id)
        self.assertTrue(a.call("qx_core_accept_pairing", peer_id=b.device_id)["result"])
        self.assertTrue(b.call("qx_core_accept_pairing", peer_id=a.device_id)["result"])
        a.wait(connected_to(b.device_id), what="connected")
        b.wait(connected_to(a.device_id), what="connected")

        # Host 3 announces both ids, with their real fingerprints, every 20 ms.
        spoofer = JsonLinesProcess(self.rig.command(3, [sys.executable, SPOOFER, "0.02",
                                                        f"{a.device_id}={a.fingerprint}",
                                                        f"{b.device_id}={b.fingerprint}"]), "spoofer")
        self.addCleanup(spoofer.stop)
        spoofer.wait(lambda e: "spoofing" in e, what="spoofing")

        b.stop()
        a.event("disconnected", peer_id=b.device_id)
        b2 = self.pairing_host(2, "beta", b.device_id, trusted_peers=[{"peer_id": a.device_id, "fingerprint": a.fingerprint}])
        started = time.monotonic()
        a.wait(connected_to(b.device_id), timeout=60, what="alpha reconnects to beta")
        took = time.monotonic() - started
        print(f"alpha reconnected {took:.2f} s after beta restarted", file=sys.stderr)
        self.assertLess(took, 5 * load_factor(), f"reconnected after {took:.1f} s")
        b2.wait(connected_to(a.device_id), what="beta reconnects to alpha")


if __name__ == "__main__":
    unittest.main()
