"""Two application models with real cores in two network namespaces: discovery, sessions,
pairing and placement in the model's state, kept in the preferences file across restarts."""
import glob
import json
import re
import subprocess
import sys
import unittest
import uuid

from mavrole_test.app import AppRigTest
from mavrole_test.timing import until

# Each line says its level, and the core's part is logged at the debug level too.
LOG_ENV = {"QT_LOGGING_RULES": "mavrole.core.debug=true", "QT_MESSAGE_PATTERN": "%{type} %{category}: %{message}"}
# Announces a device (argv[1]) at this host's address to the discovery port of argv[2], as the
# computer that stood here did before this one came: a few times, as a datagram may be lost.
ANNOUNCE = """
import json, socket, sys, time
datagram = json.dumps({"product": "mavrole", "min_protocol_version": 4, "max_protocol_version": 4,
                       "capabilities": 1, "device_id": sys.argv[1], "device_name": "gone", "platform": "linux",
                       "control_port": 42421, "displays": [], "fingerprint": None}).encode()
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    for _ in range(3):
        s.sendto(datagram, (sys.argv[2], 42420))
        time.sleep(0.2)
"""


def connected(peer_id):
    return lambda s: s["sessions"].get(peer_id, {}).get("status") == "connected"


def stored_offset(home):
    """The offset of the first stored placement, once one with an offset is written."""
    def offset(values):
        placements = json.loads(values.get("mavrole.placements", "[]"))
        return placements[0].get("offset") if placements else None
    return offset(home.stored_when(offset))


