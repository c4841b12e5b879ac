"""The tree `cmake --install` makes, as a user gets it: the program answers --version and
--help without a display and without starting anything, the desktop files pass their
validators, and the installed program runs on a desk with the core library, the catalogs
and the domain helper of its own tree (never those of the build tree)."""
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from mavrole_test.app import AppRigTest, Home, running_from
from mavrole_test.timing import ended
from mavrole_test.timing import until
from mavrole_test.tools import multiarch, needs
from clip_desk import BUILD_DIR

APP_ID = "com.mavrole.Mavrole"
MULTIARCH = multiarch()
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
PREFIX = None


def setUpModule():
    global PREFIX
    if not BUILD_DIR:
        raise unittest.SkipTest("needs MAVROLE_BUILD_DIR")
    PREFIX = tempfile.mkdtemp(prefix="mavrole-install-")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", PREFIX], check=True, stdout=subprocess.DEVNULL)


def tearDownModule():
    if PREFIX:
        shutil.rmtree(PREFIX, ignore_errors=True)


def installed(*parts):
    return os.path.join(PREFIX, *parts)


class JapaneseHome(Home):
    def env(self):
        return dict(super().env(), LANG="ja_JP.UTF-8")


def program_env(home, lang):
    """A user's environment without a display or a session bus."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(home.env())
    del env["DISPLAY"]
    del env["QT_QPA_PLATFORM"]
    env["LANG"] = lang
    return env


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


class InstalledFiles(unittest.TestCase):
    def setUp(self):
        self.home = Home("installed")
        self.addCleanup(self.home.remove)

    def run_program(self, *args, lang="C.UTF-8"):
        started = time.monotonic()
        r = subprocess.run([installed("bin", "mavrole"), *args], env=program_env(self.home, lang),
                           capture_output=True, text=True, timeout=30)
        return r, time.monotonic() - started

    def test_layout_library_path_and_icons(self):
        for path in (("bin", "mavrole"), ("libexec", "mavrole", "mavrole-files"),
                     ("libexec", "mavrole", "mavrole-files-provider"), ("libexec", "mavrole", "mavrole-input-guard")):
            self.assertTrue(os.access(installed(*path), os.X_OK), path)
        for path in (("lib", MULTIARCH, "mavrole", "libmavrole_core.so"),
                     ("share", "mavrole", "translations", "mavrole_en.qm"),
                     ("share", "mavrole", "translations", "mavrole_ja.qm"),
                     ("share", "mavrole", "translations", "mavrole_zh_CN.qm"),
                     ("share", "applications", APP_ID + ".desktop"), ("share", "metainfo", APP_ID + ".metainfo.xml"),
                     ("share", "icons", "hicolor", "scalable", "apps", APP_ID + ".svg"),
                     ("share", "man", "man1", "mavrole.1.gz"), ("share", "doc", "mavrole", "copyright")):
            self.assertTrue(os.path.isfile(installed(*path)), path)
        for size in ICON_SIZES:
            icon = installed("share", "icons", "hicolor", f"{size}x{size}", "apps", APP_ID + ".png")
            self.assertEqual(png_size(icon), (size, size))

        # The program finds the core library of its own tree, through a path relative to itself.
        dynamic = subprocess.run(["readelf", "-d", installed("bin", "mavrole")], capture_output=True, text=True,
                                 check=True).stdout
        self.assertRegex(dynamic, r"\(RUNPATH\)\s+Library runpath: \[\$ORIGIN/\.\./lib/" + MULTIARCH + r"/mavrole\]")
        self.assertNotIn(BUILD_DIR, dynamic)
        libraries = subprocess.run(["ldd", installed("bin", "mavrole")], capture_output=True, text=True,
                                   check=True).stdout
        core = re.search(r"libmavrole_core\.so => (\S+)", libraries).group(1)
        self.assertEqual(os.path.realpath(core), installed("lib", MULTIARCH, "mavrole", "libmavrole_core.so"))
        self.assertNotIn("not found", libraries)

    def test_version_and_help_start_nothing(self):
        release = re.search(r'<release version="([^"]+)"',
                            open(installed("share", "metainfo", APP_ID + ".metainfo.xml")).read()).group(1)
        r, took = self.run_program("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        # The release, then the commit built: its time in UTC and its hash, this tree's
        # (the build configures again when HEAD moves); outside a git tree the release alone.
        head = subprocess.run(["git", "-C", SOURCE_DIR, "log", "-1", "--format=%H %cd",
                               "--date=format-local:%Y%m%d%H%M%S"], capture_output=True, text=True,
                              env=dict(os.environ, TZ="UTC0")).stdout.split() if shutil.which("git") else []
        if not head:
            self.assertEqual(r.stdout, f"mavrole {release}\n")
        else:
            shown = re.fullmatch(rf"mavrole {re.escape(release)}\+(\d{{14}})\.g([0-9a-f]{{7,}})\n", r.stdout)
            self.assertTrue(shown, r.stdout)
            self.assertTrue(head[0].startswith(shown.group(2)), (head, r.stdout))
            self.assertEqual(shown.group(1), head[1])
        self.assertLess(took, 10)

        # Help in the user's language, from the installed catalogs (English: the source texts).
        for lang, usage, line in (("C.UTF-8", "Usage: mavrole", "  --version  show the version and exit"),
                                  ("ja_JP.UTF-8", "使い方: mavrole", "  --version  バージョンを表示して終了"),
                                  ("zh_CN.UTF-8", "用法：mavrole", "  --version  显示版本并退出")):
            r, _ = self.run_program("--help", "--version", lang=lang)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith(usage), r.stdout)
            self.assertIn(line, r.stdout)
            self.assertIn("--help", r.stdout)

        # Nothing ran: no device id, no identity, no runtime folder.
        for folder in (self.home.config, self.home.data, self.home.runtime):
            self.assertEqual(os.listdir(folder), [], folder)

    def test_desktop_entry_and_metadata_validate(self):
        for tool in ("desktop-file-validate", "appstreamcli"):
            self.assertTrue(shutil.which(tool), f"{tool} is missing (scripts/setup installs it)")
        entry = installed("share", "applications", APP_ID + ".desktop")
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nExec=mavrole\n", text)
        # Its "Quit" action: the launcher calls it on the bus, or runs its command line.
        self.assertIn("\nActions=quit;\n", text)
        self.assertIn("\n[Desktop Action quit]\nName=Quit Mavrole\n", text)
        self.assertIn("\nExec=mavrole --quit\n", text)
        # The entry is D-Bus activatable; the bus starts the program of this tree by that name.
        self.assertIn("\nDBusActivatable=true\n", text)
        with open(installed("share", "dbus-1", "services", APP_ID + ".service")) as f:
            self.assertEqual(f.read(), f"[D-BUS Service]\nName={APP_ID}\nExec={installed('bin', 'mavrole')}\n")
        self.assertIn(f"\nIcon={APP_ID}\n", text)
        r = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain",
                            installed("share", "metainfo", APP_ID + ".metainfo.xml")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


class InstalledProgram(AppRigTest):
    hosts = 1

    def setUp(self):
        for tool in ("Xvfb", "dbus-daemon", "nsenter"):
            if not shutil.which(tool):
                self.skipTest(needs(tool))
        super().setUp()
        self.addCleanup(self.nothing_left_running)

    def nothing_left_running(self):
        # The file domain's provider ends on its own once its domain is removed, a moment
        # after the helper that removed it returned.
        ended([pid for pid, _ in running_from(PREFIX)], 10, "end of the installed tree's programs")
        self.assertEqual(running_from(PREFIX), [])

    def mounted(self, app, home):
        with open(f"/proc/{app.proc.pid}/mountinfo") as f:
            return any(f" {home.runtime}/mavrole/clipboard " in line and " fuse" in line for line in f)

    def remove_domain(self, app, home):
        """The file domain outlives the program; its mount lives in the program's mount
        namespace, where the installed helper removes it (and so ends the provider)."""
        if not self.mounted(app, home):
            return
        r = subprocess.run(["nsenter", "-t", str(app.proc.pid), "-m", installed("libexec", "mavrole", "mavrole-files"),
                            "remove"], env=dict(os.environ, **home.env()), capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_runs_with_its_own_library_catalogs_and_helper(self):
        home = JapaneseHome("installed-run")
        self.addCleanup(home.remove)
        desk = self.desk(1, "1280x800", dbus=True)
        app = self.app(1, home, installed("bin", "mavrole"), desk=desk)
        pid = app.proc.pid

        # The domain helper ran: as root it mounts the file domain, which it can only do by
        # starting the provider beside it; where FUSE cannot be used it answers its own status.
        mounted = answered = None

        def helper_ran():
            nonlocal mounted, answered
            self.assertIsNone(app.proc.poll(), app.log[-10:])
            mounted = self.mounted(app, home)
            answered = next((line for line in app.log if "the domain helper answered" in line), None)
            return mounted or answered
        until(helper_ran, 20, "the file domain mounted or the helper's answer", every=0.2)
        self.assertNotIn("answered 127", answered or "")
        self.remove_domain(app, home)

        # The library and the catalog the program loaded are the installed tree's.
        with open(f"/proc/{pid}/maps") as f:
            maps = {line.split()[-1] for line in f if "/" in line}
        self.assertIn(installed("lib", MULTIARCH, "mavrole", "libmavrole_core.so"), maps)
        self.assertIn(installed("share", "mavrole", "translations", "mavrole_ja.qm"), maps)
        self.assertFalse([m for m in maps if m.startswith(BUILD_DIR + "/")])
        # So is the input guard it started (which ends with it, as every program of the tree does).
        guards = until(app.input_guards, 10, "the program's input guard")
        self.assertEqual(os.path.realpath(f"/proc/{guards[0]}/exe"),
                         os.path.realpath(installed("libexec", "mavrole", "mavrole-input-guard")))

        rc, _ = app.terminate(signal.SIGTERM)
        self.assertEqual(rc, 0, app.log[-10:])
        self.assertEqual(app.sanitizer_reports(), [])

    def test_login_item_points_at_the_running_program(self):
        # The model host stands in for the program (the login item has no other switch yet);
        # both take the entry's program from their own path.
        host = installed("bin", "mavrole-model-host")
        shutil.copy2(os.environ["MAVROLE_MODEL_HOST"], host)
        self.addCleanup(os.remove, host)
        home = Home("installed-login")
        self.addCleanup(home.remove)
        app = self.app(1, home, host)
        app.wait_state(lambda s: s["core_state"] == "running" and s["file_domain"] != "unknown",
                       what="running core and the file domain's state")
        self.addCleanup(self.remove_domain, app, home)
        app.command(cmd="launch_at_login", enabled=True)
        entry = os.path.join(home.config, "autostart", "mavrole.desktop")

        def written():
            try:
                with open(entry) as f:
                    return "\nExec=" in f.read()
            except FileNotFoundError:
                return False
        until(written, 10, "the login item written", every=0.1)
        with open(entry) as f:
            self.assertIn(f'\nExec="{host}"\n', f.read())
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        app.command(cmd="launch_at_login", enabled=False)
        until(lambda: not os.path.exists(entry), 10, "the login item removed", every=0.1)


if __name__ == "__main__":
    unittest.main()
