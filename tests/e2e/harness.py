"""Drives development hosts (tools/core-host) in network namespaces joined by veth pairs.

Each test makes its own rig of hosts with tests/netns_rig.sh and removes it afterwards,
also when the test fails. Nothing reaches this machine's real interfaces.
"""
import base64
import hashlib
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
RIG = os.path.join(HERE, "..", "netns_rig.sh")
CORE_HOST = os.environ.get("MAVROLE_CORE_HOST", "")


def load_factor():
    """How oversubscribed the processors this test may use are (1.0 when not at all).

    Every time figure of these tests, a wait's timeout or a bound that is itself the
    behaviour (how soon peers hear each other, how fast a program ends), stretches by this
    factor, capped: an idle machine checks them exactly as written, while on two busy
    processors (CI under load) events that come seconds late do not fail a test.
    """
    cpus = max(1, len(os.sched_getaffinity(0)))
    # The one-minute average lags behind a burst of tests starting together, so the
    # processes runnable or waiting for the disk right now (less this one) count too, as
    # they do in the average.
    load = os.getloadavg()[0]
    try:
        with open("/proc/stat") as f:
            now = dict(line.split()[:2] for line in f if line.startswith("procs_"))
        load = max(load, int(now["procs_running"]) - 1 + int(now["procs_blocked"]))
    except (OSError, ValueError, KeyError):
        pass
    return min(4.0, max(1.0, load / cpus))


def connected_to(peer_id):
    return lambda e: e.get("event") == "connected" and e["peer"]["id"] == peer_id


def peer_up(peer_id):
    return lambda e: e.get("event") == "peer_up" and e["peer"]["id"] == peer_id


def formats_json(formats):
    return [{"mime": mime, "data": base64.b64encode(data).decode()} for mime, data in formats]


def of_binary_size(size, count):
    """`count` formats of random bytes whose binary form is exactly `size` bytes."""
    mimes = [f"x-test/f{i:02}" for i in range(count)]
    data_total = size - 2 - sum(6 + len(m) for m in mimes)
    share, extra = divmod(data_total, count)
    return [(m, os.urandom(share + (1 if i < extra else 0))) for i, m in enumerate(mimes)]


