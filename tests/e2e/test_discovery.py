"""Discovery between cores in separate network namespaces."""
import time
import unittest

from mavrole_test.core_host import RigTest, peer_up
from mavrole_test.timing import load_factor


class Discovery(RigTest):
    hosts = 3

    def test_every_core_hears_the_others(self):
        displays = [{"x": 0.0, "y": 0.0, "width": 1920.0, "height": 1080.0, "scale": 2.0}]
        hosts = [self.host(i + 1, name, displays=displays) for i, name in enumerate(("alpha", "beta", "gamma"))]
        started = {h.device_id: h.event("started") for h in hosts}
        begin = time.monotonic()
        for h in hosts:
            for other in hosts:
                if other is h:
                    continue
                up = h.wait(peer_up(other.device_id), timeout=5, what=f"peer_up of {other.name}")
                peer = up["peer"]
                self.assertEqual(peer["name"], other.name)
                self.assertEqual(peer["displays"], displays)
                self.assertEqual(peer["fingerprint"], started[other.device_id]["fingerprint"])
                self.assertEqual(peer["address"], self.rig.address(other.index))
                self.assertEqual(peer["port"], 42421)
        # The first announcements go out at start, the next 2 s later: all have heard each other
        # within 3.5 s, a bound stretched only as far as the processors are oversubscribed.
        self.assertLess(time.monotonic() - begin, 3.5 * load_factor())


if __name__ == "__main__":
    unittest.main()
