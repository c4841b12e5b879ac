"""Runs application processes (the model test host or the mavrole program itself) in the
network namespaces of tests/netns_rig.sh, each with a private home, XDG folders and a
preferences file seeded like an administrator would write it.

By default an application runs offscreen without a display or session bus. A test that
needs a desktop gives the process a desk of its own before starting it:

    desk = self.desk(1, "1920x1080", dbus=True)   # Xvfb (and a D-Bus session) in namespace 1
    app = self.app(1, home, program=APP, desk=desk)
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

The Xvfb is started with -displayfd, -noreset, -nolisten tcp and -nolisten unix: it listens only on
an abstract socket, which belongs to its network namespace, so its display number (often
":0") counts only there and clients must run in that namespace (desk.run, desk.popen,
desk.probe, the app). The bus is a dbus-daemon --session on a socket in the desk's own
directory. Desks, probes and everything run on them stop when the test ends.

`desk(..., accessibility=True)` (with dbus=True) also starts the accessibility bus on the
session bus, has Qt programs on the desk export their widgets to it, and keeps a reader of
it (atspi_driver.py): `desk.accessible_items()` lists what an application shows,
`desk.press(item)` presses a button as a screen reader would, `desk.act(item, "Toggle")`
does any action an object offers and `desk.set_text(item, text)` types into a text field.

`desk(..., framebuffer=True)` also keeps the screen in a file (Xvfb -fbdir, with -retro so
that a cursor is drawn at all) that `desk.colours_around(x, y, r)` reads: over a probe's
black window, any colour but black there is the cursor.
"""
import itertools
import json
import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "e2e"))
from harness import Rig, RigTest, Host, can_run  # noqa: E402,F401

MODEL_HOST = os.environ.get("MAVROLE_MODEL_HOST", "")
APP = os.environ.get("MAVROLE_APP", "")
X_PROBE = os.environ.get("MAVROLE_X_PROBE", "")
ATSPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# pyatspi comes with Debian's own Python, whichever python runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
ATSPI_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_driver.py")


# The Debian package behind each tool a test needs; scripts/setup installs every one, so in
# CI a missing tool fails the test (tests/support/run_unittest.py) and names its package.
PACKAGE_OF = {"Xvfb": "xvfb", "xclip": "xclip", "dbus-daemon": "dbus", "dbus-run-session": "dbus",
              "nsenter": "util-linux", "unshare": "util-linux", "cmake": "cmake", "ip": "iproute2",
              "tc": "iproute2", "nft": "nftables", "fusermount3": "fuse3", "/dev/fuse": "fuse3",
              "desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream"}


def needs(*tools):
    """Why a test cannot run without these tools, naming the package of each."""
    return "needs " + ", ".join(f"{t} (package {PACKAGE_OF.get(t, t)})" for t in tools)


def until(check, timeout, what, every=0.05):
    """The first true value of check(), asked every `every` seconds for up to `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(every)


def can_use_accessibility():
    """Whether the accessibility bus and Debian's pyatspi are installed."""
    if not os.path.exists(ATSPI_BUS_LAUNCHER) or not os.path.exists(SYSTEM_PYTHON):
        return False
    return subprocess.run([SYSTEM_PYTHON, "-c", "import pyatspi"], capture_output=True).returncode == 0


