"""A desk: an X server of its own (Xvfb) and on request a private D-Bus session bus and an
accessibility bus, in the network namespace of one rig host, for the programs a test
starts there and the X clients it runs:

    desk = Desk(rig, 1, "1920x1080", dbus=True)   # Xvfb (and a D-Bus session) in namespace 1
    desk.display                # ":N", the Xvfb's display
    desk.dbus_address           # the private session bus (None without dbus=True)
    desk.env()                  # DISPLAY, QT_QPA_PLATFORM=xcb, DBUS_SESSION_BUS_ADDRESS (and the
                                # same bus as DBUS_SYSTEM_BUS_ADDRESS: never the machine's own)
    desk.run(["xclip", "-o"])   # a small X client in the namespace, on this desk: CompletedProcess
    desk.popen([...])           # the same, left running (the caller stops it)
    probe = desk.probe()        # mavrole-x-probe on this desk (see app/tests/x_probe.cpp)
    probe.call("move", x=10, y=20); probe.call("pointer")["pointer"]
    probe.call("window"); probe.wait_event(lambda e: e["event"] == "key_press")
    desk.tool([...], "name")    # any helper of ours speaking JSON lines, as a DeskTool
    desk.end_x_server()         # the X server dies under the programs on it

The Xvfb is started with -displayfd, -noreset, -nolisten tcp and -nolisten unix: it listens only on
an abstract socket, which belongs to its network namespace, so its display number (often
":0") counts only there and clients must run in that namespace (desk.run, desk.popen,
desk.probe, the app). The bus is a dbus-daemon --session on a socket in the desk's own
directory. Desks, probes and everything run on them stop when the test ends.

`Desk(..., accessibility=True)` (with dbus=True) also starts the accessibility bus on the
session bus, has Qt programs on the desk export their widgets to it, and keeps a reader of
it (atspi_driver.py): `desk.accessible_items()` lists what an application shows,
`desk.press(item)` presses a button as a screen reader would, `desk.act(item, "Toggle")`
does any action an object offers and `desk.set_text(item, text)` types into a text field.

`Desk(..., framebuffer=True)` also keeps the screen in a file (Xvfb -fbdir, with -retro so
that a cursor is drawn at all) that `desk.colours_around(x, y, r)` reads: over a probe's
black window, any colour but black there is the cursor.

`Desk(..., keyboard=True)` gives the desk a keyboard of its own, as a person's: its X server
is a nested Xephyr (package xserver-xephyr) over the whole of an outer Xvfb, and
`desk.keyboard()` is a probe on the outer server whose keys (`key`, by keysym or keycode)
reach the desk from Xephyr's keyboard device. XTest on the desk itself (`desk.probe()`)
types through the XTEST keyboard, the device the programs there post through; where it
matters which device a key comes from, type through the desk's keyboard. The outer server
repeats nothing: a key held there repeats as the desk's own server repeats it.
`desk.keymap(layout, option)` sets the keyboard layout as a person does (setxkbmap).
"""
import os
import select
import shutil
import subprocess
import tempfile
import time

from .jsonlines import JsonLinesProcess
from .rig import in_namespace
from .timing import load_factor, until

X_PROBE = os.environ.get("MAVROLE_X_PROBE", "")
ATSPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# pyatspi comes with Debian's own Python, whichever python runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
ATSPI_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_driver.py")


def can_use_accessibility():
    """Whether the accessibility bus and Debian's pyatspi are installed."""
    if not os.path.exists(ATSPI_BUS_LAUNCHER) or not os.path.exists(SYSTEM_PYTHON):
        return False
    return subprocess.run([SYSTEM_PYTHON, "-c", "import pyatspi"], capture_output=True).returncode == 0


def _read_line(fd, timeout, what):
    """One line written to a pipe by a starting daemon (-displayfd, --print-address)."""
    timeout *= load_factor()
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{what} did not start within {timeout:.1f} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(f"{what} exited while starting")
        data += chunk
    return data.decode().strip()


