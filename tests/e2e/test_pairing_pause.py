"""Pairing questions nobody here asked for, between real cores: only the user's own decline
pauses them, and the host hears of the pause (its window says so); a question left to lapse
holds no other device back; the user's Connect pairs at once, paused or not."""
import unittest

from mavrole_test.core_host import PairingRigTest, peer_up

# A question nobody answers lapses after this long.
LAPSE = 120


class PairingPause(PairingRigTest):
    def asks(self, asker, to):
        """`asker` (its user) connects to `to`, once it has heard it."""
        asker.wait(peer_up(to.device_id), timeout=20, what=f"peer_up of {to.name}")
        self.assertTrue(asker.call("qx_core_connect", peer_id=to.device_id)["result"])

    def test_a_lapsed_question_holds_nobody_back_and_connect_pairs_after_a_decline(self):
        alpha = self.pairing_host(1, "alpha")
        beta = self.pairing_host(2, "beta")
        stranger = self.pairing_host(3, "stranger", keep_identity=False)

        # A stranger asks alpha; while its question is up, the host hears that it holds the
        # place. Nobody answers it.
        self.asks(stranger, alpha)
        alpha.event("pairing_requested", peer_id=stranger.device_id, timeout=20)
        alpha.event("pairing_requests", paused=False, busy=True)
        alpha.event("pairing_ended", peer_id=stranger.device_id, reason="pairing timed out", timeout=LAPSE + 30)
        alpha.event("pairing_requests", paused=False, busy=False)

        # A real device asks right after: alpha's user is asked at once.
        self.asks(beta, alpha)
        alpha.event("pairing_requested", peer_id=beta.device_id, fingerprint=beta.fingerprint, timeout=20)
        beta.event("pairing_requested", peer_id=alpha.device_id, timeout=20)

        # Alpha's user declines it: requests pause, and the host hears so. Beta asking again is
        # turned away without a question; beta hears that it was refused.
        self.assertTrue(alpha.call("qx_core_reject_pairing", peer_id=beta.device_id)["result"])
        alpha.event("pairing_requests", paused=True, busy=False)
        beta.event("disconnected", peer_id=alpha.device_id, reason="pairing declined on the other device")
        self.assertTrue(beta.call("qx_core_connect", peer_id=alpha.device_id)["result"])
        beta.event("disconnected", peer_id=alpha.device_id, reason="refused by the other device", timeout=20)
        self.assertFalse([e for e in alpha.drain() if e.get("event") == "pairing_requested"])

        # Alpha's user connects to beta meanwhile: both are asked at once, and they pair.
        self.assertTrue(alpha.call("qx_core_connect", peer_id=beta.device_id)["result"])
        on_alpha = alpha.event("pairing_requested", peer_id=beta.device_id, timeout=20)
        on_beta = beta.event("pairing_requested", peer_id=alpha.device_id, timeout=20)
        self.assertEqual(on_alpha["code"], on_beta["code"])
        self.assertTrue(alpha.call("qx_core_accept_pairing", peer_id=beta.device_id)["result"])
        self.assertTrue(beta.call("qx_core_accept_pairing", peer_id=alpha.device_id)["result"])
        alpha.event("paired", peer_id=beta.device_id, fingerprint=beta.fingerprint)
        beta.event("paired", peer_id=alpha.device_id, fingerprint=alpha.fingerprint)


if __name__ == "__main__":
    unittest.main()
