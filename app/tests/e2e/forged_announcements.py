"""Announces forged devices to the discovery port on this host's loopback, as anyone on a
network could: `count` devices over `seconds`, each announced again every 2 s so that none
expires. Prints {"announced": n} once all are out, then keeps them alive until stopped.

usage: forged_announcements.py COUNT SECONDS [PORT]
"""
import json
import socket
import sys
import time
import uuid

REPEAT = 2.0


def datagram(index, device_id):
    return json.dumps({"product": "mavrole", "min_protocol_version": 4, "max_protocol_version": 4,
                       "capabilities": 1, "device_id": device_id, "device_name": f"Forged {index:05}",
                       "platform": "linux", "control_port": 9, "displays": [], "fingerprint": None},
                      separators=(",", ":")).encode()


def main():
    count, seconds = int(sys.argv[1]), float(sys.argv[2])
    target = ("127.0.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 42420)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sent = []
    start = time.monotonic()
    next_repeat = start + REPEAT
    told = False
    while True:
        now = time.monotonic()
        due = count if seconds <= 0 else min(count, int(count * (now - start) / seconds) + 1)
        while len(sent) < due:
            sent.append(datagram(len(sent), str(uuid.uuid4())))
            sock.sendto(sent[-1], target)
        if len(sent) == count and not told:
            print(json.dumps({"announced": count}), flush=True)
            told = True
        if now >= next_repeat:
            next_repeat = now + REPEAT
            for d in sent:
                sock.sendto(d, target)
        time.sleep(0.05)


if __name__ == "__main__":
    main()
