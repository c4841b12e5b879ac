"""The window managers people use every day on X11, as Debian 12 installs them, each started
on a desk (mavrole_test.desk) as a desktop session would, with its default settings:

    wm = WindowManager(desk, "mutter")   # started; returns once it manages the desk's screen
    wm.stop()                            # ended by its process group

Each runs with a home of its own (its settings, caches and state go there, never to the
machine's home) and outside the desk's accessibility bus, so that an AT-SPI reading of the
desk lists the test's programs only. What each needs to run on a bare Xvfb:
- xfwm4 and kwin_x11 without their compositor, and kwin_x11 on Qt's X11 platform;
- mutter as an X11 window manager (--x11), metacity, marco and mutter with GSettings in
  memory (no dconf service on the desk's bus), and no session manager for any of them;
- i3 with a configuration file written here (without one it runs its first-start wizard);
  awesome, fluxbox, icewm and openbox with the configuration their package installs.
"""
import os
import shutil
import signal
import subprocess
import tempfile

from .timing import until
from .tools import needs

# Name, the program, its Debian package, and what it is started with besides the program
# (i3's configuration file is written here).
WINDOW_MANAGERS = {
    "openbox": ("openbox", "openbox", []),
    "xfwm4": ("xfwm4", "xfwm4", ["--compositor=off", "--sm-client-disable"]),
    "i3": ("i3", "i3-wm", []),
    "kwin": ("kwin_x11", "kwin-x11", ["--replace"]),
    "metacity": ("metacity", "metacity", ["--sm-disable", "--no-composite"]),
    "marco": ("marco", "marco", ["--sm-disable", "--no-composite"]),
    "mutter": ("mutter", "mutter", ["--x11", "--sm-disable"]),
    "fluxbox": ("fluxbox", "fluxbox", []),
    "icewm": ("icewm", "icewm", []),
    "awesome": ("awesome", "awesome", []),
}

# i3's defaults, less what needs more than the window manager (a bar, a terminal chooser).
I3_CONFIG = """# i3 config file (v4)
font pango:monospace 8
floating_modifier Mod1
bindsym Mod1+Return exec i3-sensible-terminal
"""


class WindowManager:
    def __init__(self, desk, name, timeout=30, config=None):
        """`config`: settings files to write first, by their path under its ~/.config."""
        self.desk, self.name = desk, name
        program, _, flags = WINDOW_MANAGERS[name]
        self.home = tempfile.mkdtemp(prefix=f"mavrole-wm-{name}-")
        for file, text in (config or {}).items():
            os.makedirs(os.path.dirname(os.path.join(self.home, ".config", file)), exist_ok=True)
            self._write(os.path.join(".config", file), text)
        env = {"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
               "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
               # Outside the accessibility bus: GTK's bridge and Qt's.
               "NO_AT_BRIDGE": "1", "QT_ACCESSIBILITY": "0", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "0",
               "GSETTINGS_BACKEND": "memory"}
        args = [program, *flags]
        if name == "i3":
            args += ["-c", self._write("i3.config", I3_CONFIG)]
        if name == "kwin":
            env.update(QT_QPA_PLATFORM="xcb", KWIN_COMPOSE="N")
        self.log_path = os.path.join(self.home, "log")
        with open(self.log_path, "wb") as log:
            self.proc = desk.popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        try:
            until(self.managing, timeout, f"{name} managing the desk")
        except BaseException:
            self.stop()
            raise

    def _write(self, file, text):
        path = os.path.join(self.home, file)
        with open(path, "w") as f:
            f.write(text)
        return path

    def managing(self):
        """Whether the window manager has said so on the root window (EWMH), and still runs."""
        if self.proc.poll() is not None:
            raise AssertionError(f"{self.name} ended ({self.proc.returncode}): {self.log()[-1500:]}")
        r = self.desk.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], text=True)
        return r.returncode == 0 and "window id #" in r.stdout

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            # Its own session: helpers it started (i3's bar, awesome's) end with it.
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def requirement(name):
    """The skip reason for the window manager (its package named) and the tools the tests use
    with it, or None."""
    program, package, _ = WINDOW_MANAGERS[name]
    if not shutil.which(program):
        return f"needs {program} (package {package})"
    if not shutil.which("xprop"):
        return needs("xprop")
    return None
