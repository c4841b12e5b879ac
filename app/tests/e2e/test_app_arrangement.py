"""The arrangement editor between two mavrole programs, each in its own network namespace
on its own X server (A 1920x1080, B 1440x900), neither placed at first: in A's main
window the test drags B's chip, found through assistive technology, to the right of A's
display with XTest; both preferences files then hold the mirrored placements, A's
pointer pushed through its right edge arrives on B, the arrangement outlives a restart
of both, and B's tile dragged onto the tray unplaces B on both sides."""
import json
import socket
import time
import unittest
import uuid

from mavrole_test.app import APP, AppRigTest
from mavrole_test.desk import X_PROBE
from mavrole_test.timing import load_factor
from test_app_input import push_into_b, until

A_SIZE, B_SIZE = (1920, 1080), (1440, 900)
# Once connected, B is shown by the name it announces: its host's name (both programs run
# on this machine), not the name A kept from before.
B_NAME = socket.gethostname()
# The editor's measures: the canvas above a 40-point tray, the fitting insets, the room
# kept around the local displays.
TRAY, INSET_X, INSET_Y, PAD = 40, 16, 14, (1440, 900)


def seed(own_id, peer_id, peer_name, peer_address):
    return {
        "mavrole.device-id": own_id,
        "mavrole.settings": {"pairedOnly": False, "switchDelay": 0.05, "diagnostics": False},
        "mavrole.known-peers": [{"id": peer_id, "name": peer_name, "platform": "linux", "address": peer_address,
                                 "port": 0}],
    }


def placements(home):
    """The stored placements by peer id: the offset, or None once cleared."""
    text = home.stored().get("mavrole.placements")
    return {p["peer_id"]: p.get("offset") for p in json.loads(text)} if text else {}


def canvas_point(editor, display_point, local_box, device_size):
    """Where a display-space point is drawn in the editor (screen coordinates): the local
    box grown by the pad (at least the device's size) on every side, fitted into the
    canvas less its insets."""
    pad_w, pad_h = max(PAD[0], device_size[0]), max(PAD[1], device_size[1])
    bx, by = local_box[0] - pad_w, local_box[1] - pad_h
    bw, bh = local_box[2] + 2 * pad_w, local_box[3] + 2 * pad_h
    fw, fh = editor["width"] - 2 * INSET_X, editor["height"] - TRAY - 2 * INSET_Y
    scale = min(fw / bw, fh / bh)
    ox = editor["x"] + INSET_X + fw / 2 - bw * scale / 2
    oy = editor["y"] + INSET_Y + fh / 2 - bh * scale / 2
    return round(ox + (display_point[0] - bx) * scale), round(oy + (display_point[1] - by) * scale)


