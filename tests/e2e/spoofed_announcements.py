"""Announces other devices' ids from this host, as anyone on a network could: each
ID=FINGERPRINT pair every `interval` seconds to the discovery group, with a control port
where nothing answers. Prints {"spoofing": rounds} after its first rounds, then goes on
until its standard input closes.

usage: spoofed_announcements.py INTERVAL ID=FINGERPRINT...
"""
import json
import select
import socket
import sys

GROUP = ("239.255.42.99", 42420)


def datagram(device_id, fingerprint):
    return json.dumps({"product": "mavrole", "min_protocol_version": 4, "max_protocol_version": 4,
                       "capabilities": 0x2F1B, "device_id": device_id, "device_name": "Spoofed",
                       "platform": "linux", "control_port": 9, "displays": [], "fingerprint": fingerprint},
                      separators=(",", ":")).encode()


def main():
    interval = float(sys.argv[1])
    datagrams = [datagram(*pair.split("=", 1)) for pair in sys.argv[2:]]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rounds = 0
    while True:
        for d in datagrams:
            sock.sendto(d, GROUP)
        rounds += 1
        if rounds == 10:
            print(json.dumps({"spoofing": rounds}), flush=True)
        if select.select([sys.stdin], [], [], interval)[0] and not sys.stdin.readline():
            return


if __name__ == "__main__":
    main()
