"""Runs application processes (the model test host or the mavrole program itself) in the
network namespaces of tests/netns_rig.sh, each with a private home, XDG folders and a
preferences file seeded like an administrator would write it."""
import json
import os
import queue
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


class AppProcess:
    """One application process in a rig host; reads its JSON lines (model host) or its log."""

    def __init__(self, rig, index, home, program=None, leak_check=True):
        self.rig, self.index, self.home = rig, index, home
        self.leak_check = leak_check
        self.program = program or MODEL_HOST
        self.lines = queue.Queue()
        self.seen = []
        self.state = None
        self.log = []
        self.start()

    def start(self):
        env = dict(os.environ, **self.home.env())
        env["ASAN_OPTIONS"] = "detect_leaks=%d" % int(self.leak_check)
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

    def app(self, index, home, program=None, leak_check=True):
        p = AppProcess(self.rig, index, home, program, leak_check)
        self.addCleanup(p.stop)
        return p