def memory_kib(pid, field="VmRSS"):
    """A process's memory figure from /proc, in KiB: resident now, or VmHWM for its peak."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def can_run():
    return os.geteuid() == 0 and bool(CORE_HOST) and shutil.which("ip") is not None


class Rig:
    def __init__(self, hosts):
        out = subprocess.run(["bash", RIG, "up", str(hosts)], check=True, capture_output=True, text=True).stdout
        self.id = next(line.split("=", 1)[1] for line in out.splitlines() if line.startswith("MV_RIG_ID="))
        self.env = dict(os.environ, MV_RIG_ID=self.id)

    def address(self, index):
        return subprocess.run(["bash", RIG, "addr", str(index)], check=True, capture_output=True, text=True,
                              env=self.env).stdout.strip()

    def namespace(self, index):
        return f"mv-h{index}-{self.id}"

    def lose(self, index, percent):
        """Host `index` drops `percent` % of the packets it sends (an nftables rule in its namespace)."""
        ns = self.namespace(index)
        for rule in (["add", "table", "inet", "loss"],
                     ["add", "chain", "inet", "loss", "out", "{ type filter hook output priority 0 ; }"],
                     ["add", "rule", "inet", "loss", "out", "numgen", "random", "mod", "100", "<", str(percent),
                      "counter", "drop"]):
            subprocess.run(["ip", "netns", "exec", ns, "nft", *rule], check=True, capture_output=True)

    def dropped(self, index):
        """Packets host `index` has dropped under `lose`."""
        out = subprocess.run(["ip", "netns", "exec", self.namespace(index), "nft", "list", "chain", "inet", "loss",
                              "out"], check=True, capture_output=True, text=True).stdout
        words = out.split()
        return int(words[words.index("packets") + 1])

    def down(self):
        subprocess.run(["bash", RIG, "down"], env=self.env, capture_output=True)


class Host:
    """One core-host process: events and input records are collected as they arrive."""

    def __init__(self, rig, index, name, **config):
        self.rig, self.index, self.name = rig, index, name
        self.device_id = config.pop("device_id", str(uuid.uuid4()))
        self.dir = tempfile.mkdtemp(prefix=f"mavrole-{name}-")
        doc = {"device_id": self.device_id, "device_name": name, "platform": "linux",
               "require_pairing": False}
        doc.update(config)
        self.config_path = os.path.join(self.dir, "config.json")
        with open(self.config_path, "w") as f:
            json.dump(doc, f)
        self.lines = queue.Queue()
        self.results = queue.Queue()
        self.seen = []
        self.start()

    def argv(self):
        """The program and its arguments; hosts speaking the same protocol replace it."""
        return [CORE_HOST, self.config_path]

    def start(self):
        self.proc = subprocess.Popen(["ip", "netns", "exec", self.rig.namespace(self.index), *self.argv()],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, args=(self.proc,), daemon=True)
        self.reader.start()

    def _read(self, proc):
        for line in proc.stdout:
            line = line.strip()
            if not line:
                continue
            try:
                obj = json.loads(line)
            except ValueError:
                obj = {"raw": line}
            if "result" in obj:
                self.results.put(obj)
            else:
                self.lines.put(obj)

    def call(self, fn, timeout=20, **args):
        self.proc.stdin.write(json.dumps(dict(call=fn, **args)) + "\n")
        self.proc.stdin.flush()
        return self.results.get(timeout=timeout * load_factor())

    def set_clipboard(self, formats, timeout=60):
        """Hands the host's core a clipboard of (mime, bytes) formats; the call's result."""
        text = json.dumps({"formats": formats_json(formats)})
        return self.call("qx_core_set_clipboard", json=text, timeout=timeout)["result"]

    def drive(self, peer_id):
        """Control moves to the peer: it becomes the input target and a pointer move goes
        there (a local clipboard follows control, so only a driven peer is sent one)."""
        assert self.call("qx_core_set_input_target", peer_id=peer_id)["result"]
        assert self.call("qx_core_send_input", event={"kind": 1})["result"]

    def wait(self, predicate, timeout=10, what="event"):
        """The first collected item (event or input record) that satisfies the predicate."""
        timeout *= load_factor()
        deadline = time.monotonic() + timeout
        for item in self.seen:
            if predicate(item):
                self.seen.remove(item)
                return item
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{self.name}: no {what} within {timeout:.1f} s; saw {self.seen[-12:]}")
            try:
                item = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if predicate(item):
                return item
            self.seen.append(item)

    def event(self, name, timeout=10, **members):
        return self.wait(lambda e: e.get("event") == name and all(e.get(k) == v for k, v in members.items()),
                         timeout, what=f"{name} {members}")

    def drain(self):
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return list(self.seen)

    def signal(self, sig):
        # The host runs under `ip netns exec`, which execs it: the pid is the host's.
        os.kill(self.proc.pid, sig)

    def stop(self, timeout=10):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(timeout=5)
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except (OSError, ValueError):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


class RigTest(unittest.TestCase):
    """A test case with its own rig; hosts made with self.host() stop with it."""

    hosts = 2

    def setUp(self):
        if not can_run():
            self.skipTest("needs root, ip (package iproute2) and MAVROLE_CORE_HOST")
        self.rig = Rig(self.hosts)
        self.addCleanup(self.rig.down)

    def host(self, index, name, **config):
        h = Host(self.rig, index, name, **config)
        self.addCleanup(h.stop)
        return h

    def connect(self, a, b):
        """a, once it has discovered b, connects to it; both see the connection."""
        a.wait(peer_up(b.device_id), timeout=8, what="peer_up")
        self.assertTrue(a.call("qx_core_connect", peer_id=b.device_id)["result"])
        a.wait(connected_to(b.device_id), what="connected")
        b.wait(connected_to(a.device_id), what="connected")
