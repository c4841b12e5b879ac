"""What the clipboard tests do on a desk (mavrole_test.desk.Desk): set and read the X
clipboard with xclip, listen as the session's notification service, and run the model host
from an installed tree, where it finds its helper and provider as the installed program does."""
import os
import shutil
import subprocess
import tempfile

import mavrole_test.app
from mavrole_test.desk import DeskTool
from mavrole_test.timing import until

BUILD_DIR = os.environ.get("MAVROLE_BUILD_DIR", "")
STANDIN = os.environ.get("MAVROLE_NOTIFICATION_STANDIN", "")


def installed_model_host():
    """The model host in bin/ of an installed tree, beside libexec/mavrole/."""
    prefix = tempfile.mkdtemp(prefix="mavrole-prefix-")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--component", "files", "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(os.path.join(prefix, "bin"), exist_ok=True)
    host = os.path.join(prefix, "bin", "mavrole-model-host")
    shutil.copy2(mavrole_test.app.MODEL_HOST, host)
    return prefix, host


def set_clipboard(desk, mime, data):
    """Sets the CLIPBOARD selection as another program would; xclip keeps serving it."""
    path = os.path.join(desk.dir, "clip-input")
    with open(path, "wb") as f:
        f.write(data)
    desk.run(["xclip", "-selection", "clipboard", "-t", mime, "-i", path], timeout=10, check=True,
             capture_output=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def clipboard(desk, mime):
    """The bytes of one type on the clipboard, or None."""
    r = desk.run(["xclip", "-selection", "clipboard", "-t", mime, "-o"], timeout=10)
    return r.stdout if r.returncode == 0 else None


def copy_noticed(desk, app, mime, data, timeout=10):
    """Sets the CLIPBOARD selection on the program's desk and waits until the program's
    clipboard bridge has read it and handed it on towards the core: its log line
    "clipboard changed: <type> <size>B, ..." naming the type copied."""
    shown = "text/plain" if mime == "UTF8_STRING" else mime
    since = len(app.log)
    set_clipboard(desk, mime, data)

    def noticed():
        return any(shown in line.split("clipboard changed: ", 1)[1]
                   for line in app.log[since:] if "clipboard changed: " in line)
    until(noticed, timeout, f"{shown} copied, as {app.name}'s clipboard bridge reports it")


def wait_clipboard(desk, mime, predicate, timeout=20):
    last = [None]

    def matched():
        last[0] = clipboard(desk, mime)
        return last[0] is not None and predicate(last[0]) and (last[0],)
    try:
        return until(matched, timeout, f"clipboard {mime} matching")[0]
    except AssertionError as e:
        got = last[0]
        raise AssertionError(f"{e}; last {got[:200] if got else got!r}") from None


class NotificationStandIn(DeskTool):
    """org.freedesktop.Notifications on the desk's session bus; each notification it is
    asked to show is an item {"event": "notify", "id", "summary", "body", "paths"}, each it is
    asked to close {"event": "close", "id"}."""

    def __init__(self, desk):
        super().__init__(desk, [STANDIN], "notification stand-in")

    def is_answer(self, obj):
        return "ready" in obj

    def next_posted(self, timeout=10):
        """The first notification not taken yet."""
        return self.wait(lambda e: e.get("event") == "notify", timeout, "notification")

    def stop(self, timeout=10):
        # Ended at once rather than left to notice its input closing.
        if self.proc.poll() is None:
            self.proc.terminate()
        super().stop(timeout)
