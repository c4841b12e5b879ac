"""The Debian package CPack makes from this build tree, as apt-get would unpack it: its
control fields (dependencies found by dpkg-shlibdeps, fuse3 named), its tree under /usr,
its desktop files passing their validators, the programs finding what they need inside the
package, and lintian's verdict without errors. (scripts/package makes the release package
the same way; deb_install_check.sh installs it on a bare Debian 12.)"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from mavrole_test.tools import multiarch

BUILD_DIR = os.environ.get("MAVROLE_BUILD_DIR", "")
APP_ID = "com.mavrole.Mavrole"
# The core library's private folder, under the architecture's library folder.
CORE_LIB = f"/usr/lib/{multiarch()}/mavrole/libmavrole_core.so"
WORK = DEB = ROOT = None


def setUpModule():
    global WORK, DEB, ROOT
    if not BUILD_DIR:
        raise unittest.SkipTest("needs MAVROLE_BUILD_DIR")
    packages = {"cpack": "cmake", "dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "lintian": "lintian",
                "desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream"}
    for tool, package in packages.items():
        if not shutil.which(tool):
            raise unittest.SkipTest(f"needs {tool} (package {package}; scripts/setup installs it)")
    WORK = tempfile.mkdtemp(prefix="mavrole-package-")
    r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", WORK],
                       capture_output=True, text=True)
    if r.returncode != 0:
        shutil.rmtree(WORK, ignore_errors=True)
        raise AssertionError("cpack failed:\n" + r.stdout[-3000:] + r.stderr[-3000:])
    debs = [name for name in os.listdir(WORK) if name.endswith(".deb")]
    assert len(debs) == 1, debs
    DEB = os.path.join(WORK, debs[0])
    ROOT = os.path.join(WORK, "root")
    subprocess.run(["dpkg-deb", "-x", DEB, ROOT], check=True)


def tearDownModule():
    if WORK:
        shutil.rmtree(WORK, ignore_errors=True)


def field(name):
    return subprocess.run(["dpkg-deb", "--field", DEB, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def unpacked(path):
    return os.path.join(ROOT, path.lstrip("/"))


def library_packages():
    """The libraries the package's programs link (by name: "libgnutls" for libgnutls.so.30),
    each with the package of this system that holds it, as dpkg knows it."""
    needed = set()
    for folder, _, names in os.walk(ROOT):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.access(path, os.X_OK) and ".so" not in name:
                continue
            dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
            needed.update(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic))
    packages = {}
    for soname in needed:
        owners = subprocess.run(["dpkg", "-S", f"*/{multiarch()}/{soname}"], capture_output=True, text=True).stdout
        for line in owners.splitlines():
            if line.startswith("diversion"):
                continue
            package, path = line.split(": ", 1)
            if path.endswith(f"/{soname}") and "mavrole" not in soname:
                packages[soname.split(".so")[0]] = package.split(":")[0]
    return packages


class Package(unittest.TestCase):
    def test_control_fields_and_file_name(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        version = field("Version")
        # The release and the commit built (its time in UTC, its hash): apt orders a later
        # commit's build above it, and any build above the release alone.
        release, commit = re.fullmatch(r"(\d+\.\d+\.\d+)\+(\d{14}\.g[0-9a-f]{7,})", version).groups()
        later = f"{release}+{int(commit[:14]) + 1}.g0000000"
        for relation, other in (("lt", later), ("gt", release), ("lt", "99.0.0")):
            self.assertEqual(subprocess.run(["dpkg", "--compare-versions", version, relation, other]).returncode, 0,
                             (version, relation, other))
        self.assertEqual(os.path.basename(DEB), f"mavrole_{version}_{arch}.deb")
        self.assertEqual((field("Package"), field("Architecture"), field("Section")), ("mavrole", arch, "x11"))
        # The version the program prints is the package's.
        r = subprocess.run([unpacked("/usr/bin/mavrole"), "--version"], capture_output=True, text=True,
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"}, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (0, f"mavrole {version}\n"), r.stderr)

        depends = {re.split(r"[ (]", d.strip())[0] for d in field("Depends").replace("|", ",").split(",")}
        # What the programs link, found by dpkg-shlibdeps: the package of this release that
        # holds each library (Debian 13 renamed several, libgnutls30 to libgnutls30t64), and
        # what the file domain runs.
        linked = library_packages()
        for stem in ("libc", "libstdc++", "libQt6Widgets", "libQt6DBus", "libgnutls", "libfuse3", "libX11", "libXtst",
                     "libngtcp2", "libngtcp2_crypto_gnutls"):
            self.assertIn(stem, linked)
            self.assertIn(linked[stem], depends, stem)
        self.assertIn("fuse3", depends)
        # The core library travels inside the package: nothing outside provides it.
        self.assertFalse([d for d in depends if "mavrole" in d], depends)
        self.assertIn("fusermount3", field("Description"))

    def test_tree_under_usr(self):
        listing = subprocess.run(["dpkg-deb", "--contents", DEB], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path.removeprefix(".").split(" -> ")[0]] = (mode, owner)
        self.assertFalse([p for p in entries if p != "/" and not p.startswith("/usr/")])
        self.assertFalse([p for p, (_, owner) in entries.items() if owner != "root/root"])
        executables = ("/usr/bin/mavrole", "/usr/libexec/mavrole/mavrole-files",
                       "/usr/libexec/mavrole/mavrole-files-provider", "/usr/libexec/mavrole/mavrole-input-guard")
        files = (CORE_LIB, "/usr/share/mavrole/translations/mavrole_en.qm",
                 "/usr/share/mavrole/translations/mavrole_ja.qm", "/usr/share/mavrole/translations/mavrole_zh_CN.qm",
                 f"/usr/share/applications/{APP_ID}.desktop",
                 f"/usr/share/metainfo/{APP_ID}.metainfo.xml", f"/usr/share/dbus-1/services/{APP_ID}.service",
                 f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                 *(f"/usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in (16, 22, 24, 32, 48, 64, 128, 256, 512)),
                 "/usr/share/man/man1/mavrole.1.gz", "/usr/share/doc/mavrole/copyright",
                 "/usr/share/doc/mavrole/changelog.gz")
        for path in executables:
            self.assertEqual(entries.get(path, ("missing",))[0], "-rwxr-xr-x", path)
        for path in files:
            self.assertEqual(entries.get(path, ("missing",))[0], "-rw-r--r--", path)
        self.assertEqual(sorted(p for p, (mode, _) in entries.items() if mode.startswith("-")),
                         sorted(executables + files))

        # Every program finds its libraries from where the package puts it: the core library
        # through the program's own RUNPATH, never through a path of the build machine.
        for path in executables + (CORE_LIB,):
            dynamic = subprocess.run(["readelf", "-d", unpacked(path)], capture_output=True, text=True,
                                     check=True).stdout
            self.assertNotIn(BUILD_DIR, dynamic, path)
            libraries = subprocess.run(["ldd", unpacked(path)], capture_output=True, text=True, check=True).stdout
            self.assertNotIn("not found", libraries, path)
        libraries = subprocess.run(["ldd", unpacked("/usr/bin/mavrole")], capture_output=True, text=True).stdout
        core = re.search(r"libmavrole_core\.so => (\S+)", libraries).group(1)
        self.assertEqual(os.path.realpath(core), unpacked(CORE_LIB))

    def test_desktop_files_validate(self):
        entry = unpacked(f"/usr/share/applications/{APP_ID}.desktop")
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        # D-Bus activation of the entry starts the packaged program under the entry's name.
        with open(unpacked(f"/usr/share/dbus-1/services/{APP_ID}.service")) as f:
            self.assertEqual(f.read(), f"[D-BUS Service]\nName={APP_ID}\nExec=/usr/bin/mavrole\n")
        r = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain",
                            unpacked(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_lintian_finds_no_error(self):
        r = subprocess.run(["lintian", "--tag-display-limit", "0", DEB], capture_output=True, text=True, timeout=600)
        errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
