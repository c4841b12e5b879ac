"""Development hosts of the core (tools/core-host) in the namespaces of a rig: each a
JSON-lines process whose answers carry "result" and whose items are the core's events and
the input records it plays."""
import base64
import hashlib
import json
import os
import shutil
import tempfile
import unittest
import uuid

from . import rig as rigs
from .jsonlines import JsonLinesProcess
from .rig import Rig

CORE_HOST = os.environ.get("MAVROLE_CORE_HOST", "")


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
    return rigs.can_run() and bool(CORE_HOST)


class Host(JsonLinesProcess):
    """One core-host process in host `index` of a rig, with a configuration file of its own."""

    def __init__(self, rig, index, name, **config):
        self.rig, self.index = rig, index
        self.device_id = config.pop("device_id", str(uuid.uuid4()))
        self.dir = tempfile.mkdtemp(prefix=f"mavrole-{name}-")
        doc = {"device_id": self.device_id, "device_name": name, "platform": "linux",
               "require_pairing": False}
        doc.update(config)
        self.config_path = os.path.join(self.dir, "config.json")
        with open(self.config_path, "w") as f:
            json.dump(doc, f)
        super().__init__(rig.command(index, self.argv()), name, pass_fds=self.pass_fds())

    def argv(self):
        """The program and its arguments; hosts speaking the same protocol replace it."""
        return [CORE_HOST, self.config_path]

    def pass_fds(self):
        """The descriptors the program is given besides its standard ones (those argv() made)."""
        return ()

    def is_answer(self, obj):
        return "result" in obj

    def call(self, fn, timeout=20, **args):
        return super().call(dict(call=fn, **args), timeout)

    def set_clipboard(self, formats, timeout=60):
        """Hands the host's core a clipboard of (mime, bytes) formats; the call's result."""
        text = json.dumps({"formats": formats_json(formats)})
        return self.call("qx_core_set_clipboard", json=text, timeout=timeout)["result"]

    def drive(self, peer_id):
        """Control moves to the peer: it becomes the input target and a pointer move goes
        there (a local clipboard follows control, so only a driven peer is sent one)."""
        assert self.call("qx_core_set_input_target", peer_id=peer_id)["result"]
        assert self.call("qx_core_send_input", event={"kind": 1})["result"]

    def event(self, name, timeout=10, **members):
        return self.wait(lambda e: e.get("event") == name and all(e.get(k) == v for k, v in members.items()),
                         timeout, what=f"{name} {members}")

    def signal(self, sig):
        # The host runs under `ip netns exec`, which execs it: the pid is the host's.
        os.kill(self.proc.pid, sig)

    def stop(self, timeout=10):
        super().stop(timeout)
        shutil.rmtree(self.dir, ignore_errors=True)


def make_identity(rig, index, device_id, path):
    """Writes a new identity for the device to `path` (a development host in host `index`
    makes it, as a program does at its first start); answers its fingerprint."""
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    maker = Host(rig, index, "keys", device_id=device_id, identity_path=path)
    try:
        return maker.event("started")["fingerprint"]
    finally:
        maker.stop()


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


class PairingRigTest(RigTest):
    """A rig of three hosts that require pairing, their identity files in a folder of the test's
    own that outlives each host, so a host restarted under the same name keeps its certificate."""

    hosts = 3

    def setUp(self):
        super().setUp()
        self.keys = tempfile.mkdtemp(prefix="mavrole-keys-")
        self.addCleanup(shutil.rmtree, self.keys, True)

    def pairing_host(self, index, name, device_id=None, keep_identity=True, **config):
        """A host that requires pairing; its identity in a file of its own, or (`keep_identity`
        false) a new one in memory every time it starts. Its fingerprint is taken from "started"."""
        if keep_identity:
            config.setdefault("identity_path", os.path.join(self.keys, f"{name}.pem"))
        h = self.host(index, name, device_id=device_id or str(uuid.uuid4()), require_pairing=True, **config)
        h.fingerprint = h.event("started")["fingerprint"]
        return h