def running_from(prefix):
    """The processes whose program lies in the folder `prefix`, as (pid, program)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if exe.startswith(prefix + "/"):
            found.append((pid, exe))
    return found


def ini_text(value):
    """A value as QSettings writes a string in an INI file: quoted, with \\ and " escaped."""
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Home:
    """A private home with XDG folders; the preferences file is seeded from keys to JSON values."""

    def __init__(self, name, seed=None):
        self.dir = tempfile.mkdtemp(prefix=f"mavrole-app-{name}-")
        self.config = os.path.join(self.dir, "config")
        self.data = os.path.join(self.dir, "data")
        self.runtime = os.path.join(self.dir, "runtime")
        for d in (self.config, self.data, self.runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.conf_path = os.path.join(self.config, "mavrole", "mavrole.conf")
        if seed:
            os.makedirs(os.path.dirname(self.conf_path), exist_ok=True)
            with open(self.conf_path, "w") as f:
                f.write("[General]\n")
                for key, value in seed.items():
                    text = value if isinstance(value, str) else json.dumps(value)
                    f.write(f"{key}={ini_text(text)}\n")

    def env(self):
        return {"HOME": self.dir, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_RUNTIME_DIR": self.runtime, "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
                "QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8", "DISPLAY": ""}

    def stored_when(self, ready, timeout=10):
        """The stored keys once `ready(keys)` holds (or as they are at the timeout): the
        program writes its preferences shortly after a change, on a thread of its own."""
        deadline = time.monotonic() + timeout
        while True:
            values = self.stored()
            if ready(values) or time.monotonic() > deadline:
                return values
            time.sleep(0.05)

    def stored(self):
        """The [General] keys of the preferences file as QSettings would read them (strings only)."""
        values = {}
        try:
            with open(self.conf_path) as f:
                for line in f:
                    line = line.rstrip("\n")
                    if "=" not in line or line.startswith("["):
                        continue
                    key, raw = line.split("=", 1)
                    if raw.startswith('"') and raw.endswith('"'):
                        raw = raw[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                    values[key] = raw
        except FileNotFoundError:
            pass
        return values

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def _read_line(fd, timeout, what):
    """One line written to a pipe by a starting daemon (-displayfd, --print-address)."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{what} did not start within {timeout} s")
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

    def __init__(self, rig, index, size="1920x1080", dbus=False, framebuffer=False, accessibility=False):
        self.rig, self.index, self.size = rig, index, size
        self.accessibility = accessibility
        self.namespace = rig.namespace(index)
        self.dir = tempfile.mkdtemp(prefix=f"mavrole-desk{index}-")
        self.display = None
        self.dbus_address = None
        self.framebuffer = None
        self._procs = []
        self._tools = []
        self._atspi = None
        try:
            self._start_x(framebuffer)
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
            proc = subprocess.Popen(["ip", "netns", "exec", self.namespace, *args], pass_fds=(fd,),
                                    env=dict(os.environ, **(env or {})),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        finally:
            log.close()
        self._procs.append(proc)
        return proc

    def _start_x(self, framebuffer):
        extra = []
        if framebuffer:
            # -retro: without it the server draws no cursor at all.
            extra = ["-fbdir", self.dir, "-retro"]
            self.framebuffer = os.path.join(self.dir, "Xvfb_screen0")
        r, w = os.pipe()
        try:
            # -noreset: a short client (xwininfo, a probe) that leaves before the application has
            # connected would otherwise reset the server under the application's first connect.
            self._spawn(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", f"{self.size}x24",
                         "-nolisten", "tcp", "-nolisten", "unix", *extra], w)
            os.close(w)
            w = -1
            self.display = ":" + _read_line(r, 15, "Xvfb")
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def _runtime(self):
        """The desk's own runtime folder. The accessibility bus launcher names its socket
        after the display, and display numbers repeat between namespaces; without a runtime
        folder it would even use ~/.cache/at-spi/bus, shared by every desk of the machine."""
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        return runtime

    def _start_dbus(self):
        r, w = os.pipe()
        try:
            # A launcher the bus starts on demand gets the desk's runtime folder too.
            self._spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                         "--address=unix:path=" + os.path.join(self.dir, "bus"), f"--print-address={w}"], w,
                        env={"XDG_RUNTIME_DIR": self._runtime()})
            os.close(w)
            w = -1
            self.dbus_address = _read_line(r, 15, "dbus-daemon")
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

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
        deadline = time.monotonic() + 15
        while True:
            r = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                         text=True)
            if r.returncode == 0 and "boolean true" in r.stdout:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"no accessibility bus: {r.stderr}")
            time.sleep(0.2)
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
        for None), as dicts with path, role, name, description, showing, focused, checked, actions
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
        return ["ip", "netns", "exec", self.namespace, *args]

    def _client_env(self, env):
        """The desk's environment; a caller's `env` is laid over it."""
        out = dict(os.environ, **self.env())
        out.update(env or {})
        return out

    def run(self, args, timeout=30, env=None, **kwargs):
        """Runs a small client (xclip, …) in the namespace on this desk until it exits."""
        kwargs.setdefault("capture_output", True)
        return subprocess.run(self.command(args), env=self._client_env(env), timeout=timeout, **kwargs)

    def popen(self, args, env=None, **kwargs):
        """Starts a client in the namespace on this desk; the caller stops it."""
        return subprocess.Popen(self.command(args), env=self._client_env(env), **kwargs)

    def tool(self, args, name, env=None):
        """A DeskTool running `args` on this desk, stopped with the desk."""
        t = DeskTool(self, args, name, env)
        self._tools.append(t)
        return t

    def probe(self):
        """A mavrole-x-probe on this desk, stopped with the desk."""
        p = Probe(self)
        self._tools.append(p)
        return p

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


_tool_numbers = itertools.count()


class DeskTool:
    """A helper program on a desk that speaks JSON lines: it says {"ready": true} first,
    then answers each command in order; lines with "event" are collected apart. What it
    writes to standard error goes to a log in the desk's folder, quoted when it fails."""

    def __init__(self, desk, args, name, env=None):
        self.name = name
        self.err_path = os.path.join(desk.dir, f"{name}-{next(_tool_numbers)}.log")
        with open(self.err_path, "wb") as err:
            self.proc = desk.popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                   text=True, bufsize=1)
        self.answers = queue.Queue()
        self.events = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        try:
            ready = self._answer(15)
            if not ready.get("ready"):
                raise AssertionError(f"{name} did not start: {ready}")
        except AssertionError:
            self.stop()
            raise

    def errors(self):
        """The end of what the tool wrote to standard error."""
        try:
            with open(self.err_path, errors="replace") as f:
                return f.read()[-800:]
        except OSError:
            return ""

    def _read(self):
        for line in self.proc.stdout:
            try:
                obj = json.loads(line)
            except ValueError:
                continue
            (self.events if "event" in obj else self.answers).put(obj)
        self.answers.put({"error": f"{self.name} exited: {self.errors()}"})

    def _answer(self, timeout):
        try:
            return self.answers.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"{self.name} gave no answer within {timeout} s") from None

    def send(self, cmd, **args):
        """Sends one command that has no answer."""
        self.proc.stdin.write(json.dumps(dict(cmd=cmd, **args)) + "\n")
        self.proc.stdin.flush()

    def call(self, cmd, timeout=15, **args):
        """Sends one command; answers its reply (an error reply raises)."""
        self.send(cmd, **args)
        reply = self._answer(timeout)
        if "error" in reply:
            raise AssertionError(f"{self.name} {cmd}: {reply['error']}")
        return reply

    def wait_event(self, predicate, timeout=10, what="event"):
        """The first reported event that satisfies the predicate; earlier ones are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {what} within {timeout} s")
            try:
                e = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if predicate(e):
                return e

    def drain(self):
        """The events reported so far."""
        out = []
        while True:
            try:
                out.append(self.events.get_nowait())
            except queue.Empty:
                return out

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self.reader.join(timeout=5)
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except (OSError, ValueError):
                pass


class Probe(DeskTool):
    """mavrole-x-probe on a desk: commands answered in order, window events collected."""

    def __init__(self, desk):
        if not X_PROBE:
            raise AssertionError("needs MAVROLE_X_PROBE")
        super().__init__(desk, [X_PROBE], "mavrole-x-probe")

    def pointer(self):
        p = self.call("pointer")["pointer"]
        return p["x"], p["y"]


class AppProcess:
    """One application process in a rig host; reads its JSON lines (model host) or its log."""

    def __init__(self, rig, index, home, program=None, leak_check=True, desk=None, asan_options=""):
        self.rig, self.index, self.home, self.desk = rig, index, home, desk
        self.leak_check = leak_check
        self.asan_options = asan_options
        self.program = program or MODEL_HOST
        self.lines = queue.Queue()
        self.seen = []
        self.questions = []
        self.state = None
        self.log = []
        self.start()

    def start(self):
        env = dict(os.environ, **self.home.env())
        # The machine's own system bus is never reached: a desk's bus stands in for it.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/mavrole-test-system-bus"
        if self.desk:
            env.update(self.desk.env())
        env["ASAN_OPTIONS"] = "detect_leaks=%d" % int(self.leak_check) + (
            ":" + self.asan_options if self.asan_options else "")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(["ip", "netns", "exec", self.rig.namespace(self.index), self.program],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1, env=env)
        self.reader = threading.Thread(target=self._read, args=(self.proc.stdout, True), daemon=True)
        self.reader.start()
        self.err_reader = threading.Thread(target=self._read, args=(self.proc.stderr, False), daemon=True)
        self.err_reader.start()

    def _read(self, stream, structured):
        for line in stream:
            line = line.rstrip("\n")
            if not structured:
                self.log.append(line)
                continue
            try:
                obj = json.loads(line)
            except ValueError:
                self.log.append(line)
                continue
            self.lines.put(obj)

    def _next(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        try:
            item = self.lines.get(timeout=left)
        except queue.Empty:
            return None
        if "state" in item:
            self.state = item["state"]
        if "question" in item:
            self.questions.append(item["question"])
        return item

    def wait_state(self, predicate, timeout=30, what="state"):
        deadline = time.monotonic() + timeout
        if self.state is not None and predicate(self.state):
            return self.state
        while True:
            item = self._next(deadline)
            if item is None:
                raise AssertionError(f"no {what} within {timeout} s; last state {self.state}; log {self.log[-8:]}")
            if "state" in item and predicate(item["state"]):
                return item["state"]
            if "event" in item:
                self.seen.append(item)

    def wait_event(self, name, timeout=30, **members):
        deadline = time.monotonic() + timeout
        for item in self.seen:
            if item.get("event") == name and all(item.get(k) == v for k, v in members.items()):
                self.seen.remove(item)
                return item
        while True:
            item = self._next(deadline)
            if item is None:
                raise AssertionError(f"no event {name} {members} within {timeout} s; log {self.log[-8:]}")
            if item.get("event") == name and all(item.get(k) == v for k, v in members.items()):
                return item
            if "event" in item:
                self.seen.append(item)

    def wait_question(self, ident, timeout=30):
        """The question {"id", "title", "message", "accept"} the model host printed when it
        put the question with that identifier in front of the user."""
        deadline = time.monotonic() + timeout
        while True:
            for q in self.questions:
                if q["id"] == ident:
                    return q
            item = self._next(deadline)
            if item is None:
                raise AssertionError(f"no question {ident} within {timeout} s; log {self.log[-8:]}")
            if "event" in item:
                self.seen.append(item)

    def command(self, **cmd):
        self.proc.stdin.write(json.dumps(cmd) + "\n")
        self.proc.stdin.flush()

    def terminate(self, sig=signal.SIGTERM, timeout=10):
        """Sends the signal; answers the exit status and the seconds until exit."""
        sent = time.monotonic()
        self.proc.send_signal(sig)
        rc = self.proc.wait(timeout=timeout)
        took = time.monotonic() - sent
        self.reader.join(timeout=5)
        self.err_reader.join(timeout=5)
        return rc, took

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.terminate(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass

    def sanitizer_reports(self):
        return [line for line in self.log if "AddressSanitizer" in line or "runtime error:" in line
                or "LeakSanitizer" in line]


class AppRigTest(RigTest):
    def setUp(self):
        if not MODEL_HOST or not APP:
            self.skipTest("needs MAVROLE_MODEL_HOST and MAVROLE_APP")
        super().setUp()

    def home(self, name, seed=None):
        h = Home(name, seed)
        self.addCleanup(h.remove)
        return h

    def desk(self, index, size="1920x1080", dbus=False, framebuffer=False, accessibility=False):
        """An Xvfb (and a session bus, an accessibility bus) in host `index`'s namespace,
        stopped after the test; make it before the app that runs on it."""
        d = Desk(self.rig, index, size, dbus, framebuffer, accessibility)
        self.addCleanup(d.stop)
        return d

    def app(self, index, home, program=None, leak_check=True, desk=None, asan_options=""):
        """`asan_options`: more of the sanitizer's options, joined to the leak check's."""
        p = AppProcess(self.rig, index, home, program, leak_check, desk, asan_options)
        self.addCleanup(p.stop)
        return p
