"""A peer core offering files and the file server host serving them as clips of the file
domain, each in a network namespace of its own, with the helper and the provider from an
installed tree and a private runtime folder. Shared by the real-lease mount tests and the
file benchmarks (as root)."""
import hashlib
import json
import os
import subprocess
import urllib.parse
import uuid

from . import core_host
from .core_host import Host, connected_to, formats_json, peer_up
from .fetch_wire import handing, new_secret, run_handing
from .rig import Rig

BUILD = os.environ.get("MAVROLE_BUILD_DIR", "")
SERVER_HOST = os.environ.get("MAVROLE_FILE_SERVER_HOST", "")
MIB = 1 << 20
IDLE_CLOSE_MS = 3000


def pattern(size, seed):
    block = hashlib.sha256(seed.encode()).digest() * (MIB // 32)
    return (block * (size // len(block) + 1))[:size]


def uri_list(paths):
    return "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()


class ServerHost(Host):
    """The file server host: the harness's host protocol with the file server's calls. It
    lets in who shows `secret`, which it gets as the program's file server does."""

    def __init__(self, rig, index, name, container, secret, idle_close_ms=IDLE_CLOSE_MS, **config):
        self.container, self.secret, self.idle_close_ms = container, secret, idle_close_ms
        self._handed = None
        try:
            super().__init__(rig, index, name, **config)
        finally:
            if self._handed is not None:
                os.close(self._handed)

    def argv(self):
        argv, self._handed = handing(self.secret, [SERVER_HOST, self.config_path, "--container", self.container,
                                                   "--idle-close", str(self.idle_close_ms)])
        return argv

    def pass_fds(self):
        return (self._handed,)

    def leases(self):
        return self.call("leases")


def install(tmp):
    prefix = os.path.join(tmp, "prefix")
    subprocess.run(["cmake", "--install", BUILD, "--component", "files", "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(prefix, "libexec/mavrole/mavrole-files"), os.path.join(prefix, "libexec/mavrole/mavrole-files-provider")


class Domain:
    """A rig with the offering core and the file server host, an installed helper and a
    private runtime folder; `offer` publishes a fresh clip of the given paths. The helper
    runs with the server's secret, as the program runs it."""

    def __init__(self, tmp, idle_close_ms=IDLE_CLOSE_MS):
        self.tmp = tmp
        self.secret = new_secret()
        self.helper, self.provider = install(tmp)
        run = os.path.join(tmp, "run")
        os.mkdir(run, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CACHE_HOME=os.path.join(tmp, "cache"),
                        HOME=os.path.join(tmp, "home"), XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                        PATH="/nonexistent")
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.container = os.path.join(run, "mavrole")
        os.mkdir(self.container, 0o700)
        self.mount = os.path.join(self.container, "clipboard")
        self.rig = Rig(2)
        self.hosts = []
        try:
            downloads = os.path.join(tmp, "downloads")
            os.mkdir(downloads)
            self.a = Host(self.rig, 1, "alpha", clipboard=True, files=True, download_directory=downloads)
            self.hosts.append(self.a)
            self.h = ServerHost(self.rig, 2, "beta", self.container, self.secret, idle_close_ms,
                                clipboard=True, files=True, on_demand_files=True, download_directory=downloads)
            self.hosts.append(self.h)
            self.a.wait(peer_up(self.h.device_id), timeout=15, what="peer_up")
            assert self.a.call("qx_core_connect", peer_id=self.h.device_id)["result"]
            self.a.wait(connected_to(self.h.device_id), timeout=15, what="connected")
            self.h.wait(connected_to(self.a.device_id), timeout=15, what="connected")
            self.a.drive(self.h.device_id)
        except BaseException:
            self.close()
            raise

    def files_tool(self, *args, timeout=30):
        return run_handing(self.secret, [self.helper, *args], env=self.env, capture_output=True, text=True,
                           timeout=timeout)

    def offer(self, paths, publish=True):
        """Alpha offers the paths; the host serves them as a new clip, published into the
        mount unless told otherwise. Answers the clip id and its entries."""
        # A fresh text beside the files makes every offer new, also of the same files.
        formats = [("text/uri-list", uri_list(paths)), ("text/plain", str(uuid.uuid4()).encode())]
        clip = {"formats": formats_json(formats)}
        assert self.a.call("qx_core_set_clipboard", json=json.dumps(clip), timeout=60)["result"]
        manifest = self.h.event("files_available", timeout=60, peer_id=self.a.device_id)["manifest"]
        clip_id = str(uuid.uuid4()).upper()
        served = self.h.call("serve", clip=clip_id, peer_id=self.a.device_id, transfer=manifest["transfer"],
                             entries=manifest["entries"])
        assert served["result"], served
        if publish:
            names = sorted({e["path"].split("/")[0] for e in manifest["entries"]})
            r = self.files_tool("publish", clip_id, *names)
            assert (r.returncode, r.stderr) == (0, ""), r
            assert r.stdout == os.path.join(self.mount, clip_id) + "\n", r.stdout
        return clip_id, manifest["entries"]

    def throttle(self, rate="40mbit"):
        """Slows what alpha sends, so a large read is still running when the test acts."""
        subprocess.run(self.rig.command(1, ["tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", rate, "burst",
                                            "256kb", "latency", "500ms"]), check=True, capture_output=True)

    def unthrottle(self):
        subprocess.run(self.rig.command(1, ["tc", "qdisc", "del", "dev", "eth0", "root"]), capture_output=True)

    def unmount(self):
        self.files_tool("remove")
        subprocess.run(["/usr/bin/fusermount3", "-uz", self.mount], stderr=subprocess.DEVNULL)

    def close(self):
        self.unmount()
        for h in self.hosts:
            h.stop()
        self.rig.down()


def can_run():
    """Root, FUSE, the namespace rig and both hosts."""
    return (os.geteuid() == 0 and os.path.exists("/dev/fuse") and core_host.can_run() and BUILD
            and os.access(SERVER_HOST, os.X_OK))
