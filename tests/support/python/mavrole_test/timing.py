"""How long the tests wait: the machine's load stretches every time figure."""
import os
import select
import time


def load_factor():
    """How oversubscribed the processors this test may use are (1.0 when not at all).

    Every time figure of these tests, a wait's timeout or a bound that is itself the
    behaviour (how soon peers hear each other, how fast a program ends), stretches by this
    factor, capped: an idle machine checks them exactly as written, while on two busy
    processors (CI under load) events that come seconds late do not fail a test.
    """
    cpus = max(1, len(os.sched_getaffinity(0)))
    # The one-minute average lags behind a burst of tests starting together, so the
    # processes runnable or waiting for the disk right now (less this one) count too, as
    # they do in the average.
    load = os.getloadavg()[0]
    try:
        with open("/proc/stat") as f:
            now = dict(line.split()[:2] for line in f if line.startswith("procs_"))
        load = max(load, int(now["procs_running"]) - 1 + int(now["procs_blocked"]))
    except (OSError, ValueError, KeyError):
        pass
    return min(4.0, max(1.0, load / cpus))


def until(check, timeout, what, every=0.05):
    """The first true value of check(), asked every `every` seconds: the one way these
    tests wait for something another process does. `timeout` is only the ceiling for a
    fault (the event never comes) and stretches by load_factor(); a bound that is itself
    the behaviour is asserted by the caller on the time it measured."""
    limit = timeout * load_factor()
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {limit:.1f} s")
        time.sleep(every)


def settled(read, quiet, timeout, what, every=0.05):
    """Waits until read() has answered the same value for `quiet` seconds (a file no longer
    being written, a pointer at rest) and answers that value."""
    last, since = [object()], [time.monotonic()]

    def still():
        value = read()
        if value != last[0]:
            last[0], since[0] = value, time.monotonic()
            return False
        return time.monotonic() - since[0] >= quiet

    until(still, timeout, what, every)
    return last[0]


def ended(pids, timeout, what):
    """Waits for every process in pids (children or not) to end, on their pidfds: returns
    as soon as the last one has ended. A zombie has ended; so has a pid already gone.
    `timeout` stretches by load_factor(); the failure names the processes still running."""
    limit = timeout * load_factor()
    deadline = time.monotonic() + limit
    fds = {}
    try:
        for pid in pids:
            try:
                fds[os.pidfd_open(int(pid))] = int(pid)
            except ProcessLookupError:
                pass
        poller = select.poll()
        for fd in fds:
            poller.register(fd, select.POLLIN)
        running = set(fds)
        while running:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {what} within {limit:.1f} s: {sorted(fds[fd] for fd in running)} still run")
            for fd, _ in poller.poll(left * 1000):
                running.discard(fd)
                poller.unregister(fd)
    finally:
        for fd in fds:
            os.close(fd)
