"""Several people on one computer of a rig, as ordinary users (not root): each made with
useradd for the test (a name that starts with "mvrig" and the rig's id, removed afterwards),
with a home and a runtime folder of their own (0700, theirs), an X server and a session bus
of their own, and their programs run as them through setpriv; the computer's system bus
reaches all of them, for stand-ins of system services (logind):

    tree = InstalledTree(build_dir, [PROBE])       # the program, and helpers copied beside it
    seat = Seat(rig, 1)                            # host 1's system bus (dbus-daemon as root)
    alice = seat.user("alice")                     # RigUser
    logind = seat.tool([LOGIND_STANDIN, f"2={alice.uid}"], "logind stand-in")
    desk = alice.desk("1280x800")                  # Xvfb and session bus run as alice
    home = alice.home({"mavrole.device-id": ...})  # a Home of hers
    app = AppProcess(rig, 1, home, alice.program(tree.app), desk=desk)
    probe = desk.tool([tree.path(PROBE)], "probe") # her tools run as her too

The programs run from an installed tree (`InstalledTree`: `cmake --install` into a folder every
user can read, with the test's own helpers beside it), never from the build tree, which may
lie in root's home, out of other users' reach."""
import os
import pwd
import shutil
import subprocess
import tempfile

from .desk import Desk, DeskTool, _read_line, _stop
from .app import Home
from .rig import in_namespace


def _chown_tree(path, uid, gid):
    os.chown(path, uid, gid)
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            os.chown(os.path.join(root, name), uid, gid, follow_symlinks=False)


class InstalledTree:
    """The build installed into a folder every user can read and run from (0755), with the
    test's helper programs (stand-ins, the X probe) copied beside it: `path(name)` answers a
    helper's copy."""

    def __init__(self, build_dir, helpers=()):
        self.prefix = tempfile.mkdtemp(prefix="mavrole-users-")
        try:
            os.chmod(self.prefix, 0o755)
            subprocess.run(["cmake", "--install", build_dir, "--prefix", self.prefix], check=True,
                           stdout=subprocess.DEVNULL)
            self.app = os.path.join(self.prefix, "bin", "mavrole")
            tools = os.path.join(self.prefix, "tests")
            os.makedirs(tools, mode=0o755)
            self._helpers = {}
            for helper in helpers:
                if helper:
                    self._helpers[helper] = shutil.copy(helper, tools)
                    os.chmod(self._helpers[helper], 0o755)  # whatever the build's umask was
            for root, dirs, _ in os.walk(self.prefix):
                for d in dirs:
                    os.chmod(os.path.join(root, d), 0o755)
        except BaseException:
            self.remove()
            raise

    def path(self, helper):
        return self._helpers[helper]

    def remove(self):
        shutil.rmtree(self.prefix, ignore_errors=True)


class Seat:
    """One computer of a rig shared by several users: its system bus (a dbus-daemon run as
    root in the host's namespace that every user may use, as the real one), the users made
    for the test, and stand-ins of system services on that bus."""

    def __init__(self, rig, index):
        self.rig, self.index = rig, index
        self.namespace = rig.namespace(index)
        self.dir = tempfile.mkdtemp(prefix=f"mavrole-seat{index}-")
        os.chmod(self.dir, 0o755)
        self.users = []
        self._tools = []
        self._bus = None
        try:
            self._start_bus()
        except BaseException:
            self.stop()
            raise

    def _start_bus(self):
        config = os.path.join(self.dir, "system-bus.conf")
        socket = os.path.join(self.dir, "system_bus")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
""")
        r, w = os.pipe()
        try:
            with open(os.path.join(self.dir, "dbus-daemon.log"), "wb") as log:
                self._bus = subprocess.Popen(
                    in_namespace(self.namespace, ["dbus-daemon", f"--config-file={config}", "--nofork",
                                                  "--nosyslog", f"--print-address={w}"]),
                    pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            os.close(w)
            w = -1
            self.bus_address = _read_line(r, 15, "the seat's system bus")
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def user(self, role):
        """A new ordinary user of this computer, removed with the seat."""
        u = RigUser(self, f"mvrig{self.rig.id}{role}"[:32])
        self.users.append(u)
        return u

    # What DeskTool needs of a desk: root's programs in the host's namespace, on the system bus.

    def command(self, args):
        return in_namespace(self.namespace, args)

    def client_env(self, env=None):
        out = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address, DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)
        out.update(env or {})
        return out

    def tool(self, args, name, env=None):
        """A DeskTool run as root on the system bus (which it takes for its session bus)."""
        t = DeskTool(self, args, name, env)
        self._tools.append(t)
        return t

    def stop(self):
        for t in self._tools:
            t.stop()
        for u in reversed(self.users):
            u.remove()
        if self._bus:
            _stop(self._bus)
        shutil.rmtree(self.dir, ignore_errors=True)


class RigUser:
    """An ordinary user made for the test (useradd, no home of the system's, no login shell)."""

    def __init__(self, seat, name):
        self.seat, self.name = seat, name
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", name], check=True, capture_output=True)
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self._desks = []
        self._homes = []
        self._scripts = tempfile.mkdtemp(prefix=f"mavrole-{name}-")
        os.chmod(self._scripts, 0o755)

    def command(self, args):
        """`args` run as this user (setpriv keeps the environment it is given)."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--init-groups", "--", *args]

    def program(self, path):
        """A script that runs the program as this user; every step execs, so the pid stays
        the program's."""
        script = os.path.join(self._scripts, "run-" + os.path.basename(path))
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec " + " ".join(f"'{a}'" for a in self.command([path])) + ' "$@"\n')
        os.chmod(script, 0o755)
        return script

    def home(self, seed=None):
        """A home of this user's (its folders 0700 and theirs), with the preferences seeded."""
        h = UserHome(self, seed)
        self._homes.append(h)
        return h

    def desk(self, size="1920x1080", framebuffer=False):
        """An X server and a session bus run as this user in the seat's namespace; the seat's
        system bus is its programs' system bus."""
        d = UserDesk(self, size, framebuffer)
        self._desks.append(d)
        return d

    def remove(self):
        for d in self._desks:
            d.stop()
        for h in self._homes:
            h.remove()
        shutil.rmtree(self._scripts, ignore_errors=True)
        # Whatever of theirs still runs (nothing should) goes with them.
        subprocess.run(["userdel", self.name], capture_output=True)


class UserHome(Home):
    def __init__(self, user, seed=None):
        self.user = user
        super().__init__(user.name, seed)
        self.own()

    def seed(self, values):
        super().seed(values)
        self.own()

    def own(self):
        """Hands every file of the home to its user (after the test wrote into it as root)."""
        _chown_tree(self.dir, self.user.uid, self.user.gid)


class UserDesk(Desk):
    def __init__(self, user, size, framebuffer):
        self.user = user
        super().__init__(user.seat.rig, user.seat.index, size, dbus=True, framebuffer=framebuffer)

    def _start_x(self, framebuffer):
        os.chown(self.dir, self.user.uid, self.user.gid)
        super()._start_x(framebuffer)

    def _runtime(self):
        runtime = super()._runtime()
        os.chown(runtime, self.user.uid, self.user.gid)
        return runtime

    def command(self, args):
        return in_namespace(self.namespace, self.user.command(args))

    def env(self):
        e = super().env()
        e["DBUS_SYSTEM_BUS_ADDRESS"] = self.user.seat.bus_address
        return e
