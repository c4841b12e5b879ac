"""A test's program that speaks JSON lines: one object per line in each direction."""
import json
import queue
import subprocess
import threading
import time

from .timing import load_factor

_EXITED = {"exited": True}


class JsonLinesProcess:
    """A program that reads commands, one JSON object per line, on its standard input and
    writes JSON lines on its standard output: answers to the commands, in their order, and
    items of its own (events, states, input records) whenever they happen. Which lines are
    answers, the subclass says (`is_answer`).

    One rule for every wait: its timeout stretches by the machine's load
    (timing.load_factor()), and items stay until a wait takes them. A wait answers the
    first item that matches, also one that came before the wait began; the items it passes
    over stay for later waits (`seen`). `drain()` takes every item not taken yet.

    What the program writes to standard error, and any line of its output that is not a
    JSON object, is kept in `log`."""

    def __init__(self, argv, name, env=None, pass_fds=()):
        self.name = name
        self.log = []
        self.seen = []
        self._items = queue.Queue()
        self._answers = queue.Queue()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1, env=env, pass_fds=pass_fds)
        self._readers = [threading.Thread(target=self._read_output, daemon=True),
                         threading.Thread(target=self._read_errors, daemon=True)]
        for reader in self._readers:
            reader.start()

    # What the subclass decides.

    def is_answer(self, obj):
        """Whether a line answers a command (else it is an item)."""
        return False

    def keeps(self, item):
        """Whether an item a wait passed over stays for later waits."""
        return True

    def took(self, item):
        """Called with each item as it is read, in order, before any wait sees it."""

    # Reading.

    def _read_output(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            try:
                obj = json.loads(line)
            except ValueError:
                obj = None
            if not isinstance(obj, dict):
                self.log.append(line)
                continue
            (self._answers if self.is_answer(obj) else self._items).put(obj)
        self._answers.put(_EXITED)

    def _read_errors(self):
        for line in self.proc.stderr:
            self.log.append(line.rstrip("\n"))

    def _next(self, deadline):
        """The next item written before the deadline, or None."""
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        try:
            item = self._items.get(timeout=left)
        except queue.Empty:
            return None
        self.took(item)
        return item

    def _read_waiting(self):
        """Moves the items written so far to `seen`."""
        while True:
            try:
                item = self._items.get_nowait()
            except queue.Empty:
                return
            self.took(item)
            if self.keeps(item):
                self.seen.append(item)

    def tail(self, lines=8):
        """The end of the log, for failure messages."""
        return self.log[-lines:]

    # Commands.

    def send(self, obj):
        """Writes one command line; its answer, if any, is read by `answer`."""
        self.proc.stdin.write(json.dumps(obj) + "\n")
        self.proc.stdin.flush()

    def answer(self, timeout=15):
        """The next answer, in the order of the commands."""
        timeout *= load_factor()
        try:
            reply = self._answers.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"{self.name} gave no answer within {timeout:.1f} s; log {self.tail()}") from None
        if reply is _EXITED:
            self._answers.put(_EXITED)  # and every later answer
            raise AssertionError(f"{self.name} exited; log {self.tail()}")
        return reply

    def call(self, obj, timeout=15):
        """Sends one command and answers its reply."""
        self.send(obj)
        return self.answer(timeout)

    # Waiting for items.

    def wait(self, predicate, timeout=10, what="item"):
        """The first item not taken yet that satisfies the predicate; the items before it stay."""
        timeout *= load_factor()
        deadline = time.monotonic() + timeout
        for item in self.seen:
            if predicate(item):
                self.seen.remove(item)
                return item
        while True:
            item = self._next(deadline)
            if item is None:
                raise AssertionError(f"{self.name}: no {what} within {timeout:.1f} s; saw {self.seen[-12:]}; "
                                     f"log {self.tail()}")
            if predicate(item):
                return item
            if self.keeps(item):
                self.seen.append(item)

    def wait_until(self, ready, timeout=10, what="state"):
        """The first true value of ready(), asked again after each item read (which stays)."""
        timeout *= load_factor()
        deadline = time.monotonic() + timeout
        while True:
            value = ready()
            if value:
                return value
            item = self._next(deadline)
            if item is None:
                raise AssertionError(f"{self.name}: no {what} within {timeout:.1f} s; log {self.tail()}")
            if self.keeps(item):
                self.seen.append(item)

    def unclaimed(self):
        """The items not taken yet, which stay for later waits."""
        self._read_waiting()
        return list(self.seen)

    def drain(self):
        """Takes every item not taken yet: no later wait sees them."""
        self._read_waiting()
        out, self.seen = self.seen, []
        return out

    # Ending.

    def read_to_end(self, timeout=5):
        """Once the program has ended: waits until all it wrote is read (into `log` and the items)."""
        for reader in self._readers:
            reader.join(timeout=timeout)

    def close_streams(self):
        self.read_to_end()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass

    def stop(self, timeout=10):
        """Closes the program's input, which ends it (killed when it does not end in time)."""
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
        self.close_streams()
