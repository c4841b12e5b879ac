"""The mavrole program with "paired devices only" off while strangers connect to it one after
another, each under a new device id and certificate, as anyone on the network could: two
rounds of 5,000 sessions, from four other hosts at once. The devices it remembers stay within
their bound, in memory as in the preferences file, and the program's memory after the second
round stays where the first round left it.

The program runs on a desk of its own with a tray, where it starts without a window (as at a
login): a window listing each stranger as it comes would fill Qt's pixmap cache, which holds
up to 10 MiB by itself, over the first rounds."""
import json
import os
import subprocess
import unittest
import uuid

import test_app_tray as tray
from mavrole_test.app import APP, AppRigTest
from mavrole_test.core_host import memory_kib
from mavrole_test.timing import settled, until

STRANGER_SESSIONS = os.environ.get("MAVROLE_STRANGER_SESSIONS", "")
CONTROL_PORT = 42421
ROUND = 5000
# Hosts the strangers come from, each one session at a time (the core takes one stranger's
# handshake at a time from an address).
SOURCES = 4
# Devices neither paired nor placed that the program remembers at most.
REMEMBERED = 256


class StrangerSessions(AppRigTest):
    hosts = 1 + SOURCES

    def setUp(self):
        if not STRANGER_SESSIONS:
            self.skipTest("needs MAVROLE_STRANGER_SESSIONS (the stranger-sessions program)")
        if not tray.TRAY_STANDIN:
            self.skipTest("needs MAVROLE_TRAY_STANDIN")
        super().setUp()

    def sessions(self, count):
        """`count` strangers connect, shared among the other hosts; how many were let in."""
        shares = [count // SOURCES + (1 if i < count % SOURCES else 0) for i in range(SOURCES)]
        procs = [subprocess.Popen(self.rig.command(2 + i, [STRANGER_SESSIONS, self.rig.address(1),
                                                           str(CONTROL_PORT), str(share)]),
                                  stdout=subprocess.PIPE, text=True)
                 for i, share in enumerate(shares) if share]
        admitted = 0
        for p in procs:
            out, _ = p.communicate(timeout=3600)
            self.assertEqual(p.returncode, 0)
            admitted += json.loads(out.splitlines()[-1])["admitted"]
        return admitted

    def known(self, home):
        """The known devices in the preferences file once the program has stopped writing
        it, and the file's size."""
        settled(lambda: os.stat(home.conf_path).st_mtime_ns, 2.0, 60, "preferences no longer written")
        return json.loads(home.stored().get("mavrole.known-peers", "[]")), os.path.getsize(home.conf_path)

    @staticmethod
    def ended(app):
        """How many strangers' sessions the program saw end (it logs each)."""
        return sum(1 for line in list(app.log) if line.startswith("mavrole.core: disconnected from stranger-"))

    def settled_memory(self, app):
        """The program's resident memory once it has stopped changing (to the MiB, for a
        second): what it keeps, not what a burst of work held for a moment."""
        settled(lambda: memory_kib(app.proc.pid) >> 10, 1.0, 60, "the program's memory at rest", every=0.1)
        return memory_kib(app.proc.pid)

    def test_strangers_that_connected_are_remembered_within_a_bound(self):
        home = self.home("open", {"mavrole.device-id": str(uuid.uuid4()),
                                  "mavrole.settings": {"pairedOnly": False, "diagnostics": False}})
        # Freed memory waits in the sanitizer's quarantine before its reuse, and the
        # sanitizer keeps the call stack of every allocation for its reports (which adds up
        # over thousands of sessions by itself): the quarantine is kept small and no stacks
        # are kept, so that the resident size is what the program keeps.
        desk = self.desk(1, "1280x800", dbus=True)
        host = tray.TrayHost(desk)
        self.addCleanup(host.stop)
        app = self.app(1, home, APP, desk=desk, leak_check=False,
                       asan_options="quarantine_size_mb=4:malloc_context_size=0")
        host.registered()
        until(lambda: self.sessions(1) == 1, 60, "a stranger let in", every=0.5)
        start_kib = self.settled_memory(app)

        figures = []
        admitted = 1
        for round_ in (1, 2):
            this_round = self.sessions(ROUND)
            # A busy machine may turn a few away (a handshake that took too long); nearly all
            # of them must have been in.
            self.assertGreater(this_round, ROUND * 9 // 10, f"round {round_}: only {this_round} let in")
            admitted += this_round
            self.assertIsNone(app.proc.poll(), app.log[-20:])
            # Measured once the program has handled every session's end.
            until(lambda: self.ended(app) >= admitted, 300, f"the end of {admitted} sessions handled", every=0.5)
            memory = self.settled_memory(app)
            known, size = self.known(home)
            figures.append((memory, len(known), size))
        (first_kib, first_known, first_size), (second_kib, second_known, second_size) = figures
        print(f"\nat start {start_kib >> 10} MiB; after round 1: {first_kib >> 10} MiB, {first_known} known, "
              f"{first_size} bytes; after round 2: {second_kib >> 10} MiB, {second_known} known, "
              f"{second_size} bytes", flush=True)

        # The strangers are remembered within the bound (those still connected when the last
        # one came are counted beyond it until they are heard of again).
        self.assertLessEqual(first_known, REMEMBERED + SOURCES)
        self.assertLessEqual(second_known, REMEMBERED + SOURCES)
        # The file stays as it was after the first round (names and ids of the same lengths).
        self.assertLess(second_size, first_size * 1.1)
        # Memory stays flat: the second round adds little to what the first one added (which
        # includes what the program takes once, for its first sessions).
        first_grown, second_grown = (first_kib - start_kib) / 1024, (second_kib - first_kib) / 1024
        self.assertLess(second_grown, first_grown / 4, f"memory grew by {first_grown:.1f} MiB in the first "
                        f"round, by {second_grown:.1f} MiB in the second")

        rc, _ = app.terminate(timeout=60)
        self.assertEqual(rc, 0, app.log[-20:])
        self.assertEqual(app.sanitizer_reports(), [])


if __name__ == "__main__":
    unittest.main()
