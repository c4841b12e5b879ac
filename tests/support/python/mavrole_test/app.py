"""Application processes (the model test host or the mavrole program itself) in the
network namespaces of a rig, each with a private home, XDG folders and a preferences file
seeded like an administrator would write it.

By default an application runs offscreen without a display or session bus. A test that
needs a desktop gives the process a desk of its own (mavrole_test.desk) before starting it:

    desk = self.desk(1, "1920x1080", dbus=True)   # Xvfb (and a D-Bus session) in namespace 1
    app = self.app(1, home, program=APP, desk=desk)
"""
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import uuid

from .core_host import RigTest, make_identity
from .desk import Desk, can_use_accessibility
from .jsonlines import JsonLinesProcess
from .timing import load_factor

MODEL_HOST = os.environ.get("MAVROLE_MODEL_HOST", "")
APP = os.environ.get("MAVROLE_APP", "")


def _processes(read):
    """(pid, read(pid)) of every process that read() can tell about (the others end meanwhile)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            yield pid, read(pid)
        except OSError:
            continue


def running_from(prefix):
    """The processes whose program lies in the folder `prefix`, as (pid, program)."""
    return [(pid, exe) for pid, exe in _processes(lambda pid: os.readlink(f"/proc/{pid}/exe"))
            if exe.startswith(prefix + "/")]


def _arguments(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().split(b"\0")[:-1]


def ini_text(value):
    """A value as QSettings writes a string in an INI file: quoted, with \\ and " escaped."""
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def with_host_name(directory, program, hostname):
    """A script in `directory` that runs the program with a host name of its own (a
    computer's name is the device's default name); every step execs, so the pid stays the
    program's."""
    path = os.path.join(directory, f"run-{hostname}")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec unshare --uts sh -c 'hostname {hostname} && exec \"$0\"' '{program}'\n")
    os.chmod(path, 0o755)
    return path


# What a log at its default level is not for: a name=number, an event's JSON text,
# coordinates, what the cursor did, and a reason told by its code word ("remote_reset")
# instead of in words.
_DEBUG_DETAIL = re.compile(r'\w=[-\d(]|\{"|\(-?\d+\.\d+, -?\d+\.\d+\)|revealed by|core event'
                           r'|: [a-z]+(?:_[a-z]+)+$')


def debug_detail(log):
    """The program's own lines ("mavrole.<part>: ...") that carry detail for debugging or
    end in blanks: a log at the default level is for people."""
    return [line for line in log if line.startswith("mavrole.")
            and (_DEBUG_DETAIL.search(line) or line != line.rstrip())]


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
        # Where the program keeps its identity (key and certificate).
        self.identity_path = os.path.join(self.data, "mavrole", "identity.pem")
        # More of the program's environment (say, QT_LOGGING_RULES), set before it starts.
        self.extra_env = {}
        if seed:
            self.seed(seed)

    def seed(self, values):
        """Writes the preferences file from keys to JSON values (a string is written as it is)."""
        os.makedirs(os.path.dirname(self.conf_path), exist_ok=True)
        with open(self.conf_path, "w") as f:
            f.write("[General]\n")
            for key, value in values.items():
                text = value if isinstance(value, str) else json.dumps(value)
                f.write(f"{key}={ini_text(text)}\n")

    def env(self):
        return {"HOME": self.dir, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_RUNTIME_DIR": self.runtime, "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
                "QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8", "DISPLAY": "", **self.extra_env}

    def stored_when(self, ready, timeout=10):
        """The stored keys once `ready(keys)` holds (or as they are at the timeout): the
        program writes its preferences shortly after a change, on a thread of its own. The
        timeout stretches with the machine's load."""
        deadline = time.monotonic() + timeout * load_factor()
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


