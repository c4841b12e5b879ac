"""Pairing between real cores: the shared code, both confirmations, declines and stored trust."""
import os
import re
import unittest

from mavrole_test.core_host import PairingRigTest, connected_to, peer_up


class Pairing(PairingRigTest):
    @staticmethod
    def discovered(a, b):
        a.wait(peer_up(b.device_id), timeout=8, what=f"peer_up of {b.name}")

    def ask(self, a, b):
        """a connects to b; both see the pairing code. Returns the two pairing_requested events."""
        self.discovered(a, b)
        self.assertTrue(a.call("qx_core_connect", peer_id=b.device_id)["result"])
        on_a = a.event("pairing_requested", peer_id=b.device_id)
        on_b = b.event("pairing_requested", peer_id=a.device_id)
        return on_a, on_b

    def test_pair_then_restart_trusted_and_refuse_an_impostor(self):
        a = self.pairing_host(1, "alpha")
        b = self.pairing_host(2, "beta")
        on_a, on_b = self.ask(a, b)
        self.assertRegex(on_a["code"], re.compile(r"^\d{6}$"))
        self.assertEqual(on_a["code"], on_b["code"])
        self.assertEqual(on_a["fingerprint"], b.fingerprint)
        self.assertEqual(on_b["fingerprint"], a.fingerprint)
        self.assertEqual(on_a["name"], "beta")

        self.assertTrue(a.call("qx_core_accept_pairing", peer_id=b.device_id)["result"])
        self.assertTrue(b.call("qx_core_accept_pairing", peer_id=a.device_id)["result"])
        for self_, other in ((a, b), (b, a)):
            paired = self_.event("paired", peer_id=other.device_id)
            self.assertEqual(paired["fingerprint"], other.fingerprint)
            connected = self_.wait(connected_to(other.device_id), what="connected")
            self.assertTrue(connected["paired"])
            self.assertEqual(connected["fingerprint"], other.fingerprint)

        # Both restart with each other in "trusted_peers" and their identity files: admitted at once.
        a.stop()
        b.stop()
        a2 = self.pairing_host(1, "alpha", a.device_id,
                               trusted_peers=[{"peer_id": b.device_id, "fingerprint": b.fingerprint}])
        b2 = self.pairing_host(2, "beta", b.device_id,
                               trusted_peers=[{"peer_id": a.device_id, "fingerprint": a.fingerprint.upper()}])
        self.assertEqual(a2.fingerprint, a.fingerprint)
        self.assertEqual(b2.fingerprint, b.fingerprint)
        self.discovered(a2, b2)
        self.assertTrue(a2.call("qx_core_connect", peer_id=b.device_id)["result"])
        for self_, other in ((a2, b2), (b2, a2)):
            connected = self_.wait(connected_to(other.device_id), what="connected")
            self.assertTrue(connected["paired"])
        self.assertFalse([e for h in (a2, b2) for e in h.drain() if e.get("event") == "pairing_requested"])

        # A third host claims beta's device id with a certificate of its own.
        b2.stop()
        a2.event("disconnected", peer_id=b.device_id)
        impostor = self.pairing_host(3, "beta", b.device_id,
                                     identity_path=os.path.join(self.keys, "impostor.pem"),
                                     trusted_peers=[{"peer_id": a.device_id, "fingerprint": a.fingerprint}])
        self.assertNotEqual(impostor.fingerprint, b.fingerprint)
        self.discovered(impostor, a2)
        self.assertTrue(impostor.call("qx_core_connect", peer_id=a.device_id)["result"])
        a2.wait(lambda e: e.get("event") == "error" and b.device_id in e["message"]
                and "different certificate" in e["message"], what="identity error")
        # Alpha's Hello may reach the impostor before alpha's refusal does: then the refusal
        # comes from the certificate the impostor trusts, and it reads as alpha unpairing it.
        impostor.wait(lambda e: e.get("event") == "disconnected" and e.get("peer_id") == a.device_id
                      and e.get("reason") in ("refused by the other device", "unpaired"),
                      what="the impostor refused")
        # Only the impostor's certificate counts: on a busy machine a session with the real
        # beta from before its stop may still be reported late.
        self.assertFalse([e for e in a2.drain() if e.get("event") == "pairing_requested"
                          or (connected_to(b.device_id)(e) and e.get("fingerprint") != b.fingerprint)])

        # The claim did not switch beta off: when the real beta returns (and leaves the dialling
        # to alpha), alpha reconnects to it on its own.
        impostor.stop()
        b3 = self.pairing_host(2, "beta", b.device_id, auto_connect=False,
                               trusted_peers=[{"peer_id": a.device_id, "fingerprint": a.fingerprint}])
        self.assertEqual(b3.fingerprint, b.fingerprint)
        connected = a2.wait(connected_to(b.device_id), timeout=45, what="alpha reconnects to beta")
        self.assertTrue(connected["paired"])
        self.assertEqual(connected["fingerprint"], b.fingerprint)

    def test_decline_on_one_side(self):
        a = self.pairing_host(1, "alpha")
        b = self.pairing_host(2, "beta")
        self.ask(a, b)
        self.assertTrue(a.call("qx_core_accept_pairing", peer_id=b.device_id)["result"])
        self.assertTrue(b.call("qx_core_reject_pairing", peer_id=a.device_id)["result"])
        b.event("pairing_ended", peer_id=a.device_id, reason="pairing declined")
        b.event("disconnected", peer_id=a.device_id, reason="pairing declined")
        a.event("pairing_ended", peer_id=b.device_id, reason="pairing declined on the other device")
        a.event("disconnected", peer_id=b.device_id, reason="pairing declined on the other device")
        for h in (a, b):
            self.assertFalse([e for e in h.drain() if e.get("event") in ("paired", "connected")])

    def test_a_turned_down_device_waits_while_another_pairs(self):
        """A device that asks again at once after its question was declined cannot keep the
        user from pairing another, nor put its question up again."""
        a = self.pairing_host(1, "alpha")
        stranger = self.pairing_host(2, "stranger")
        b = self.pairing_host(3, "beta")
        self.ask(stranger, a)
        self.assertTrue(a.call("qx_core_reject_pairing", peer_id=stranger.device_id)["result"])
        a.event("pairing_ended", peer_id=stranger.device_id, reason="pairing declined")
        a.event("disconnected", peer_id=stranger.device_id, reason="pairing declined")
        stranger.event("disconnected", peer_id=a.device_id, reason="pairing declined on the other device")
        for _ in range(3):
            self.assertTrue(stranger.call("qx_core_connect", peer_id=a.device_id)["result"])
            stranger.event("disconnected", peer_id=a.device_id, reason="refused by the other device")
        self.assertFalse([e for e in stranger.drain() if e.get("event") == "pairing_requested"])

        on_a, on_b = self.ask(a, b)
        self.assertEqual(on_a["code"], on_b["code"])
        self.assertTrue(a.call("qx_core_accept_pairing", peer_id=b.device_id)["result"])
        self.assertTrue(b.call("qx_core_accept_pairing", peer_id=a.device_id)["result"])
        a.event("paired", peer_id=b.device_id)
        b.event("paired", peer_id=a.device_id)
        # Alpha's user heard nothing more of the stranger after declining it.
        self.assertFalse([e for e in a.drain() if e.get("peer_id") == stranger.device_id
                          and e.get("event") in ("pairing_requested", "pairing_ended", "disconnected")])


if __name__ == "__main__":
    unittest.main()
