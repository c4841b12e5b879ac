#!/usr/bin/env python3
"""One file download between two core-host processes, each in a namespace of the rig.

Host A puts SRC (a file or a folder) on its clipboard as a text/uri-list; host B accepts
the offer and the time from accept to "files_received" is measured, while B's memory is
sampled. The received tree is compared with SRC by hash. Needs root.

    files_bench.py [--label L] [--loss N] [--timeout S] [--baseline-mbps X --baseline-fps Y]
                   [--ratio-of bytes|files] [--each-file] SRC

With --loss N both hosts drop N % of every packet they send (an nftables rule in each
namespace, in place before the hosts start).

From accept to the end, `perf stat` counts each host's context switches and system calls
(every thread, the disk writer included); they are printed per 1,000 files and, for large
transfers, per 256 MiB.

The last line of output is machine-readable for files_bench.sh:
    files_bench_result LABEL MBPS FILES_PER_S PEAK_MIB GROWTH_MIB RATIO SWITCHES SYSCALLS
(SWITCHES and SYSCALLS: both hosts together, per 1,000 files; "-" when perf is missing)
Exit status: 0 done and verified, 1 failed or wrong bytes, 3 a step timed out.
"""
import argparse
import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True  # nothing may be written next to the test support
import on_path  # noqa: F401,E402 - the test support on the path
import mavrole_test.core_host  # noqa: E402
import mavrole_test.rig  # noqa: E402


class Timeout(Exception):
    pass


def tree_hashes(top):
    """{path relative to top's parent: (size, sha256)} for every regular file of top."""
    base = os.path.dirname(os.path.abspath(top).rstrip("/"))
    found = {}

    def add(path):
        h = hashlib.sha256()
        with open(path, "rb") as f:
            while chunk := f.read(1 << 20):
                h.update(chunk)
        found[os.path.relpath(path, base)] = (os.path.getsize(path), h.hexdigest())

    if os.path.isfile(top):
        add(top)
    for folder, _, names in os.walk(top):
        for name in names:
            if os.path.isfile(os.path.join(folder, name)) and not os.path.islink(os.path.join(folder, name)):
                add(os.path.join(folder, name))
    return found


def uri_list(paths):
    return "".join("file://" + urllib.parse.quote(os.path.abspath(p)) + "\r\n" for p in paths)


def offered_paths(source, each_file):
    """The source itself, or with each_file every file of the folder on its own line."""
    if not each_file:
        return [source]
    return sorted(os.path.join(source, n) for n in os.listdir(source) if os.path.isfile(os.path.join(source, n)))


class MemorySampler:
    """VmRSS of one process every 100 ms, and its VmHWM."""

    def __init__(self, pid):
        self.pid, self.samples, self.stop_flag = pid, [], threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def status_kib(self, field):
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def comm(self):
        try:
            with open(f"/proc/{self.pid}/comm") as f:
                return f.read().strip()
        except OSError:
            return None

    def _run(self):
        while not self.stop_flag.is_set():
            rss = self.status_kib("VmRSS")
            if rss is not None:
                self.samples.append((time.monotonic(), rss))
            self.stop_flag.wait(0.1)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stop_flag.set()
        self.thread.join()


