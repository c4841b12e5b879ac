"""One core drives another while forged devices flood both desks' discovery, each desk from
its own namespace: pointer motion keeps arriving in time and whole, the cores keep their
memory, and they quit at once."""
import unittest

from mavrole_test import flood
from mavrole_test.core_host import RigTest
from mavrole_test.timing import load_factor

# Per desk: announced over the first seconds, then every one again every 2 s.
DEVICES, RAMP_SECONDS = 50000, 5
MOVES, INTERVAL = 750, 0.02


class DiscoveryFlood(RigTest):
    hosts = 2

    def host(self, index, name, **config):
        h = flood.TimedHost(self.rig, index, name, **config)
        self.addCleanup(h.stop)
        return h

    def flood(self):
        forgers = flood.Forgers(self.rig, (1, 2), DEVICES, RAMP_SECONDS)
        self.addCleanup(forgers.stop)
        return forgers

    def test_driving_goes_on_while_forged_devices_flood_both_desks(self):
        a = self.host(1, "alpha")
        b = self.host(2, "beta")
        self.connect(a, b)
        a.drive(b.device_id)
        b.event("remote_control_started", peer_id=a.device_id)
        quiet = flood.summary(flood.motion_delays(a, b, 100, INTERVAL))
        print("\n" + flood.describe("without a flood", quiet), flush=True)

        memory = flood.Memory([a.proc.pid, b.proc.pid])
        forgers = self.flood()
        for h in (a, b):
            flood.forged_heard(h)
        during = flood.summary(flood.motion_delays(a, b, MOVES, INTERVAL))
        print(flood.describe("during the flood", during), flush=True)
        self.assertTrue(forgers.running(), "a forger stopped")
        grown = memory.grown_mib()
        forgers.stop()
        after = flood.summary(flood.motion_delays(a, b, 100, INTERVAL))
        print(flood.describe("after the flood", after), flush=True)

        # A forger again, then both cores quit in the middle of it.
        self.flood()
        for h in (a, b):
            flood.forged_heard(h)
        quit_b = flood.quit_time(b)
        quit_a = flood.quit_time(a)
        print(f"memory grew by {grown:.1f} MiB at most; quit in {quit_a:.2f} s and {quit_b:.2f} s", flush=True)

        # Motion is never lost, and waits behind no datagram: the 99th percentile stays
        # within 100 ms of the same run's quiet one, stretched only by the machine's load.
        bound = (0.1 + quiet["p99"]) * load_factor()
        for name, s in (("during", during), ("after", after)):
            self.assertEqual(s["lost"], 0, flood.describe(name, s))
            self.assertLess(s["p99"], bound, flood.describe(name, s))
        self.assertLess(grown, 64)
        self.assertLess(max(quit_a, quit_b), 1.0 * load_factor())


if __name__ == "__main__":
    unittest.main()
