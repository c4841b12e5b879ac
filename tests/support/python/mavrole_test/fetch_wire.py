"""The protocol on files.sock, as the file provider and the file server speak it: one
connection carries the program's secret on a line of its own (from a provider started
without one, nothing), one request line (JSON, line feed) and one answer of frames, each a
4-byte big-endian length and that many bytes, up to an empty frame; a length of
FAILURE_LENGTH and one byte (FAILURE_UNAVAILABLE, FAILURE_INTERRUPTED) ends it with a failure."""
import json
import os
import re
import socket
import struct
import subprocess

# The limits are read from their one definition, the C++ header, so the two never differ.
HEADER = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                       "libs", "clips", "fetch_wire.h"))


def _constant(name):
    with open(HEADER) as f:
        found = re.search(rf"\b{name}\s*=\s*(0x[0-9A-Fa-f]+|\d+)\s*;", f.read())
    if not found:
        raise ImportError(f"no {name} in {HEADER}")
    return int(found.group(1), 0)


FRAME_LIMIT = _constant("frame_limit")  # the most bytes one frame carries
FAILURE_LENGTH = _constant("failure_length")
# clips::FetchFailure in the same header.
FAILURE_UNAVAILABLE = 1
FAILURE_INTERRUPTED = 2
REQUEST_LIMIT = 4096  # the longest request line a server reads
END = struct.pack(">I", 0)


def new_secret():
    """A secret as the program makes one for a run (clips/secret.h)."""
    return os.urandom(32).hex()


def handing(secret, argv):
    """The command line that starts `argv` with `secret` on its descriptor 3, as the program
    hands it to the helper (a pipe holding it), and the descriptor to pass to it and close
    once it started: (argv, fd)."""
    r, w = os.pipe()
    os.write(w, secret.encode())
    os.close(w)
    return ["/bin/sh", "-c", f'exec "$0" "$@" 3<&{r}', *argv], r


def run_handing(secret, argv, **kwargs):
    """subprocess.run of `argv` with `secret` on its descriptor 3."""
    wrapped, fd = handing(secret, argv)
    try:
        return subprocess.run(wrapped, pass_fds=(fd,), **kwargs)
    finally:
        os.close(fd)


def request(clip, entry, offset=None, length=None):
    """One request line: the whole entry, or the byte range given."""
    req = {"clip": clip, "entry": entry}
    if offset is not None:
        req["offset"] = offset
    if length is not None:
        req["length"] = length
    return json.dumps(req).encode() + b"\n"


def frame(data):
    """One frame carrying `data` (at most FRAME_LIMIT bytes)."""
    assert len(data) <= FRAME_LIMIT
    return struct.pack(">I", len(data)) + data


def failure(code):
    """The frame that ends an answer with a failure."""
    return struct.pack(">IB", FAILURE_LENGTH, code)


def read_line(conn):
    """The line a server reads on a connection (without its line feed), or None when it is
    missing or too long."""
    line = b""
    while not line.endswith(b"\n"):
        c = conn.recv(1)
        if not c or len(line) > REQUEST_LIMIT:
            return None
        line += c
    return line[:-1]


def _object(line):
    try:
        value = json.loads(line) if line is not None else None
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def parse_request(line):
    """The request in a line (a dict), or None when it is not one."""
    req = _object(line)
    if req is None:
        return None
    clip, entry = req.get("clip"), req.get("entry")
    if not isinstance(clip, str) or not isinstance(entry, int) or "/" in clip:
        return None
    return req


def read_request(conn):
    """The request a server reads on a connection (a dict), or None when the line is missing,
    too long or not a request."""
    return parse_request(read_line(conn))


def space_report(line):
    """The provider's report that its cache has no room for a file ({"clip", "entry",
    "needed", "available"}), or None when the line is not one."""
    report = (_object(line) or {}).get("no_space")
    return report if isinstance(report, dict) else None


def fetch_entry(sock_path, clip, entry, into=None, rcvbuf=None, secret=None):
    """Reads one whole entry as the provider does (showing the secret, when given); writes it
    to `into` when given, else drops it. Returns the byte count; a failure frame raises
    RuntimeError."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(sock_path)
        if rcvbuf:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        s.sendall((secret.encode() + b"\n" if secret else b"") + request(clip, entry))
        buf = bytearray(FRAME_LIMIT + 4)
        view = memoryview(buf)
        total = 0

        def exact(n):
            got = 0
            while got < n:
                k = s.recv_into(view[got:n])
                if not k:
                    raise EOFError("the server closed the connection")
                got += k

        while True:
            exact(4)
            (n,) = struct.unpack(">I", buf[:4])
            if n == FAILURE_LENGTH:
                exact(1)
                raise RuntimeError(f"failure frame {buf[0]}")
            if n == 0:
                return total
            exact(n)
            if into:
                into.write(view[:n])
            total += n
    finally:
        s.close()
