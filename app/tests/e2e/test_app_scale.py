"""Input geometry is the X screen's pixels whatever the desktop's font DPI or Qt's scale. A
(1280x800 or 3840x2160, its Xft.dpi set with xrdb before the program starts, as MATE's and
Xfce's settings daemons do, or QT_SCALE_FACTOR set) drives B (1440x900 at Xft.dpi 144: a
peer of another scale), B placed right of A by its pixels: the pointer pushed off A's right
edge near A's bottom enters B at the same height, and comes back over B's left edge at A's
right edge, same height. A screen described in Qt's scaled pixels would leave a gap between
the two (nothing crosses) or a B too short for that height."""
import contextlib
import shutil
import tempfile
import unittest
import uuid

from mavrole_test.app import APP, AppProcess, AppRigTest, Home, with_host_name
from mavrole_test.desk import X_PROBE, Desk
from mavrole_test.timing import until
from test_app_input import push_into_b, seed

B_SIZE, B_DPI = (1440, 900), 144
# (A's size, its Xft.dpi, its QT_SCALE_FACTOR); None: not set.
CASES = [
    ((1280, 800), 96, None),
    ((1280, 800), 100, None),
    ((1280, 800), 192, None),
    ((1280, 800), None, "2"),
    ((3840, 2160), 120, None),
    ((3840, 2160), None, "1.5"),
]
# Where A's pointer crosses: below 900 * 96 / 144, the height B would have in scaled pixels,
# and clear of the corner guard at A's bottom corner.
HEIGHT = 700


class ScaledDesks(AppRigTest):
    def setUp(self):
        super().setUp()
        if not X_PROBE:
            self.skipTest("needs MAVROLE_X_PROBE")
        if not shutil.which("xrdb"):
            self.skipTest("needs xrdb (x11-xserver-utils)")
        self.programs = tempfile.mkdtemp(prefix="mavrole-scale-")
        self.addCleanup(shutil.rmtree, self.programs, True)

    def desk(self, stack, index, size, dpi):
        d = Desk(self.rig, index, "%dx%d" % size, dbus=True)
        stack.callback(d.stop)
        if dpi:
            r = d.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
        return d

    def app(self, stack, index, name, home, desk):
        p = AppProcess(self.rig, index, home, with_host_name(self.programs, APP, name), leak_check=False, desk=desk)
        stack.callback(p.stop)
        return p

    def home(self, stack, name, values, scale):
        h = Home(name, values)
        stack.callback(h.remove)
        if scale:
            h.extra_env["QT_SCALE_FACTOR"] = scale
        return h

    def test_crossing_in_x_pixels_at_any_dpi_or_scale(self):
        for size, dpi, scale in CASES:
            with self.subTest(size=size, dpi=dpi, scale=scale), contextlib.ExitStack() as stack:
                self.cross(stack, size, dpi, scale)

    def cross(self, stack, size, dpi, scale):
        a_id, b_id = str(uuid.uuid4()), str(uuid.uuid4())
        desk_a = self.desk(stack, 1, size, dpi)
        desk_b = self.desk(stack, 2, B_SIZE, B_DPI)
        home_a = self.home(stack, "alpha", seed(a_id, b_id, "beta", self.rig.address(2), {"x": size[0], "y": 0}),
                           scale)
        home_b = self.home(stack, "beta", seed(b_id, a_id, "alpha", self.rig.address(1), {"x": -size[0], "y": 0}),
                           None)
        a = self.app(stack, 1, "alpha", home_a, desk_a)
        self.app(stack, 2, "beta", home_b, desk_b)
        on_a, on_b = desk_a.probe(), desk_b.probe()
        on_a.call("move", x=size[0] // 2, y=HEIGHT)
        try:
            x, y = push_into_b(on_a, on_b, HEIGHT)
        except AssertionError as e:
            raise AssertionError(f"{e}\nA: {a.log[-15:]}") from None
        self.assertLessEqual(x, 40)
        self.assertEqual(y, HEIGHT)
        # Back over B's left edge: A's pointer at its right edge, same height.
        on_a.call("move_by", dx=-(x + 50), dy=0)
        until(lambda: on_a.call("grab")["grab"] == {"pointer": "success", "keyboard": "success"}, 10,
              "control back on A over B's left edge")
        ax, ay = on_a.pointer()
        self.assertGreaterEqual(ax, size[0] - 60)
        self.assertEqual(ay, HEIGHT)


if __name__ == "__main__":
    unittest.main()
