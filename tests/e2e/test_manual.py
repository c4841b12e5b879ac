"""Manual addresses: unicast probes to a core that cannot hear this one's multicast."""
import unittest

from mavrole_test.core_host import RigTest


def manual_event(predicate):
    return lambda e: e.get("event") == "manual_addresses" and predicate(e["addresses"])


class Manual(RigTest):
    def test_statuses(self):
        # Different discovery ports: neither core hears the other's multicast.
        a = self.host(1, "alpha", discovery_port=42420)
        b = self.host(2, "beta", discovery_port=42520)
        a.wait(manual_event(lambda addresses: addresses == []), what="first report")
        b_address = self.rig.address(2)
        found = f"{b_address}:42520"
        # Entries are matched to answers by IP alone, so the silent one needs an address of
        # its own: one in the rig's subnet where no host lives.
        silent = self.rig.address(3)
        texts = [found, silent, "nobody.invalid", "bad host name"]
        self.assertTrue(a.call("qx_core_set_manual_addresses", value=texts)["result"])

        def status(addresses, text):
            return next(x for x in addresses if x["address"] == text)

        # Every status holds once reached, so the last report shows them all at once.
        def settled(addresses):
            return (status(addresses, found)["status"] == "found"
                    and status(addresses, silent)["status"] == "no_response"
                    and status(addresses, "nobody.invalid")["status"] == "unresolved")

        report = a.wait(manual_event(settled), timeout=15, what="settled statuses")
        self.assertEqual([x["address"] for x in report["addresses"]], texts)
        entry = status(report["addresses"], found)
        self.assertEqual(entry["peer_id"], b.device_id)
        self.assertEqual(entry["name"], "beta")
        self.assertTrue(status(report["addresses"], "nobody.invalid")["error"])
        self.assertEqual(status(report["addresses"], "bad host name"),
                         {"address": "bad host name", "status": "unresolved",
                          "error": "not an address: bad host name"})
        # The answer to the probe made the peer known like a discovered one.
        self.assertEqual(a.event("peer_up", timeout=5)["peer"]["id"], b.device_id)

    def test_malformed_list_is_refused(self):
        a = self.host(1, "alpha")
        a.event("started")
        self.assertFalse(a.call("qx_core_set_manual_addresses", value=["10.77.0.1", 5])["result"])
        self.assertFalse(a.call("qx_core_set_manual_addresses", json="[\"unterminated")["result"])
        self.assertTrue(a.call("qx_core_set_manual_addresses", value=[])["result"])


if __name__ == "__main__":
    unittest.main()
