"""Reading one entry straight from files.sock, the way the file provider does: a JSON request
line, then length-prefixed frames up to an empty one (0xFFFFFFFF and one byte: a failure)."""
import json
import socket
import struct


def fetch_entry(sock_path, clip, entry, into=None, rcvbuf=None):
    """Reads the whole entry; writes it to `into` when given, else drops it. Returns the byte count."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sock_path)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.sendall(json.dumps({"clip": clip, "entry": entry}).encode() + b"\n")
    buf = bytearray(262144 + 4)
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
        if n == 0xFFFFFFFF:
            exact(1)
            raise RuntimeError(f"failure frame {buf[0]}")
        if n == 0:
            break
        exact(n)
        if into:
            into.write(view[:n])
        total += n
    s.close()
    return total
