"""Remote control and placement between real cores over QUIC, each in its own namespace."""
import time
import unittest

from mavrole_test.core_host import RigTest, peer_up

SWAP = {"super": "control", "control": "super", "alt": "alt"}


def key(kind, code, modifiers=0):
    return {"kind": kind, "code": code, "modifiers": modifiers}


def input_of(kind, code):
    return lambda e: "input" in e and e["input"]["kind"] == kind and e["input"]["code"] == code


def collect_until(host, last, relevant, timeout=10):
    """The relevant items, in arrival order, up to and including the first that satisfies `last`."""
    items = []

    def take(item):
        if relevant(item):
            items.append(item)
        return last(item)

    host.wait(take, timeout, what="the end of a sequence")
    return items


def summary(item):
    if "input" in item:
        r = item["input"]
        return ("input", r["kind"], r["code"])
    return (item["event"], item.get("reason"))


def remote_control_item(item):
    return "input" in item or item.get("event") in ("input_reset", "remote_control_ended", "remote_control_started")


class RemoteControlTest(RigTest):
    def connect(self, dialler, other):
        other.wait(peer_up(dialler.device_id), timeout=8, what="peer_up")
        super().connect(dialler, other)

    def send(self, host, event):
        self.assertTrue(host.call("qx_core_send_input", event=event)["result"])


class KeysAndRelease(RemoteControlTest):
    hosts = 2

    def test_keys_arrive_remapped_in_order_and_are_released_when_control_stops(self):
        a = self.host(1, "alpha", platform="linux")
        b = self.host(2, "beta", platform="macos", modifier_map=SWAP)
        self.connect(a, b)
        self.assertTrue(a.call("qx_core_set_input_target", peer_id=b.device_id)["result"])

        # Left super with its modifier bits becomes left control on the Mac.
        self.send(a, key(5, 0xE3, 0x4008))
        self.send(a, key(6, 0xE3, 0x4008))
        b.event("remote_control_started", peer_id=a.device_id)
        down = b.wait(input_of(5, 0xE0), what="remapped key-down")["input"]
        up = b.wait(input_of(6, 0xE0), what="remapped key-up")["input"]
        self.assertEqual((down["sequence"], up["sequence"]), (1, 2))
        self.assertEqual(down["modifiers"], 0x0402)
        self.assertNotEqual(down["timestamp_micros"], 0)

        for stop in ("reset", "target change"):
            with self.subTest(stop=stop):
                self.send(a, key(5, 0x04))
                self.send(a, {"kind": 2, "code": 1, "buttons": 1})
                b.wait(input_of(2, 1), what="button-down")
                b.seen.clear()  # only what follows the stop matters below
                if stop == "reset":
                    self.assertTrue(a.call("qx_core_reset_input")["result"])
                else:
                    self.assertTrue(a.call("qx_core_set_input_target", peer_id=None)["result"])
                items = collect_until(b, lambda e: e.get("event") == "remote_control_ended", remote_control_item)
                self.assertEqual([summary(i) for i in items], [
                    ("input", 6, 0x04),
                    ("input", 3, 1),
                    ("input_reset", "remote reset"),
                    ("remote_control_ended", "remote reset"),
                ])
                self.assertEqual(items[1]["input"]["buttons"], 0)
                self.assertEqual(items[2]["released_event_count"], 2)
                self.assertTrue(a.call("qx_core_set_input_target", peer_id=b.device_id)["result"])
                b.drain()


class TakeOver(RemoteControlTest):
    hosts = 3

    def test_a_third_core_takes_over(self):
        a = self.host(1, "alpha")
        b = self.host(2, "beta")
        c = self.host(3, "gamma")
        self.connect(a, b)
        self.connect(c, b)
        self.connect(c, a)
        a.call("qx_core_set_input_target", peer_id=b.device_id)
        c.call("qx_core_set_input_target", peer_id=a.device_id)

        # a drives b and holds a key.
        self.send(a, key(5, 0x04))
        b.event("remote_control_started", peer_id=a.device_id)
        b.wait(input_of(5, 0x04))

        # c starts driving a: a stops driving b, which releases a's key.
        self.send(c, {"kind": 1, "delta_x": 3, "delta_y": 4})
        lost = a.event("control_revoked", peer_id=b.device_id)
        self.assertEqual((lost["reason"], lost["by"]), ("taken_over", c.device_id))
        a.event("remote_control_started", peer_id=c.device_id)
        a.wait(lambda e: "input" in e and e["input"]["kind"] == 1, what="c's motion")
        b.wait(input_of(6, 0x04), what="key-up of a's held key")
        b.event("remote_control_ended", peer_id=a.device_id, reason="remote reset")

        # a's input is held back until its host chooses a target again.
        self.send(a, key(5, 0x05))
        # A window for input that should not come (b took a's key-up a moment ago, so the
        # link is live; a slow machine only lets this pass, and the end checks it again).
        time.sleep(0.5)
        self.assertFalse([i for i in b.drain() if "input" in i and i["input"]["code"] == 0x05])

        # c moves on to b; then a takes b back from c, which hears it was revoked.
        c.call("qx_core_set_input_target", peer_id=b.device_id)
        self.send(c, key(5, 0x06))
        b.event("remote_control_started", peer_id=c.device_id)
        a.event("remote_control_ended", peer_id=c.device_id, reason="remote reset")
        a.call("qx_core_set_input_target", peer_id=b.device_id)
        self.send(a, key(5, 0x07))
        revoked = c.event("control_revoked", peer_id=b.device_id)
        self.assertEqual((revoked["reason"], revoked["by"]), ("revoked", None))
        b.event("remote_control_ended", peer_id=c.device_id, reason="taken over by another device")
        b.event("remote_control_started", peer_id=a.device_id)
        b.wait(input_of(5, 0x07))
        # Nor later, by the time a's next key has come.
        self.assertFalse([i for i in b.unclaimed() if "input" in i and i["input"]["code"] == 0x05])


class PlaceBeside(RemoteControlTest):
    hosts = 2

    def test_place_beside_is_stored_on_both_cores_mirrored(self):
        a = self.host(1, "alpha")
        b = self.host(2, "beta")
        self.assertTrue(a.call("qx_core_set_local_displays",
                               value=[{"x": 0, "y": 0, "width": 1920, "height": 1080, "scale": 1}])["result"])
        self.assertTrue(b.call("qx_core_set_local_displays",
                               value=[{"x": 0, "y": 0, "width": 1440, "height": 900, "scale": 2}])["result"])
        self.connect(a, b)
        a.event("peer_displays", peer_id=b.device_id)

        self.assertTrue(a.call("qx_core_place_beside", peer_id=b.device_id, side="right")["result"])
        here = a.event("placement_changed", peer_id=b.device_id)
        self.assertEqual((here["offset"], here["source"]), ({"x": 1920, "y": 90}, "local"))
        portals = a.event("portals_changed")["portals"]
        self.assertEqual(len(portals), 1)
        self.assertEqual({k: portals[0][k] for k in ("side", "line", "from", "to")},
                         {"side": "right", "line": 1920, "from": 90, "to": 990})
        there = b.event("placement_changed", peer_id=a.device_id)
        self.assertEqual((there["offset"], there["source"]), ({"x": -1920, "y": -90}, "peer"))
        self.assertEqual(there["updated_ms"], here["updated_ms"])
        b.event("portals_changed")


if __name__ == "__main__":
    unittest.main()
