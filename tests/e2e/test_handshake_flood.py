"""Handshake openings replayed at a high rate from many addresses do not keep a real peer out."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from mavrole_test.core_host import RigTest, connected_to, peer_up
from mavrole_test.jsonlines import JsonLinesProcess
from mavrole_test.timing import load_factor

INITIALS_TOOL = os.environ.get("MAVROLE_QUIC_INITIALS", "")
FLOOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "initials_flood.py")

SOURCES = 120
RATE = 12_000  # datagrams per second, over both of the flooded core's endpoints
# Below this the run proves nothing: the fault showed from 6,000 a second.
LEAST_RATE = 6_000
# A session on an idle link takes milliseconds. Stretched by the machine's load (to 20 s at
# most) this still fails a core that lets the flood evict the peer's handshake: that one
# got a session in 1 of 9 tries during a flood, each try taking a dial's whole 4 s limit.
BOUND = 5.0


def cpu_seconds(pid):
    """The processor time a process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class HandshakeFlood(RigTest):
    hosts = 3

    def flooded_ports(self, host):
        """The core's QUIC ports: every UDP port it holds but the discovery port."""
        out = subprocess.run(self.rig.command(host, ["ss", "-Huln"]), check=True, capture_output=True,
                             text=True).stdout
        ports = {int(line.split()[3].rsplit(":", 1)[1]) for line in out.splitlines() if line.strip()}
        ports.discard(42420)
        return sorted(ports)

    def test_real_peer_gets_a_session_while_replayed_initials_flood_both_endpoints(self):
        if not INITIALS_TOOL:
            self.skipTest("needs MAVROLE_QUIC_INITIALS (the quic-initials program)")
        b = self.host(1, "beta", clipboard=True)
        a = self.host(2, "alpha", clipboard=True)
        b.event("started")
        a.wait(peer_up(b.device_id), timeout=8, what="peer_up")
        ports = self.flooded_ports(1)
        self.assertIn(42421, ports)
        self.assertEqual(len(ports), 2, "the control and the data endpoint")

        # Initials as a dialling core sends them, replayed from 120 addresses of host 3.
        initials = tempfile.NamedTemporaryFile(prefix="mavrole-initials-", suffix=".hex", delete=False)
        self.addCleanup(os.unlink, initials.name)
        subprocess.run(self.rig.command(3, [INITIALS_TOOL, "400"]), stdout=initials, check=True, timeout=120)
        initials.close()
        prefix = self.rig.address(3).rsplit(".", 1)[0]
        sources = [f"{prefix}.{100 + i}" for i in range(SOURCES)]
        subprocess.run(self.rig.command(3, ["ip", "-batch", "-"]), check=True, text=True,
                       input="".join(f"addr add {s}/24 dev eth0\n" for s in sources))

        cpu_before, flood_started = cpu_seconds(b.proc.pid), time.monotonic()
        flood = JsonLinesProcess(self.rig.command(3, [
            sys.executable, FLOOD, initials.name, self.rig.address(1), ",".join(map(str, ports)),
            ",".join(sources), str(RATE)]), "flood")
        self.addCleanup(flood.stop)
        # Past the accept time-out (8 s), so that the openings the core took without a Retry
        # have timed out and been replaced once.
        flood.wait(lambda e: e.get("flooded") == 10, timeout=20, what="ten seconds of flood")
        cpu_per_second = (cpu_seconds(b.proc.pid) - cpu_before) / (time.monotonic() - flood_started)

        started = time.monotonic()
        self.assertTrue(a.call("qx_core_connect", peer_id=b.device_id)["result"])
        # The wait's own bound stretches by the machine's load as the check below does.
        a.wait(connected_to(b.device_id), timeout=BOUND, what="connected")
        elapsed = time.monotonic() - started
        b.wait(connected_to(a.device_id), what="connected")
        # The clipboard travels on the data link, which the peer dialled through the flood too.
        a.drive(b.device_id)
        text = "through the flood".encode()
        self.assertTrue(a.set_clipboard([("text/plain;charset=utf-8", text)]))
        b.event("clipboard", peer_id=a.device_id, timeout=30)

        flood.send({"stop": True})
        figures = flood.wait(lambda e: "sent" in e, timeout=10, what="flood figures")
        print(f"session after {elapsed:.3f} s (bound {BOUND * load_factor():.1f} s); flooded core's processor "
              f"time {cpu_per_second:.2f} s per second; flood {figures}", file=sys.stderr)
        self.assertGreaterEqual(figures["rate"], LEAST_RATE, "the flood was too slow to show anything")
        self.assertGreater(figures["retries"], 0, "the flooded core answered with Retries")
        self.assertLessEqual(elapsed, BOUND * load_factor())


if __name__ == "__main__":
    unittest.main()
