"""What the programs take for a change of the network, with the programs and desks of
test_app_input (A drives B), on a rig whose switch can pull A's cable:

- what a router, a Wi-Fi driver or a VPN sends all the time on both desks' links (a link's
  alias set, a temporary IPv6 address whose lifetimes are refreshed, a route to another
  network added and removed) is no change: neither program restarts discovery, and a 4 s
  gap on A's link right after it ends no session, the key typed meanwhile landing on B;
- neither are 30 s of containers starting and stopping on both desks (address-less veth
  pairs, and ports coming and going on a bridge with an address, whose carrier goes with
  them), nor A's cable pulled for 3 s: a 4 s gap right after a container stopped, and the
  pulled cable, end no session, every key typed meanwhile landing on B in order; and the
  "poor link" lines never count more packets lost than sent;
- A's IPv4 address changing (a new lease) is told within a second, and A drives B again."""
import re
import subprocess
import time
import unittest

from mavrole_test.jsonlines import JsonLinesProcess
from mavrole_test.timing import load_factor, until
from test_app_input import InputPair

TOLD = "mavrole.core: discovery started again: network changed"
GONE = "mavrole.core: disconnected from "
# A gap the session outlives by far without a change told (the time-out is 8 s of silence),
# but not after one, which makes the peer count as last heard 5 s before.
GAP = 4.0
# A pulled cable the session outlives, typing included.
BLIP = 3.0
# A container runtime on a desk for 30 s: each round a container starts (a veth pair, one end
# a port of the runtime's bridge ctr0, whose carrier comes up with it) beside an address-less
# pair of another kind; a second later both go (the bridge's carrier with its last port).
CHURN = r"""
set -e
end=$((SECONDS + 30)) i=0
while ((SECONDS < end)); do
    i=$((i + 1))
    ip link add cv$i type veth peer name ce$i
    ip link set cv$i master ctr0 up
    ip link set ce$i up
    ip link add xv$i type veth peer name xe$i
    ip link set xv$i up
    ip link set xe$i up
    sleep 1
    ip link del xv$i
    ip link del cv$i
    echo "{\"stopped\": $i}"
    sleep 1
done
"""
LOST = re.compile(r"(\d+) of (\d+) packets lost")


def count(app, start):
    return sum(line.startswith(start) for line in list(app.log))


def losses(app):
    """The "poor link" lines that count packets lost."""
    return [line for line in list(app.log) if "poor link to" in line and "packets lost" in line]


