"""Replays QUIC Initials at a host from many source addresses at a steady rate.

    initials_flood.py INITIALS TARGET PORTS SOURCES RATE

INITIALS is a file of datagrams, one per line in hex; PORTS and SOURCES are comma-separated;
RATE is datagrams per second, spread over every source, port and datagram in turn. Writes a
JSON line after every second of flooding ({"flooded": seconds, "rate": rate so far}) and, when
a line arrives on its input or the input ends, one with its figures ({"sent", "seconds",
"rate", "retries", "answers"}) before it exits. Retries count the QUIC Retry packets the target sent
back; answers every datagram it sent back."""
import json
import select
import socket
import sys
import time


def is_retry(packet):
    return len(packet) > 5 and packet[0] & 0xF0 == 0xF0 and packet[1:5] == b"\x00\x00\x00\x01"


def main():
    initials_path, target, ports, sources, rate = sys.argv[1:6]
    with open(initials_path) as f:
        packets = [bytes.fromhex(line.strip()) for line in f if line.strip()]
    ports = [int(p) for p in ports.split(",")]
    rate = float(rate)
    sockets = []
    for source in sources.split(","):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((source, 0))
        s.setblocking(False)
        sockets.append(s)
    poller = select.poll()
    by_fd = {}
    for s in sockets:
        poller.register(s, select.POLLIN)
        by_fd[s.fileno()] = s
    poller.register(sys.stdin, select.POLLIN)

    sent = retries = answers = 0
    start = time.monotonic()
    reported = 0
    # Whole combinations turn over: socket, port and datagram each advance by their own step.
    n_sockets, n_ports, n_packets = len(sockets), len(ports), len(packets)
    while True:
        now = time.monotonic()
        due = int((now - start) * rate)
        burst_end = min(due, sent + 2000)
        while sent < burst_end:
            s = sockets[sent % n_sockets]
            port = ports[(sent // n_sockets) % n_ports]
            packet = packets[(sent * 7919) % n_packets]
            try:
                s.sendto(packet, (target, port))
            except (BlockingIOError, ConnectionRefusedError):
                pass
            sent += 1
        if now - start >= reported + 1:
            reported += 1
            print(json.dumps({"flooded": reported, "rate": sent / (now - start)}), flush=True)
        stop = False
        for fd, _ in poller.poll(1):
            if fd == sys.stdin.fileno():
                stop = True
                continue
            s = by_fd[fd]
            while True:
                try:
                    packet = s.recv(2048)
                except (BlockingIOError, ConnectionRefusedError):
                    break
                answers += 1
                if is_retry(packet):
                    retries += 1
        if stop:
            break
    seconds = time.monotonic() - start
    print(json.dumps({"sent": sent, "seconds": seconds, "rate": sent / seconds, "retries": retries,
                      "answers": answers}), flush=True)


if __name__ == "__main__":
    main()
