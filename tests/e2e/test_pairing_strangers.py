"""Strangers asking to pair: one that comes back under a new id, certificate and address every
time, and one that claims a real device's id. Neither keeps the user from pairing the real
device, nor a question in front of the user."""
import unittest

from mavrole_test.core_host import PairingRigTest, peer_up


class PairingStrangers(PairingRigTest):
    def asks(self, asker, to):
        """`asker` (its user) connects to `to`, once it has heard it."""
        if to.device_id not in getattr(asker, "heard", set()):
            asker.wait(peer_up(to.device_id), timeout=8, what=f"peer_up of {to.name}")
            asker.heard = getattr(asker, "heard", set()) | {to.device_id}
        self.assertTrue(asker.call("qx_core_connect", peer_id=to.device_id)["result"])

    def pair(self, a, b):
        """Both users confirm the code on screen; both trust each other."""
        on_a = a.event("pairing_requested", peer_id=b.device_id, fingerprint=b.fingerprint)
        on_b = b.event("pairing_requested", peer_id=a.device_id)
        self.assertEqual(on_a["code"], on_b["code"])
        self.assertTrue(a.call("qx_core_accept_pairing", peer_id=b.device_id)["result"])
        self.assertTrue(b.call("qx_core_accept_pairing", peer_id=a.device_id)["result"])
        a.event("paired", peer_id=b.device_id, fingerprint=b.fingerprint)
        b.event("paired", peer_id=a.device_id, fingerprint=a.fingerprint)
        return on_a

    @staticmethod
    def about(host, peer_id):
        """What `host` told its user about `peer_id` so far (taken)."""
        return [e for e in host.drain() if e.get("peer_id") == peer_id
                and e.get("event") in ("pairing_requested", "pairing_ended", "disconnected")]

    def test_a_rotating_stranger_neither_blocks_the_users_pairing_nor_keeps_asking(self):
        alpha = self.pairing_host(1, "alpha")
        beta = self.pairing_host(2, "beta")
        rotation = iter(range(101, 200))

        def stranger():
            """A new stranger on host 3: new id, new certificate, new address; it asks alpha."""
            self.rig.readdress(3, next(rotation))
            s = self.pairing_host(3, "stranger", keep_identity=False)
            self.asks(s, alpha)
            return s

        # A stranger's question is up on alpha when alpha's user connects to beta: the
        # stranger's gives way, and alpha and beta pair.
        first = stranger()
        alpha.event("pairing_requested", peer_id=first.device_id, fingerprint=first.fingerprint)
        self.asks(alpha, beta)
        self.pair(alpha, beta)
        alpha.event("pairing_ended", peer_id=first.device_id, reason="another pairing is in progress")
        first.event("disconnected", peer_id=alpha.device_id, reason="refused by the other device")
        first.stop()

        # The next stranger is asked about; alpha's user declines it. The one after, under a new
        # id, certificate and address, gets no question: it is turned away without a word.
        second = stranger()
        alpha.event("pairing_requested", peer_id=second.device_id)
        self.assertTrue(alpha.call("qx_core_reject_pairing", peer_id=second.device_id)["result"])
        second.event("disconnected", peer_id=alpha.device_id, reason="pairing declined on the other device")
        second.stop()
        third = stranger()
        third.event("disconnected", peer_id=alpha.device_id, reason="refused by the other device")
        self.assertFalse(self.about(alpha, third.device_id))
        self.assertFalse([e for e in third.drain() if e.get("event") == "pairing_requested"])

    def test_a_stranger_claiming_a_devices_id_holds_the_device_off_nothing(self):
        alpha = self.pairing_host(1, "alpha")
        beta = self.pairing_host(2, "beta")
        mallory = self.pairing_host(3, "mallory", device_id=beta.device_id)
        self.assertNotEqual(mallory.fingerprint, beta.fingerprint)
        alpha.wait(peer_up(beta.device_id), timeout=8, what="peer_up of beta")

        # Mallory asks under beta's id: the question names mallory as it named itself.
        self.asks(mallory, alpha)
        asked = alpha.event("pairing_requested", peer_id=beta.device_id, fingerprint=mallory.fingerprint)
        self.assertEqual(asked["name"], "mallory")
        # Mallory gives the pairing up and asks again and again: it waits, by its certificate.
        self.assertTrue(mallory.call("qx_core_reject_pairing", peer_id=alpha.device_id)["result"])
        alpha.event("pairing_ended", peer_id=beta.device_id, reason="pairing declined on the other device")
        for _ in range(3):
            self.asks(mallory, alpha)
            mallory.event("disconnected", peer_id=alpha.device_id, reason="refused by the other device")

        # Beta, with its own certificate, asks meanwhile and is asked about at once; they pair.
        self.asks(beta, alpha)
        on_alpha = self.pair(alpha, beta)
        self.assertEqual(on_alpha["name"], "beta")
        self.asks(mallory, alpha)
        mallory.event("disconnected", peer_id=alpha.device_id, reason="refused by the other device")


if __name__ == "__main__":
    unittest.main()
