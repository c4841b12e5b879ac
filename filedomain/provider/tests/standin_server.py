#!/usr/bin/env python3
"""A stand-in for the application's file server: speaks the fetch wire on files.sock and
serves entries of the clips whose manifests are in Clips/, reading the bytes from
ROOT/<clip id>/<entry path>. Keeps counters in a JSON file for the tests."""
import argparse
import json
import os
import socket
import threading
import time

from mavrole_test import fetch_wire
from mavrole_test.fetch_wire import FRAME_LIMIT


class Server:
    def __init__(self, container, root, stats, delay):
        self.container, self.root, self.stats_path, self.delay = container, root, stats, delay
        self.lock = threading.Lock()
        self.stats = {"requests": 0, "open": 0, "bytes": 0, "ranges": [], "reports": []}
        self.write_stats()

    def write_stats(self):
        tmp = self.stats_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.stats, f)
        os.replace(tmp, self.stats_path)

    def count(self, **changes):
        with self.lock:
            for k, v in changes.items():
                if isinstance(self.stats[k], list):
                    self.stats[k].append(v)
                else:
                    self.stats[k] += v
            self.write_stats()

    def answer(self, conn):
        pending = 0
        self.count(open=1, requests=1)
        try:
            line = fetch_wire.read_line(conn)
            report = fetch_wire.space_report(line)
            if report is not None:
                self.count(reports=report)
                return
            req = fetch_wire.parse_request(line)
            if req is None:
                return
            clip, entry = req["clip"], req["entry"]
            try:
                with open(os.path.join(self.container, "Clips", clip + ".json")) as f:
                    manifest = json.load(f)
                e = manifest["entries"][entry] if 0 <= entry < len(manifest["entries"]) else None
            except Exception:
                e = None
            if e is None or e.get("dir"):
                conn.sendall(fetch_wire.failure(fetch_wire.FAILURE_UNAVAILABLE))
                return
            size = e.get("size", 0)
            offset = req.get("offset", 0)
            length = req.get("length", size)
            start = min(offset, size)
            end = min(size, start + length)
            self.count(ranges=[entry, start, end - start])
            pending = 0
            with open(os.path.join(self.root, clip, e["path"]), "rb") as f:
                f.seek(start)
                at = start
                while at < end:
                    data = f.read(min(FRAME_LIMIT, end - at))
                    if not data:
                        conn.sendall(fetch_wire.failure(fetch_wire.FAILURE_INTERRUPTED))
                        return
                    conn.sendall(fetch_wire.frame(data))
                    pending += len(data)
                    if pending >= 4 * FRAME_LIMIT:  # counted in steps, not per frame
                        self.count(bytes=pending)
                        pending = 0
                    at += len(data)
                    if self.delay:
                        time.sleep(self.delay)
            conn.sendall(fetch_wire.END)
        except OSError:
            pass
        finally:
            if pending:
                self.count(bytes=pending)
            conn.close()
            self.count(open=-1)

    def serve(self, path):
        if os.path.exists(path):
            os.unlink(path)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(path)
        os.chmod(path, 0o600)
        s.listen(16)
        while True:
            conn, _ = s.accept()
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--container", required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--stats", required=True)
    p.add_argument("--delay", type=float, default=0.0)
    a = p.parse_args()
    Server(a.container, a.root, a.stats, a.delay).serve(os.path.join(a.container, "files.sock"))