class AppProcess(JsonLinesProcess):
    """One application process in a rig host. The model host writes JSON lines: its state
    ("state", the latest kept in `state`), the questions it puts to the user ("question",
    kept in `questions`) and events ("event"); the program itself writes only its log."""

    def __init__(self, rig, index, home, program=None, leak_check=True, desk=None, asan_options=""):
        self.rig, self.index, self.home, self.desk = rig, index, home, desk
        self.leak_check = leak_check
        self.asan_options = asan_options
        self.program = program or MODEL_HOST
        self.questions = []
        self.state = None
        env = dict(os.environ, **self.home.env())
        # The machine's own system bus is never reached: a desk's bus stands in for it.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/mavrole-test-system-bus"
        if self.desk:
            env.update(self.desk.env())
        env["ASAN_OPTIONS"] = "detect_leaks=%d" % int(self.leak_check) + (
            ":" + self.asan_options if self.asan_options else "")
        self.started_at = time.monotonic()
        super().__init__(rig.command(index, [self.program]), os.path.basename(self.program), env=env)

    def keeps(self, item):
        return "event" in item

    def took(self, item):
        if "state" in item:
            self.state = item["state"]
        if "question" in item:
            self.questions.append(item["question"])

    def wait_state(self, predicate, timeout=30, what="state"):
        """The state once it satisfies the predicate (at once when it does already)."""
        try:
            return self.wait_until(lambda: self.state is not None and predicate(self.state) and self.state,
                                   timeout, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; last state {self.state}") from None

    def wait_event(self, name, timeout=30, **members):
        return self.wait(lambda e: e.get("event") == name and all(e.get(k) == v for k, v in members.items()),
                         timeout, what=f"event {name} {members}")

    def wait_question(self, ident, timeout=30):
        """The question {"id", "title", "message", "accept"} the model host printed when it
        put the question with that identifier in front of the user."""
        return self.wait_until(lambda: next((q for q in self.questions if q["id"] == ident), None), timeout,
                               f"question {ident}")

    def command(self, **cmd):
        self.send(cmd)

    def terminate(self, sig=signal.SIGTERM, timeout=10):
        """Sends the signal; answers the exit status and the seconds until exit."""
        sent = time.monotonic()
        self.proc.send_signal(sig)
        rc = self.proc.wait(timeout=timeout)
        took = time.monotonic() - sent
        self.read_to_end()
        return rc, took

    def terminate_timing_its_own_work(self, sig=signal.SIGTERM, timeout=10):
        """Like `terminate`, and also the seconds until the program had done its own work:
        it lets go of its single-program lock at the end of main. What follows is the
        sanitizer's leak check over what is left of the heap, a cost of this build only,
        which a busy machine stretches well beyond the program's own shutdown."""
        fd = os.open(os.path.join(self.home.runtime, "mavrole", "program.lock"), os.O_RDWR | os.O_CLOEXEC)
        let_go = []
        waiter = threading.Thread(target=lambda: (fcntl.flock(fd, fcntl.LOCK_EX), let_go.append(time.monotonic())),
                                  daemon=True)
        try:
            waiter.start()
            sent = time.monotonic()
            rc, took = self.terminate(sig, timeout)
            waiter.join()
        finally:
            os.close(fd)
        return rc, took, let_go[0] - sent

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.terminate(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.close_streams()

    def input_guards(self):
        """The pids of the input guards this program started (each names its program's pid last)."""
        return [int(pid) for pid, args in _processes(_arguments)
                if args and os.path.basename(args[0]) == b"mavrole-input-guard" and args[-1] == b"%d" % self.proc.pid]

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

    def paired_homes(self):
        """Homes of alpha and beta (hosts 1 and 2) as after they paired and were connected,
        each knowing the other at its address: (home, id) each."""
        desks = []
        for index, name in ((1, "alpha"), (2, "beta")):
            home = self.home(name)
            device_id = str(uuid.uuid4())
            fingerprint = make_identity(self.rig, index, device_id, home.identity_path)
            known = {"id": device_id, "name": name, "address": self.rig.address(index), "port": 42421,
                     "connected": True}
            desks.append((home, device_id, fingerprint, known))
        for (home, device_id, _, _), (_, other_id, other_fp, other) in zip(desks, reversed(desks)):
            home.seed({"mavrole.device-id": device_id, "mavrole.settings": {"diagnostics": False},
                       "mavrole.trusted-peers": [{"peer_id": other_id, "fingerprint": other_fp}],
                       "mavrole.known-peers": [other]})
        return [(home, device_id) for home, device_id, _, _ in desks]

    def desk(self, index, size="1920x1080", dbus=False, framebuffer=False, accessibility=False, keyboard=False):
        """An Xvfb (and a session bus, an accessibility bus, a keyboard of its own) in host
        `index`'s namespace, stopped after the test; make it before the app that runs on it."""
        d = Desk(self.rig, index, size, dbus, framebuffer, accessibility, keyboard)
        self.addCleanup(d.stop)
        return d

    def accessible_desk(self, index, size="1920x1080"):
        """A desk with a session bus and an accessibility bus, whose program the test reads
        and drives through AT-SPI; the test is skipped where AT-SPI cannot be used."""
        if not can_use_accessibility():
            self.skipTest("needs at-spi2-core and python3-pyatspi")
        return self.desk(index, size, dbus=True, accessibility=True)

    def app(self, index, home, program=None, leak_check=True, desk=None, asan_options=""):
        """`asan_options`: more of the sanitizer's options, joined to the leak check's."""
        p = AppProcess(self.rig, index, home, program, leak_check, desk, asan_options)
        self.addCleanup(p.stop)
        return p