class PerfCounts:
    """`perf stat` attached to one process: its context switches and system calls, all threads."""

    EVENTS = ("context-switches", "raw_syscalls:sys_enter")

    def __init__(self, pid, work):
        self.out = os.path.join(work, f"perf-{pid}.csv")
        self.proc = None
        if shutil.which("perf"):
            self.proc = subprocess.Popen(["perf", "stat", "-x,", "-o", self.out, "-e", ",".join(self.EVENTS),
                                          "-p", str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        """{event: count}, or {} when perf did not run."""
        if not self.proc:
            return {}
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return {}
        found = {}
        try:
            with open(self.out) as f:
                for line in f:
                    parts = line.strip().split(",")
                    if len(parts) > 2 and parts[2] in self.EVENTS and parts[0].isdigit():
                        found[parts[2]] = int(parts[0])
        except OSError:
            pass
        return found


ROUTINE = ("latency", "link_quality", "files_progress")


def notable(host):
    """The host's last events that say something, routine measurements left out."""
    return [e for e in host.drain() if e.get("event") not in ROUTINE][-12:]


def wait_event(host, predicate, timeout, what, others=()):
    try:
        return host.wait(predicate, timeout=timeout, what=what)
    except AssertionError:
        report = "; ".join(f"{h.name} saw {notable(h)}" for h in (host, *others))
        raise Timeout(f"{host.name}: no {what} within {timeout:.0f} s; {report}") from None


def wait_offer(a, b, timeout):
    """B's files_offered, or A's files_not_shared as soon as it appears."""
    deadline = time.monotonic() + timeout
    while True:
        refused = [e for e in a.drain() if e.get("event") == "files_not_shared"]
        if refused:
            return refused[0]
        try:
            return b.wait(lambda e: e.get("event") == "files_offered", timeout=0.5, what="files_offered")
        except AssertionError:
            if time.monotonic() >= deadline:
                raise Timeout(f"beta: no files_offered within {timeout:.0f} s; beta saw {notable(b)}; "
                              f"alpha saw {notable(a)}") from None


def host_config(download_dir):
    return dict(clipboard=True, files=True, on_demand_files=False, download_directory=download_dir,
                max_auto_receive_bytes=0)


def mib(kib):
    return kib / 1024.0


def run(args, work):
    source = os.path.abspath(args.src)
    print(f"[{args.label}] hashing the source", flush=True)
    expected = {}
    for path in offered_paths(source, args.each_file):
        expected.update(tree_hashes(path))
    total = sum(size for size, _ in expected.values())
    print(f"[{args.label}] {len(expected)} files, {total} bytes", flush=True)

    rig = mavrole_test.rig.Rig(2)
    hosts = []
    try:
        if args.loss:
            for index in (1, 2):
                rig.lose(index, args.loss)
            print(f"[{args.label}] both hosts drop {args.loss} % of the packets they send", flush=True)
        a = mavrole_test.core_host.Host(rig, 1, "alpha", **host_config(os.path.join(work, "a-downloads")))
        hosts.append(a)
        b_downloads = os.path.join(work, "b-downloads")
        b = mavrole_test.core_host.Host(rig, 2, "beta", **host_config(b_downloads))
        hosts.append(b)

        wait_event(a, lambda e: e.get("event") == "peer_up" and e["peer"]["id"] == b.device_id, 15, "peer_up")
        if not a.call("qx_core_connect", peer_id=b.device_id)["result"]:
            print("qx_core_connect refused", file=sys.stderr)
            return 1
        for me, other in ((a, b), (b, a)):
            wait_event(me, lambda e, o=other: e.get("event") == "connected" and e["peer"]["id"] == o.device_id,
                       15, "connected")
        print(f"[{args.label}] connected", flush=True)
        a.drive(b.device_id)  # the clipboard, and with it the offer, follows control

        uris = uri_list(offered_paths(source, args.each_file)).encode()
        clip = {"formats": [{"mime": "text/uri-list", "data": base64.b64encode(uris).decode()}]}
        if not a.call("qx_core_set_clipboard", json=json.dumps(clip), timeout=60)["result"]:
            print("qx_core_set_clipboard refused", file=sys.stderr)
            return 1
        offer = wait_offer(a, b, args.offer_timeout)
        if offer.get("event") == "files_not_shared":
            print(f"[{args.label}] host A did not share the files: {offer}", file=sys.stderr)
            print(f"files_bench_result {args.label} not_shared", flush=True)
            return 1
        transfer = offer["transfer"]
        print(f"[{args.label}] offered: transfer {transfer}, {offer.get('count')} files, "
              f"{offer.get('total_size')} bytes", flush=True)

        sampler = MemorySampler(b.proc.pid)
        if sampler.comm() != "core-host":
            print(f"[{args.label}] warning: pid {b.proc.pid} is {sampler.comm()!r}, not core-host", file=sys.stderr)
        hwm_before = sampler.status_kib("VmHWM")
        rss_before = sampler.status_kib("VmRSS")
        perf = [PerfCounts(h.proc.pid, work) for h in (a, b)]
        time.sleep(0.3)  # lets perf attach before the transfer starts
        sampler.start()
        start = time.monotonic()
        if not b.call("qx_core_accept_files", transfer=transfer)["result"]:
            sampler.stop()
            for p in perf:
                p.stop()
            print("qx_core_accept_files refused", file=sys.stderr)
            return 1
        try:
            end = wait_event(b, lambda e: e.get("event") in ("files_received", "files_failed")
                             and e.get("transfer") == transfer, args.timeout, "files_received", (a,))
        finally:
            took = time.monotonic() - start
            hwm_after = sampler.status_kib("VmHWM")
            sampler.stop()
            counted = [p.stop() for p in perf]
        if end["event"] == "files_failed":
            print(f"[{args.label}] download failed after {took:.1f} s: {end.get('reason')}", file=sys.stderr)
            print(f"files_bench_result {args.label} failed", flush=True)
            return 1

        got = tree_hashes_in(b_downloads)
        ok = got == expected
        if not ok:
            missing = [p for p in expected if p not in got]
            wrong = [p for p in expected if p in got and got[p] != expected[p]]
            extra = [p for p in got if p not in expected]
            print(f"[{args.label}] received bytes differ: {len(missing)} missing, {len(wrong)} different, "
                  f"{len(extra)} unexpected; e.g. {(missing + wrong + extra)[:3]}", file=sys.stderr)

        rss = [kib for _, kib in sampler.samples] or [rss_before or 0]
        mbps, fps = total / 1e6 / took, len(expected) / took
        # The high-water mark catches peaks between samples: an upper bound on the growth.
        growth = mib(max(hwm_after or 0, max(rss)) - (rss_before or 0))
        print(f"[{args.label}] core transfer (QUIC), accept to files_received")
        print(f"  bytes          {total}")
        print(f"  files          {len(expected)}")
        print(f"  seconds        {took:.3f}")
        print(f"  MB/s           {mbps:.1f}")
        print(f"  files/s        {fps:.1f}")
        print(f"  B VmHWM        {mib(hwm_before or 0):.1f} MiB before accept, {mib(hwm_after or 0):.1f} MiB after")
        print(f"  B VmRSS        {mib(rss_before or 0):.1f} MiB at accept; while receiving min {mib(min(rss)):.1f}, "
              f"max {mib(max(rss)):.1f} MiB over {len(rss)} samples")
        print(f"  B growth       at most {growth:.1f} MiB (VmHWM after minus VmRSS at accept)")
        print(f"  B VmRSS trace  " + " ".join(f"{mib(rss[i * (len(rss) - 1) // 9]):.0f}" for i in range(10)) + " MiB")
        ratio = ""
        if args.baseline_mbps and args.baseline_fps:
            r_bytes, r_files = mbps / args.baseline_mbps, fps / args.baseline_fps
            ratio = f"{r_bytes if args.ratio_of == 'bytes' else r_files:.3f}"
            print(f"  vs tls_copy    {r_bytes:.3f} of its MB/s, {r_files:.3f} of its files/s")
        per_k = {}
        if all(counted):
            files = max(1, len(expected))
            for name, key in (("A", 0), ("B", 1)):
                sw, sc = counted[key]["context-switches"], counted[key]["raw_syscalls:sys_enter"]
                line = f"{sw * 1000 / files:.0f} switches, {sc * 1000 / files:.0f} syscalls per 1,000 files"
                if total >= 64 << 20:
                    line += f"; {sw * (256 << 20) / total:.0f}, {sc * (256 << 20) / total:.0f} per 256 MiB"
                print(f"  host {name}         {line}")
            per_k = {k: sum(c[k] for c in counted) * 1000 / files for k in PerfCounts.EVENTS}
        print(f"  verified       {'yes, every file by SHA-256' if ok else 'NO'}")
        sw = f"{per_k['context-switches']:.0f}" if per_k else "-"
        sc = f"{per_k['raw_syscalls:sys_enter']:.0f}" if per_k else "-"
        print(f"files_bench_result {args.label} {mbps:.1f} {fps:.1f} {mib(hwm_after or 0):.1f} {growth:.1f} "
              f"{ratio or '-'} {sw} {sc}", flush=True)
        return 0 if ok else 1
    finally:
        for h in hosts:
            h.stop()
        rig.down()


def tree_hashes_in(folder):
    """tree_hashes of everything a download left in `folder`, relative to the folder."""
    found = {}
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            found.update(tree_hashes(os.path.join(folder, name)))
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("src")
    p.add_argument("--label", default="files")
    p.add_argument("--core-host", default=os.environ.get("MAVROLE_CORE_HOST",
                                                        os.path.join(ROOT, "build", "bench", "tools", "core-host")))
    p.add_argument("--loss", type=int, default=0, choices=range(100), metavar="N",
                   help="percent of packets each host drops (0 to 99)")
    p.add_argument("--timeout", type=float, default=900, help="seconds from accept to files_received")
    p.add_argument("--offer-timeout", type=float, default=120, help="seconds from clipboard to files_offered")
    p.add_argument("--baseline-mbps", type=float)
    p.add_argument("--baseline-fps", type=float)
    p.add_argument("--ratio-of", choices=("bytes", "files"), default="bytes",
                   help="which rate the summary ratio compares: MB/s or files/s")
    p.add_argument("--each-file", action="store_true",
                   help="offer the files of the SRC folder one by one instead of the folder")
    p.add_argument("--work", help="folder for the download folders (default: a new one under /tmp)")
    args = p.parse_args()

    if os.geteuid() != 0:
        print("files_bench.py: needs root (network namespaces)", file=sys.stderr)
        return 1
    if not os.access(args.core_host, os.X_OK):
        print(f"files_bench.py: no core-host at {args.core_host}", file=sys.stderr)
        return 1
    mavrole_test.core_host.CORE_HOST = os.path.abspath(args.core_host)
    work = tempfile.mkdtemp(prefix="mavrole-download-", dir=args.work or "/tmp")
    try:
        return run(args, work)
    except Timeout as e:
        print(f"[{args.label}] timed out: {e}", file=sys.stderr)
        print(f"files_bench_result {args.label} timeout", flush=True)
        return 3
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