class NetworkEvents(InputPair):
    # Three hosts: A and B meet on a switch (a bridge), where A's port can go down alone.
    hosts = 3

    def ip(self, index, *args):
        subprocess.run(self.rig.command(index, ["ip", *args]), check=True, capture_output=True)

    def home(self, name, seed=None):
        home = super().home(name, seed)
        # Every "poor link" line is written, not only the first of a minute.
        home.extra_env["QT_LOGGING_RULES"] = "mavrole.core.debug=true"
        return home

    def type_through(self, seconds, pace=0.1):
        """A's user types letters for `seconds`, one every `pace` seconds (both are the
        behaviour); the letters typed."""
        typed, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            typed.append(chr(ord("a") + len(typed) % 26))
            self.tap(typed[-1])
            time.sleep(pace)
        return typed

    def test_events_changing_nothing_used_are_not_told(self):
        self.drive_b()
        self.on_b.call("window")
        peers = {1: self.rig.address(2), 2: self.rig.address(1)}
        events = {
            "a link's alias set": lambda i: [("link", "set", "eth0", "alias", f"desk {i}")],
            "a temporary IPv6 address, its lifetimes refreshed, gone": lambda i: [
                ("-6", "addr", "add", f"fd00:77::{i}/64", "dev", "eth0", "valid_lft", "60", "preferred_lft", "30"),
                ("-6", "addr", "change", f"fd00:77::{i}/64", "dev", "eth0", "valid_lft", "90", "preferred_lft",
                 "60"),
                ("-6", "addr", "del", f"fd00:77::{i}/64", "dev", "eth0")],
            "a route to another network added and removed": lambda i: [
                ("route", "add", "10.78.0.0/16", "via", peers[i]), ("route", "del", "10.78.0.0/16")],
        }
        for what, commands in events.items():
            with self.subTest(what):
                before = [(count(p, TOLD), count(p, GONE)) for p in (self.a, self.b)]
                for i in (1, 2):
                    for command in commands(i):
                        self.ip(i, *command)
                # Right after them, A's link goes dark for a while, and A's user types on.
                self.on_b.drain()
                self.rig.cut(1)
                try:
                    self.tap("k")
                    time.sleep(GAP)  # the gap's length is the behaviour
                finally:
                    self.rig.mend(1)
                # The key typed in the gap arrives once the link is back: the session lived.
                self.assertEqual(self.typed_on_b(1, timeout=10), ["k"], what)
                after = [(count(p, TOLD), count(p, GONE)) for p in (self.a, self.b)]
                self.assertEqual(after, before, f"{what}: {self.a.log[-10:]} {self.b.log[-10:]}")
        self.assert_clean_exit(self.a, self.b)

    def test_containers_and_a_pulled_cable_are_not_told(self):
        self.drive_b()
        self.on_b.call("window")
        # Each desk runs a container runtime whose bridge has an address and no container yet:
        # a new address in use, told once.
        told = [count(p, TOLD) for p in (self.a, self.b)]
        for i in (1, 2):
            subprocess.run(self.rig.command(i, ["ip", "-batch", "-"]), check=True, capture_output=True, text=True,
                           input="link add ctr0 type bridge\naddr add 172.31.0.1/16 dev ctr0\nlink set ctr0 up\n")
        until(lambda: all(count(p, TOLD) > t for p, t in zip((self.a, self.b), told)), 5, "the bridges told")
        before = [(count(p, TOLD), count(p, GONE)) for p in (self.a, self.b)]
        churns = []
        for i in (1, 2):
            churn = JsonLinesProcess(self.rig.command(i, ["bash", "-c", CHURN]), f"containers {i}")
            self.addCleanup(churn.stop, 5)
            churns.append(churn)
        # Right after a container on A stopped, A's link goes dark, and A's user types on.
        churns[0].wait(lambda e: e.get("stopped", 0) >= 3, 15, "three containers on A")
        self.on_b.drain()
        self.rig.cut(1)
        try:
            keys = self.type_through(GAP)
        finally:
            self.rig.mend(1)
        self.assertEqual(self.typed_on_b(len(keys), timeout=15), keys)
        # The keys' packets sent in the gap were found lost once it ended, when few went out.
        until(lambda: losses(self.a), 10, "A's poor link told")
        # Later, A's cable is pulled for a while.
        churns[0].wait(lambda e: "stopped" in e, 15, "another container on A")
        self.rig.port(1, False)
        try:
            keys = self.type_through(BLIP)
        finally:
            self.rig.port(1, True)
        self.assertEqual(self.typed_on_b(len(keys), timeout=15), keys)
        for churn in churns:
            self.assertEqual(churn.proc.wait(60 * load_factor()), 0, churn.tail())
        after = [(count(p, TOLD), count(p, GONE)) for p in (self.a, self.b)]
        self.assertEqual(after, before, f"{self.a.log[-10:]} {self.b.log[-10:]}")
        for line in losses(self.a) + losses(self.b):
            lost = LOST.search(line)
            self.assertTrue(lost is None or int(lost[1]) <= int(lost[2]), line)
        self.assert_clean_exit(self.a, self.b)

    def test_an_address_change_is_told_and_a_drives_b_again(self):
        self.drive_b()
        told = count(self.a, TOLD)
        # A new lease, as a DHCP client takes it: the old address goes, the new one comes. The
        # link's last address gone took the rig's multicast route with it.
        new = self.rig.address(1).rsplit(".", 1)[0] + ".201"
        self.ip(1, "addr", "flush", "dev", "eth0")
        self.ip(1, "addr", "add", f"{new}/24", "brd", "+", "dev", "eth0")
        self.ip(1, "route", "replace", "224.0.0.0/4", "dev", "eth0")
        changed_at = time.monotonic()
        until(lambda: count(self.a, TOLD) > told, 5, "A's core told of the change")
        took = time.monotonic() - changed_at
        # 0.8 s of it is the wait for the end of a burst; the burst ended before changed_at.
        # The bound is wide for a busy machine; it still fails a change told only by a later
        # event or a periodic look.
        self.assertLess(took, 2.0 * load_factor())
        # Control comes back to A (over B's left edge, or as the session ends), then A drives
        # B again.
        bx, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: not self.a_grabbed(), 10, "control back on A")
        self.on_a.call("move", x=900, y=500)
        # How soon depends on the rig's reconnection and the machine's load: only printed.
        self.push_into_b(500, timeout=10)
        took = time.monotonic() - changed_at
        print(f"\nA drove B again {took:.1f} s after its address changed", flush=True)
        self.assert_clean_exit(self.a, self.b)


if __name__ == "__main__":
    unittest.main()