class AppModelPair(AppRigTest):
    def start_pair(self, seed_a=None, seed_b=None):
        self.home_a = self.home("alpha", seed_a)
        self.home_b = self.home("beta", seed_b)
        a = self.app(1, self.home_a)
        b = self.app(2, self.home_b)
        a.wait_state(lambda s: s["core_state"] == "running", what="running core")
        b.wait_state(lambda s: s["core_state"] == "running", what="running core")
        return a, b

    def test_discovery_pairing_placement_and_restart(self):
        a, b = self.start_pair()
        a_id, b_id = a.state["device_id"], b.state["device_id"]
        # The device id was written as soon as it was made.
        self.assertEqual(self.home_a.stored()["mavrole.device-id"], a_id)
        uuid.UUID(a_id)
        self.assertEqual(a_id, a_id.lower())

        # Discovery fills the peers and the known peers.
        a.wait_state(lambda s: b_id in s["peers"] and b_id in s["known_peers"], what="discovered peer")
        b.wait_state(lambda s: a_id in s["peers"] and a_id in s["known_peers"], what="discovered peer")
        stored = self.home_a.stored_when(lambda v: b_id in v.get("mavrole.known-peers", ""))
        self.assertIn(b_id, [p["id"] for p in json.loads(stored["mavrole.known-peers"])])

        # Connecting shows a connecting session at once, then pairing, then connected.
        a.command(cmd="connect", peer_id=b_id)
        a.wait_state(lambda s: b_id in s["sessions"], what="session")
        a.wait_event("pairing_requested", peer_id=b_id)
        b.wait_event("pairing_requested", peer_id=a_id)
        # Each model asks its user to confirm the code, the same one on both, shown as
        # "123 456"; both users accept.
        codes = []
        for p, other in ((a, b_id), (b, a_id)):
            question = p.wait_question("pair-" + other)
            codes.append(re.search(r"\n\n(\d{3} \d{3})\n\n", question["message"]).group(1))
        self.assertEqual(codes[0], codes[1])
        a.command(cmd="answer", accept=True)
        b.command(cmd="answer", accept=True)
        a.wait_state(lambda s: b_id in s["trusted_peers"] and connected(b_id)(s), what="paired session")
        b.wait_state(lambda s: a_id in s["trusted_peers"] and connected(a_id)(s), what="paired session")
        stored = json.loads(self.home_a.stored_when(lambda v: b_id in v.get("mavrole.trusted-peers", ""))
                            ["mavrole.trusted-peers"])
        self.assertEqual([t["peer_id"] for t in stored], [b_id])
        self.assertRegex(stored[0]["fingerprint"], "^[0-9a-f]{64}$")

        # A placement set through the model is stored on both sides, reconciled by the cores.
        a.command(cmd="place", peer_id=b_id, x=800, y=0)
        placed = a.wait_state(lambda s: (s["placements"].get(b_id) or {}).get("offset") == {"x": 800, "y": 0},
                              what="placement")
        b.wait_state(lambda s: (s["placements"].get(a_id) or {}).get("offset") is not None, what="mirrored placement")
        b_offset = b.state["placements"][a_id]["offset"]
        self.assertEqual(stored_offset(self.home_a), {"x": 800, "y": 0})

        # Disconnecting ends the session in both models.
        a.command(cmd="disconnect", peer_id=b_id)
        a.wait_state(lambda s: b_id not in s["sessions"], what="session gone")
        b.wait_state(lambda s: a_id not in s["sessions"], what="session gone")

        # Restart both: what was stored is loaded before the core runs, handed to the core,
        # and the trusted, placed peer is connected again without anyone asking.
        a.stop()
        b.stop()
        a = self.app(1, self.home_a)
        b = self.app(2, self.home_b)
        first = a.wait_state(lambda s: True)
        self.assertIn(b_id, first["trusted_peers"])
        self.assertEqual(first["placements"][b_id]["offset"], {"x": 800, "y": 0})
        self.assertEqual(first["device_id"], a_id)
        a.wait_state(connected(b_id), timeout=30, what="reconnection after restart")
        b.wait_state(connected(a_id), timeout=30, what="reconnection after restart")
        self.assertEqual(b.state["placements"][a_id]["offset"], b_offset)
        self.assertEqual(a.state["placements"][b_id]["offset"], placed["placements"][b_id]["offset"])
        for p in (a, b):
            self.assertEqual(p.sanitizer_reports(), [])

    def test_seeded_placement_of_a_peer_not_yet_heard_of_holds_on_a_first_run(self):
        """The README's seeding example: A's file places B, whom A has never heard of; once B
        is discovered the placement reaches A's core, which connects to B by itself."""
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        open_settings = {"pairedOnly": False}
        a, b = self.start_pair(
            {"mavrole.device-id": a_id, "mavrole.settings": open_settings,
             "mavrole.placements": [{"peer_id": b_id, "offset": {"x": 800, "y": 0}, "updated_ms": 1}]},
            {"mavrole.device-id": b_id, "mavrole.settings": open_settings})
        placed = lambda s: (s["placements"].get(b_id) or {}).get("offset") is not None  # noqa: E731
        a.wait_state(lambda s: b_id in s["known_peers"] and connected(b_id)(s) and placed(s), timeout=30,
                     what="placed and connected peer")
        self.assertEqual(a.state["placements"][b_id]["offset"], {"x": 800, "y": 0})
        b.wait_state(lambda s: (s["placements"].get(a_id) or {}).get("offset") is not None, what="mirrored placement")
        self.assertEqual(stored_offset(self.home_a), {"x": 800, "y": 0})
        for p in (a, b):
            self.assertEqual(p.sanitizer_reports(), [])

    def test_a_device_that_expected_another_computer_here_is_no_pairing(self):
        """A device that trusts the computer which stood at this address before dials this
        program there, which never paired with it, and closes once it sees who answered: the
        core had begun to pair, and no question came. The program's log says what happened,
        at the debug level (the device is a stranger here), and never speaks of a pairing."""
        home = self.home("carol")
        home.extra_env.update(LOG_ENV)
        carol = self.app(1, home)
        carol.wait_state(lambda s: s["core_state"] == "running", what="running core")
        before = str(uuid.uuid4())
        b = self.host(2, "desk-b", require_pairing=True, trusted_peers=[{"peer_id": before, "fingerprint": "ab" * 32}])
        b.event("started")
        subprocess.run(self.rig.command(1, [sys.executable, "-c", ANNOUNCE, before, self.rig.address(2)]), check=True)
        carol.wait_event("disconnected", peer_id=b.device_id)
        who = f"desk-b ({b.device_id})"
        until(lambda: any(f"mavrole.core: disconnected from {who}" in line for line in list(carol.log)), 10,
              "carol's line on the connection's end")
        told = [line for line in carol.log if b.device_id in line and not line.startswith("debug mavrole.core: core")]
        self.assertEqual([line for line in told if "pairing" in line or not line.startswith("debug ")], [])
        self.assertIn(f"debug mavrole.core: a connection with {who}, a device this computer is not paired with, "
                      "ended: the other device closed the connection", told)
        self.assertEqual(carol.sanitizer_reports(), [])

    def test_hostile_stored_lists_are_skipped_element_by_element(self):
        peer = str(uuid.uuid4())
        good_fp = "ab" * 32
        seed = {
            "mavrole.settings": {"pairedOnly": False, "sharing": "yes", "switchDelay": "x"},
            "mavrole.trusted-peers": [
                {"peer_id": "short", "fingerprint": "abc"},
                {"peer_id": peer, "fingerprint": good_fp},
                {"peer_id": 5, "fingerprint": good_fp},
                "nonsense",
            ],
            "mavrole.placements": [
                {"peer_id": "far", "offset": {"x": 1e300, "y": 0}, "updated_ms": 1},
                {"peer_id": peer, "offset": {"x": 800, "y": 0}, "updated_ms": 2},
                {"peer_id": peer, "offset": {"x": 900, "y": 0}, "updated_ms": 3},
                {"peer_id": "neg", "offset": {"x": 1, "y": 0}, "updated_ms": -1},
            ],
            "mavrole.known-peers": {"not": "a list"},
            "mavrole.device-id": "Stored-As-Is",
        }
        home = self.home("hostile", seed)
        a = self.app(1, home)
        s = a.wait_state(lambda s: s["core_state"] in ("running", "failed"), what="core state")
        self.assertEqual(s["core_state"], "running")
        self.assertEqual(s["device_id"], "Stored-As-Is")
        self.assertEqual(s["trusted_peers"], {peer: good_fp})
        self.assertEqual(list(s["placements"]), [peer])
        self.assertEqual(s["placements"][peer]["offset"], {"x": 900, "y": 0})
        a.stop()
        # Loading never rewrote or erased a list whose elements were skipped one by one.
        stored = home.stored()
        for key in ("mavrole.trusted-peers", "mavrole.placements", "mavrole.settings"):
            self.assertEqual(json.loads(stored[key]), seed[key], key)
        self.assertEqual(stored["mavrole.device-id"], "Stored-As-Is")
        # A value that is no list at all is damage: the file as it was is kept beside
        # before the key is written anew.
        self.assertEqual(json.loads(stored["mavrole.known-peers"]), [])
        kept = glob.glob(home.conf_path + ".damaged-*")
        self.assertEqual(len(kept), 1, kept)
        with open(kept[0], encoding="utf-8") as f:
            self.assertIn("a list", f.read())


if __name__ == "__main__":
    unittest.main()
