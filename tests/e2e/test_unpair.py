"""An unpair holds, between real cores: after one device's user unpairs the other, neither
asks to pair nor dials the other again, whichever restarts and in what order, until a user
connects; the other device learns it from the first (a refusal of its connection) and keeps
it as a host would. Connect then pairs them as the first time."""
import time
import unittest

from mavrole_test.core_host import PairingRigTest, connected_to, peer_up
from mavrole_test.dials import Dials
from mavrole_test.timing import load_factor

# How long each pair of restarted hosts is watched for a dial or a question, once each has
# heard the other: a device that still dials or asks does so within 2 s of hearing its peer
# (a first automatic dial waits at most 2 s, and the question follows its hello), so this
# catches the fault on a busy machine too.
QUIET = 6


class Unpair(PairingRigTest):
    hosts = 2

    def start(self, index, name, device_id, trusted=(), unpaired=()):
        """A host as a program would start it: with the devices it trusts and those it keeps
        as unpaired from the events it had."""
        return self.pairing_host(index, name, device_id,
                                 trusted_peers=[{"peer_id": t.device_id, "fingerprint": t.fingerprint}
                                                for t in trusted],
                                 unpaired_peers=[u.device_id for u in unpaired])

    def pair(self, a, b, who_connects=None, heard=False):
        """`who_connects` (a by default) connects, once it has heard the other (`heard`: it
        has); both users accept the code."""
        first, second = (a, b) if who_connects in (None, a) else (b, a)
        if not heard:
            first.wait(peer_up(second.device_id), timeout=20, what=f"{second.name} heard")
        self.assertTrue(first.call("qx_core_connect", peer_id=second.device_id)["result"])
        on_first = first.event("pairing_requested", peer_id=second.device_id, timeout=20)
        on_second = second.event("pairing_requested", peer_id=first.device_id, timeout=20)
        self.assertEqual(on_first["code"], on_second["code"])
        for h, other in ((a, b), (b, a)):
            self.assertTrue(h.call("qx_core_accept_pairing", peer_id=other.device_id)["result"])
        for h, other in ((a, b), (b, a)):
            self.assertEqual(h.event("paired", peer_id=other.device_id, timeout=20)["fingerprint"],
                             other.fingerprint)
            h.wait(connected_to(other.device_id), what=f"{h.name} connected")

    def quiet(self, hosts, restarted, dials, before):
        """The restarted hosts hear the others (a host that kept running may hear nothing new),
        then nobody has dialled since `before` (the counts taken before the restarts) and
        nobody is asked, for a while."""
        for h in restarted:
            for other in hosts:
                if other is not h:
                    h.wait(peer_up(other.device_id), timeout=20, what=f"{h.name} hears {other.name}")
        earlier = {h.name: h.drain() for h in hosts}
        time.sleep(QUIET * load_factor())
        self.assertEqual([d.count() for d in dials], before, "dials after the unpair")
        for h in hosts:
            asked = [e for e in earlier[h.name] if e.get("event") == "pairing_requested"]
            asked += [e for e in h.drain() if e.get("event") in ("pairing_requested", "connected", "connecting")]
            self.assertEqual(asked, [], f"{h.name} was asked or connected")

    def learned(self, a, b):
        """a unpaired b; b learned it from a's refusal of its session, which ends for that reason."""
        self.assertEqual(a.event("unpaired", peer_id=b.device_id)["by_peer"], False)
        self.assertEqual(b.event("unpaired", peer_id=a.device_id, timeout=20)["by_peer"], True)
        b.event("disconnected", peer_id=a.device_id, reason="unpaired", timeout=20)
        for h in (a, b):
            self.assertFalse([e for e in h.drain() if e.get("event") == "pairing_requested"])

    def test_an_unpair_while_both_run_holds_across_restarts_in_either_order(self):
        a = self.start(1, "alpha", None)
        b = self.start(2, "beta", None)
        self.pair(a, b)
        dials = [Dials(self.rig, 1), Dials(self.rig, 2)]

        self.assertTrue(a.call("qx_core_unpair", peer_id=b.device_id)["result"])
        self.learned(a, b)

        # beta restarts, then alpha; then both again, alpha first.
        before = [d.count() for d in dials]
        b.stop()
        b = self.start(2, "beta", b.device_id, unpaired=[a])
        self.quiet((a, b), [b], dials, before)
        a.stop()
        a = self.start(1, "alpha", a.device_id, unpaired=[b])
        self.quiet((a, b), [a], dials, before)
        a.stop()
        b.stop()
        a = self.start(1, "alpha", a.device_id, unpaired=[b])
        b = self.start(2, "beta", b.device_id, unpaired=[a])
        self.quiet((a, b), [a, b], dials, before)

        # Connect on the device that was unpaired there pairs them as the first time.
        self.pair(a, b, who_connects=b, heard=True)

    def test_an_unpair_while_the_other_was_away_is_learned_at_its_return(self):
        a = self.start(1, "alpha", None)
        b = self.start(2, "beta", None)
        self.pair(a, b)
        b.stop()
        a.event("disconnected", peer_id=b.device_id)
        self.assertTrue(a.call("qx_core_unpair", peer_id=b.device_id)["result"])
        # beta comes back still trusting alpha, and dials it: alpha refuses without a question.
        b = self.start(2, "beta", b.device_id, trusted=[a])
        self.learned(a, b)
        dials = [Dials(self.rig, 1), Dials(self.rig, 2)]

        # alpha restarts, then beta: nobody dials or asks.
        before = [d.count() for d in dials]
        a.stop()
        a = self.start(1, "alpha", a.device_id, unpaired=[b])
        self.quiet((a, b), [a], dials, before)
        b.stop()
        b = self.start(2, "beta", b.device_id, unpaired=[a])
        self.quiet((a, b), [b], dials, before)

        # Connect on the device whose user unpaired pairs them as the first time.
        self.pair(a, b, who_connects=a, heard=True)


if __name__ == "__main__":
    unittest.main()
