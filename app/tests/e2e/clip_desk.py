"""A desktop for one application process inside its network namespace: its own Xvfb
(-displayfd, -nolisten tcp), a private D-Bus session bus, xclip to set and read the X
clipboard, and an installed tree in which the program finds its helper and provider."""
import json
import os
import queue
import select
import shutil
import subprocess
import tempfile
import threading
import time

from app_harness import Home, MODEL_HOST

BUILD_DIR = os.environ.get("MAVROLE_BUILD_DIR", "")
STANDIN = os.environ.get("MAVROLE_NOTIFICATION_STANDIN", "")


def installed_model_host():
    """The model host inside an installed tree (bin/ beside libexec/mavrole/), so that it
    finds mavrole-files and mavrole-files-provider as the installed program does."""
    prefix = tempfile.mkdtemp(prefix="mavrole-prefix-")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--component", "files", "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(os.path.join(prefix, "bin"), exist_ok=True)
    host = os.path.join(prefix, "bin", "mavrole-model-host")
    shutil.copy2(MODEL_HOST, host)
    return prefix, host


class Desk:
    def __init__(self, rig, index, home, size=(1280, 800)):
        self.ns = rig.namespace(index)
        self.home = home
        self.procs = []
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["ip", "netns", "exec", self.ns, "Xvfb", "-displayfd", str(w), "-nolisten", "tcp",
                                      "-screen", "0", "%dx%dx24" % size], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.stop()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.bus_path = os.path.join(home.dir, "bus")
        self.dbus = subprocess.Popen(["ip", "netns", "exec", self.ns, "dbus-daemon", "--session", "--nofork",
                                      "--address=unix:path=" + self.bus_path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.bus_path):
            if time.monotonic() > deadline:
                self.stop()
                raise AssertionError("dbus-daemon did not start")
            time.sleep(0.02)
        self.standin = None
        self.notifications = queue.Queue()

    def env(self):
        env = dict(os.environ)
        env.update(self.home.env())
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.bus_path)
        return env

    def run(self, argv, **kw):
        return subprocess.run(["ip", "netns", "exec", self.ns, *argv], env=self.env(), **kw)

    def start_notification_standin(self):
        self.standin = subprocess.Popen(["ip", "netns", "exec", self.ns, STANDIN], env=self.env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        first = self.standin.stdout.readline()
        if json.loads(first or "{}").get("ready") is not True:
            raise AssertionError("the notification stand-in did not register")
        threading.Thread(target=self._read_notifications, daemon=True).start()

    def _read_notifications(self):
        for line in self.standin.stdout:
            self.notifications.put(json.loads(line))

    def set_clipboard(self, mime, data):
        """Sets the CLIPBOARD selection as another program would (xclip keeps serving it)."""
        path = os.path.join(self.home.dir, "clip-input")
        with open(path, "wb") as f:
            f.write(data)
        self.run(["xclip", "-selection", "clipboard", "-t", mime, "-i", path], check=True,
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)

    def clipboard(self, mime):
        """The bytes of one type on the clipboard, or None."""
        r = self.run(["xclip", "-selection", "clipboard", "-t", mime, "-o"], capture_output=True, timeout=10)
        return r.stdout if r.returncode == 0 else None

    def wait_clipboard(self, mime, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.clipboard(mime)
            if last is not None and predicate(last):
                return last
            time.sleep(0.05)
        raise AssertionError(f"clipboard {mime} never matched; last {last[:200] if last else last!r}")

    def stop(self):
        for p in (self.standin, getattr(self, "dbus", None), self.xvfb):
            if p is None or p.poll() is not None:
                continue
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class DeskHome(Home):
    """A home whose processes run on a desk: X display, session bus."""
    desk = None

    def env(self):
        env = super().env()
        if self.desk is not None:
            env.update(DISPLAY=self.desk.display, QT_QPA_PLATFORM="xcb",
                       DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.desk.bus_path)
        return env