class ArrangementByDragging(AppRigTest):
    def setUp(self):
        super().setUp()
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        self.a_id, self.b_id = str(uuid.uuid4()), str(uuid.uuid4())
        self.desk_a = self.accessible_desk(1, "%dx%d" % A_SIZE)
        self.desk_b = self.desk(2, "%dx%d" % B_SIZE, dbus=True)
        self.home_a = self.home("alpha", seed(self.a_id, self.b_id, "beta", self.rig.address(2)))
        self.home_b = self.home("beta", seed(self.b_id, self.a_id, "alpha", self.rig.address(1)))
        self.start_both()
        self.on_a = self.desk_a.probe()
        self.on_b = self.desk_b.probe()

    def start_both(self):
        # Qt's X11 libraries keep caches to the end of the process; leaks are checked offscreen.
        self.a = self.app(1, self.home_a, program=APP, desk=self.desk_a, leak_check=False)
        self.b = self.app(2, self.home_b, program=APP, desk=self.desk_b, leak_check=False)

    def stop_both(self):
        for p in (self.a, self.b):
            p.stop()
            self.assertEqual(p.sanitizer_reports(), [], p.log[-20:])

    def item(self, name, role=None, min_height=1, timeout=60):
        """The accessible object of A's program with that name (and role), once it shows."""
        def found():
            for it in self.desk_a.accessible_items():
                if it["name"] == name and (role is None or it["role"] == role) and it.get("height", 0) >= min_height:
                    return it
            return None
        return until(found, timeout, f"accessible '{name}' in A's window", every=0.5)

    def editor(self):
        # The heading above it has the same name; the editor is the tall one.
        return self.item("Screen Arrangement", min_height=200)

    def drag(self, start, end, steps=12):
        """A press at `start`, moves in steps, a release at `end`, as a hand on A's mouse."""
        self.on_a.call("move", x=start[0], y=start[1])
        time.sleep(0.1)
        self.on_a.call("button", button=1, down=True)
        for i in range(1, steps + 1):
            x = round(start[0] + (end[0] - start[0]) * i / steps)
            y = round(start[1] + (end[1] - start[1]) * i / steps)
            self.on_a.call("move", x=x, y=y)
            time.sleep(0.03)
        time.sleep(0.1)
        self.on_a.call("button", button=1, down=False)

    def centre(self, it):
        return it["x"] + it["width"] // 2, it["y"] + it["height"] // 2

    def main_window(self, timeout=30):
        """A's main window, as assistive technology sees it. The program opens it at start
        where no tray is; a window slower than `timeout` is a failure that says how long
        the program had and how often the accessibility bus was asked. The timeout
        stretches with the machine's load."""
        started = time.monotonic()
        deadline = started + timeout * load_factor()
        asked, unanswered = 0, 0
        while time.monotonic() < deadline:
            asked += 1
            try:
                if any(it["role"] == "frame" for it in self.desk_a.accessible_items(timeout=15)):
                    return
            except AssertionError:
                unanswered += 1
            time.sleep(0.5)
        self.fail(f"mavrole opened no main window within {time.monotonic() - started:.1f} s of the check "
                  f"({asked} looks, {unanswered} unanswered by the accessibility bus)")

    def test_drag_places_mirrors_survives_restart_and_unplaces(self):
        self.main_window()
        # B's chip in A's tray; the editor's extents give the canvas.
        editor = self.editor()
        chip = self.item(B_NAME, role="list item")
        self.assertGreater(chip["y"], editor["y"] + editor["height"] - TRAY - 1, "the chip is in the tray")
        # Right of A's display, at its middle height: B's box centred there.
        target = canvas_point(editor, (A_SIZE[0] + B_SIZE[0] / 2, A_SIZE[1] / 2), (0, 0) + A_SIZE, B_SIZE)
        self.drag(self.centre(chip), target)

        # A stores B where the core fitted it, touching A's right edge; B stores the mirror.
        until(lambda: (placements(self.home_a).get(self.b_id) or {}).get("x") == A_SIZE[0], 30,
              "B placed right of A in A's file")
        until(lambda: (placements(self.home_b).get(self.a_id) or {}).get("x") == -A_SIZE[0], 30,
              "A placed left of B in B's file")
        a_side, b_side = placements(self.home_a)[self.b_id], placements(self.home_b)[self.a_id]
        self.assertEqual(b_side["y"], -a_side["y"])
        # The chip became a tile on the canvas.
        tile = self.item(B_NAME, role="list item")
        self.assertLess(tile["y"] + tile["height"], editor["y"] + editor["height"] - TRAY + 1)

        # A's pointer pushed through its right edge drives B.
        self.on_b.call("window")
        self.on_a.call("move", x=900, y=500)
        x, y = push_into_b(self.on_a, self.on_b, 500)
        self.assertLessEqual(x, 40)
        # Back home through B's left edge.
        bx, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: self.on_a.call("grab")["grab"] == {"pointer": "success", "keyboard": "success"}, 10,
              "control back on A")

        # Both restart: the same arrangement, and B's tile in A's editor.
        self.stop_both()
        self.start_both()
        editor = self.editor()
        until(lambda: self.item(B_NAME, role="list item")["y"] < editor["y"] + editor["height"] - TRAY, 60,
              "B's tile after the restart")
        self.assertEqual(placements(self.home_a)[self.b_id], a_side)
        self.assertEqual(placements(self.home_b)[self.a_id], b_side)

        # B's tile dragged onto the tray: unplaced on both sides, and the edge no longer crosses.
        # The window may still be settling after the restart on a slow machine: the editor
        # and the tile are read again before each try.
        for attempt in range(3):
            editor = self.editor()
            tile = self.item(B_NAME, role="list item")
            tray = (self.centre(tile)[0], editor["y"] + editor["height"] - TRAY // 2)
            self.drag(self.centre(tile), tray)
            try:
                until(lambda: placements(self.home_a).get(self.b_id) is None, 10, "B unplaced in A's file")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        until(lambda: placements(self.home_b).get(self.a_id) is None, 30, "A unplaced in B's file")
        until(lambda: self.item(B_NAME, role="list item")["y"] >= editor["y"] + editor["height"] - TRAY - 1, 30,
              "B's chip back in the tray")
        start = self.on_b.pointer()
        for _ in range(20):
            self.on_a.call("move", x=A_SIZE[0] - 1, y=500)
            self.on_a.call("move_by", dx=10, dy=0)
            time.sleep(0.05)
        self.assertEqual(self.on_b.pointer(), start)
        self.assertEqual(self.on_a.call("grab")["grab"], {"pointer": "success", "keyboard": "success"})
        self.stop_both()


if __name__ == "__main__":
    unittest.main()