def _stop(proc, timeout=10):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Desk:
    """An X server of its own, and on request a private D-Bus session bus, in the namespace
    of one rig host; for the application started there and the X clients of the test."""

    def __init__(self, rig, index, size="1920x1080", dbus=False, framebuffer=False, accessibility=False,
                 keyboard=False):
        self.rig, self.index, self.size = rig, index, size
        self.accessibility = accessibility
        self.namespace = rig.namespace(index)
        self.dir = tempfile.mkdtemp(prefix=f"mavrole-desk{index}-")
        self.display = None
        self.outer_display = None  # keyboard=True: the Xvfb the desk's Xephyr shows on
        self.dbus_address = None
        self.framebuffer = None
        self._procs = []
        self._tools = []
        self._atspi = None
        try:
            self._start_x(framebuffer)
            if keyboard:
                self._nest()
            if dbus:
                self._start_dbus()
            if accessibility:
                self._start_accessibility()
        except BaseException:
            self.stop()
            raise

    def _spawn(self, args, fd, env=None):
        # `ip netns exec` execs the program, so the pid is the daemon's own.
        log = open(os.path.join(self.dir, os.path.basename(args[0]) + ".log"), "wb")
        try:
            proc = subprocess.Popen(self.command(args), pass_fds=(fd,), env=dict(os.environ, **(env or {})),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        finally:
            log.close()
        self._procs.append(proc)
        return proc

    def _spawn_telling(self, args, env=None):
        """Starts a daemon (`args(fd)`) that writes one line to the descriptor it is given once
        it is ready (its display, its address), and answers that line."""
        r, w = os.pipe()
        try:
            command = args(w)
            self._spawn(command, w, env)
            os.close(w)
            w = -1
            return _read_line(r, 15, command[0])
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def _start_x(self, framebuffer):
        extra = []
        if framebuffer:
            # -retro: without it the server draws no cursor at all.
            extra = ["-fbdir", self.dir, "-retro"]
            self.framebuffer = os.path.join(self.dir, "Xvfb_screen0")
        # -noreset: a short client (xwininfo, a probe) that leaves before the application has
        # connected would otherwise reset the server under the application's first connect.
        self.display = ":" + self._spawn_telling(
            lambda fd: ["Xvfb", "-displayfd", str(fd), "-noreset", "-screen", "0", f"{self.size}x24",
                        "-nolisten", "tcp", "-nolisten", "unix", *extra])

    def _nest(self):
        """The desk's display becomes a Xephyr over the whole of the Xvfb just started."""
        if not shutil.which("Xephyr"):
            raise AssertionError("a desk with a keyboard of its own needs Xephyr (xserver-xephyr)")
        self.outer_display = self.display
        # -no-host-grab: Control+Shift in its window would otherwise grab the outer server.
        self.display = ":" + self._spawn_telling(
            lambda fd: ["Xephyr", "-displayfd", str(fd), "-noreset", "-no-host-grab", "-screen", self.size,
                        "-nolisten", "tcp", "-nolisten", "unix"], env={"DISPLAY": self.outer_display})
        # Keys held on the outer server reach Xephyr as they are: the desk's server repeats them.
        self.keep(Probe(self, self.outer_display)).call("auto_repeat", on=False)

    def keyboard(self):
        """A probe on the outer server of a desk with a keyboard of its own (keyboard=True):
        its keys come to the desk from a keyboard device, not XTest. Stopped with the desk."""
        if not self.outer_display:
            raise AssertionError("the desk has no keyboard of its own (keyboard=True)")
        return self.keep(Probe(self, self.outer_display))

    def keymap(self, layout="us", option=""):
        """The keyboard layout and option as a person sets them (setxkbmap, x11-xkb-utils). A
        desk with a keyboard of its own gets them on its outer server too: Xephyr presses and
        releases the desk's modifier keys to match the modifiers the outer server reports."""
        for display in filter(None, (self.display, self.outer_display)):
            r = self.run(["setxkbmap", "-display", display, "-layout", layout, "-option", "", "-option", option],
                         text=True)
            if r.returncode != 0:
                raise AssertionError(f"setxkbmap {layout} {option}: {r.stderr}")

    def _runtime(self):
        """The desk's own runtime folder. The accessibility bus launcher names its socket
        after the display, and display numbers repeat between namespaces; without a runtime
        folder it would even use ~/.cache/at-spi/bus, shared by every desk of the machine."""
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        return runtime

    def _start_dbus(self):
        # A launcher the bus starts on demand gets the desk's runtime folder too.
        self.dbus_address = self._spawn_telling(
            lambda fd: ["dbus-daemon", "--session", "--nofork", "--nosyslog",
                        "--address=unix:path=" + os.path.join(self.dir, "bus"), f"--print-address={fd}"],
            env={"XDG_RUNTIME_DIR": self._runtime()})

    def _start_accessibility(self):
        if not self.dbus_address:
            raise AssertionError("an accessibility bus needs the desk's session bus (dbus=True)")
        env = {"XDG_RUNTIME_DIR": self._runtime()}
        with open(os.path.join(self.dir, "at-spi-bus-launcher.log"), "wb") as log:
            self._procs.append(self.popen([ATSPI_BUS_LAUNCHER, "--launch-immediately"], env=env,
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        # The launcher owns org.a11y.Bus on the session bus once its own bus is up. Asked by
        # NameHasOwner, not by calling the name: a call before then would have the session bus
        # start a second launcher of its own.
        def owned():
            r = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                         text=True)
            return r.returncode == 0 and "boolean true" in r.stdout
        until(owned, 15, "accessibility bus", every=0.2)
        self._atspi = self.tool([SYSTEM_PYTHON, ATSPI_DRIVER], "atspi-driver", env=env)

    def env(self):
        """What a program run on this desk needs in its environment."""
        e = {"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb"}
        if self.dbus_address:
            e["DBUS_SESSION_BUS_ADDRESS"] = self.dbus_address
            # Stand-ins for system services (logind) register there too.
            e["DBUS_SYSTEM_BUS_ADDRESS"] = self.dbus_address
        if self.accessibility:
            e.update(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        return e

    def accessible_items(self, application="mavrole", timeout=30):
        """Every accessible object of the named application on this desk (of every one
        for None), as dicts with path, role, name, description, showing, focused, active, checked, actions
        and, where it has them, the extents x, y, width, height on screen."""
        return self._atspi.call("dump", timeout=timeout, application=application)["nodes"]

    def press(self, item, timeout=30):
        """Presses the accessible object's first action, as a screen reader would."""
        self._atspi.call("press", timeout=timeout, path=item["path"])

    def act(self, item, action, timeout=30):
        """Does the accessible object's action of that name ("Toggle", "SetFocus", …)."""
        self._atspi.call("act", timeout=timeout, path=item["path"], action=action)

    def set_text(self, item, text, timeout=30):
        """Replaces an editable text's content, as a screen reader's text entry does."""
        self._atspi.call("set_text", timeout=timeout, path=item["path"], text=text)

    def command(self, args):
        """The command line that runs `args` in the desk's namespace."""
        return in_namespace(self.namespace, args)

    def client_env(self, env=None):
        """The environment of a program on this desk; a caller's `env` is laid over it."""
        out = dict(os.environ, **self.env())
        out.update(env or {})
        return out

    def run(self, args, timeout=30, env=None, **kwargs):
        """Runs a small client (xclip, …) in the namespace on this desk until it exits."""
        kwargs.setdefault("capture_output", True)
        return subprocess.run(self.command(args), env=self.client_env(env), timeout=timeout, **kwargs)

    def popen(self, args, env=None, **kwargs):
        """Starts a client in the namespace on this desk; the caller stops it."""
        return subprocess.Popen(self.command(args), env=self.client_env(env), **kwargs)

    def tool(self, args, name, env=None):
        """A DeskTool running `args` on this desk, stopped with the desk."""
        return self.keep(DeskTool(self, args, name, env))

    def probe(self):
        """A mavrole-x-probe on this desk, stopped with the desk."""
        return self.keep(Probe(self))

    def keep(self, tool):
        """Stops the tool with the desk; answers it."""
        self._tools.append(tool)
        return tool

    def end_x_server(self):
        """Ends the X server under the programs on it, as a logout or a crash does (the
        desk's bus, if any, stays)."""
        x = self._procs[0]
        x.kill()
        x.wait()

    def colours_around(self, x, y, r):
        """The distinct pixel values of the square of side 2r around (x, y) as the screen
        shows it now, cursor included (needs framebuffer=True)."""
        with open(self.framebuffer, "rb") as f:
            data = f.read()
        field = lambda i: int.from_bytes(data[4 * i:4 * i + 4], "big")  # noqa: E731
        start = field(0) + field(19) * 12
        bpp, bpl, width, height = field(11) // 8, field(12), field(4), field(5)
        seen = set()
        for row in range(max(0, y - r), min(height, y + r)):
            for col in range(max(0, x - r), min(width, x + r)):
                at = start + row * bpl + col * bpp
                seen.add(data[at:at + bpp])
        return {int.from_bytes(v, "little") for v in seen}

    def stop(self):
        for t in self._tools:
            t.stop()
        for proc in reversed(self._procs):
            _stop(proc)
        self._procs = []
        shutil.rmtree(self.dir, ignore_errors=True)


class DeskTool(JsonLinesProcess):
    """A helper program on a desk that speaks JSON lines: it says {"ready": true} first,
    then answers each command in order; lines with "event" are its items (waited for with
    `wait_event`). An answer with "error" fails the call."""

    def __init__(self, desk, args, name, env=None):
        super().__init__(desk.command(args), name, env=desk.client_env(env))
        try:
            ready = self.answer(15)
            if not ready.get("ready"):
                raise AssertionError(f"{name} did not start: {ready}")
        except AssertionError:
            self.stop()
            raise

    def is_answer(self, obj):
        return "event" not in obj

    def errors(self):
        """The end of what the tool wrote to standard error."""
        return "\n".join(self.log)[-800:]

    def send(self, cmd, **args):
        """Sends one command that has no answer."""
        super().send(dict(cmd=cmd, **args))

    def call(self, cmd, timeout=15, **args):
        """Sends one command; answers its reply (an error reply raises)."""
        self.send(cmd, **args)
        reply = self.answer(timeout)
        if "error" in reply:
            raise AssertionError(f"{self.name} {cmd}: {reply['error']}")
        return reply

    def wait_event(self, predicate, timeout=10, what="event"):
        """The first reported event not taken yet that satisfies the predicate."""
        return self.wait(predicate, timeout, what)

    def stop(self, timeout=5):
        super().stop(timeout)


class Probe(DeskTool):
    """mavrole-x-probe on a desk (or on another display of its namespace): commands answered
    in order, window events collected."""

    def __init__(self, desk, display=None):
        if not X_PROBE:
            raise AssertionError("needs MAVROLE_X_PROBE")
        super().__init__(desk, [X_PROBE], "mavrole-x-probe", env={"DISPLAY": display} if display else None)

    def pointer(self):
        p = self.call("pointer")["pointer"]
        return p["x"], p["y"]
