"""Super pressed and let go alone while A drives B acts on B alone. A's window manager is
KWin (kwin_x11, as Plasma runs it) with a stand-in for Plasma's shell on A's bus: KWin asks
the shell for its launcher when Meta is pressed and let go alone, a shortcut it reads from
the keys' raw events, which reach it whatever the grabs. At home Super opens A's launcher;
while driving, and as the first key after a pause, Super reaches B and KWin asks for no
launcher (KWin asks in the order it hears the keys: Alt tapped alone at home afterwards,
which asks the shell for its dashboard, is asked for after any launcher). GNOME Shell's
overview key is tested with GNOME Shell itself in test_app_lock_requests."""
import os
import subprocess
import unittest

import test_app_input as pair
from mavrole_test.desk import SYSTEM_PYTHON
from mavrole_test.timing import until
from mavrole_test.tools import needs
from mavrole_test.window_managers import WindowManager, requirement

PLASMA_SHELL_STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plasma_shell_standin.py")
PUT_DOWN = "mavrole.input: nobody touched this computer for a while"
# KWin's own default for Meta, and Alt alone for the dashboard.
KWINRC = """[ModifierOnlyShortcuts]
Alt=org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,toggleDashboard
"""


class UnderKWin(pair.InputPair):
    def home(self, name, seed=None):
        h = super().home(name, seed)
        if name == "alpha":
            h.extra_env["QT_LOGGING_RULES"] = "mavrole.input.debug=true"  # tells when the grabs go down
        return h

    def setUp(self):
        why = requirement("kwin")
        if why:
            self.skipTest(why)
        if subprocess.run([SYSTEM_PYTHON, "-c", "import gi"], capture_output=True).returncode != 0:
            self.skipTest(needs("python3-gi"))
        super().setUp()
        self.shell = self.desk_a.tool([SYSTEM_PYTHON, PLASMA_SHELL_STANDIN], "Plasma shell stand-in")
        self.wm = WindowManager(self.desk_a, "kwin", config={"kwinrc": KWINRC})
        self.addCleanup(self.wm.stop)

    def shell_asked(self, why):
        return self.shell.wait_event(lambda e: e["event"] == "call", timeout=10,
                                     what=f"KWin asking the shell ({why})")["method"]

    def super_tapped_on_b(self, why):
        """Super pressed on A, let go once B has it (a person's tap takes longer than that)."""
        self.key("Super_L")
        until(lambda: "Super_L" in self.held_on_b(), 10, f"Super held on B ({why})")
        self.key("Super_L", False)
        until(lambda: self.held_on_b() == [], 10, f"Super let go on B ({why})")

    def test_super_tapped_while_driving_acts_on_b_alone(self):
        self.on_a.call("repeat", delay=pair.NO_REPEAT)
        self.on_a.call("window")
        self.tap("Super_L")
        self.assertEqual(self.shell_asked("at home, before driving"), "activateLauncherMenu")
        self.on_a.call("move", x=900, y=500)
        self.push_into_b(500)
        self.on_b.call("window")
        for run in range(3):
            self.super_tapped_on_b(f"while driving, run {run + 1}")
        put_down = pair.logged(self.a, PUT_DOWN)
        until(lambda: pair.logged(self.a, PUT_DOWN) > put_down, 10, "A's grabs put down after a pause")
        self.super_tapped_on_b("the first key after a pause")
        bx, _ = self.on_b.pointer()
        self.on_a.call("move_by", dx=-(bx + 50), dy=0)
        until(lambda: not self.a_grabbed(), 5, "control back on A")
        self.tap("Alt_L")
        self.assertEqual(self.shell_asked("Alt at home"), "toggleDashboard",
                         "KWin asked for the launcher for a Super typed on B")
        self.assert_clean_exit(self.a, self.b)


if __name__ == "__main__":
    unittest.main()
