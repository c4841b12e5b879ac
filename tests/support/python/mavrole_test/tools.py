"""The system tools the tests run, and the Debian package behind each."""

import functools
import subprocess

# scripts/setup installs every one, so in CI a missing tool fails the test
# (mavrole_test/run_unittest.py) and names its package.
PACKAGE_OF = {"Xvfb": "xvfb", "xclip": "xclip", "dbus-daemon": "dbus", "dbus-run-session": "dbus",
              "nsenter": "util-linux", "unshare": "util-linux", "cmake": "cmake", "ip": "iproute2",
              "tc": "iproute2", "nft": "nftables", "fusermount3": "fuse3", "/dev/fuse": "fuse3",
              "desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream", "openbox": "openbox",
              "xterm": "xterm", "xprop": "x11-utils", "setpriv": "util-linux", "xset": "x11-xserver-utils",
              "xscreensaver-command": "xscreensaver", "useradd": "passwd", "userdel": "passwd"}


def needs(*tools):
    """Why a test cannot run without these tools, naming the package of each."""
    return "needs " + ", ".join(f"{t} (package {PACKAGE_OF.get(t, t)})" for t in tools)


@functools.cache
def multiarch():
    """The architecture's folder under /usr/lib, as the package installs into (x86_64-linux-gnu)."""
    return subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True,
                          check=True).stdout.strip()
