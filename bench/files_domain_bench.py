#!/usr/bin/env python3
"""The file server and the file domain over real leases, against the core's own download
measured in the same run (as root, release build). Every run measures, one after another:
  - core:   files_bench's download of a 1 GiB file between two core-host processes
            (accept to files_received, written to disk);
  - server: the same file through the file server from a real lease (a peer core in one
            namespace, the file server host with its core in another) to a client socket;
  - mount:  `cat` of the same file through the mounted provider, fed by that server;
  - first byte: open and read one byte of cold files through the mount (a fresh clip);
  - ls -R of a published clip of 10,000 entries.
Each server and mount read uses a fresh offer and clip, so nothing comes from a cache.
The processes run in namespaces of their own (tests/netns_rig.sh), so nothing reaches the
real network.

Usage: bench/files_domain_bench.py [--build DIR] [--runs N] [--mib N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
import on_path  # noqa: F401,I001 - first: the test support on the path
import mavrole_test.core_host  # noqa: E402
import mavrole_test.file_domain  # noqa: E402
from mavrole_test.fetch_wire import fetch_entry  # noqa: E402
from mavrole_test.file_domain import MIB  # noqa: E402


def core_download(src, core_host, work):
    """files_bench's core download of src: MB/s, or None when it failed."""
    out = subprocess.run([sys.executable, os.path.join(HERE, "files_bench.py"), "--label", "big", "--core-host",
                          core_host, "--work", work, src], capture_output=True, text=True)
    for line in out.stdout.splitlines():
        words = line.split()
        if words[:2] == ["files_bench_result", "big"] and len(words) >= 3:
            try:
                return float(words[2])
            except ValueError:
                break
    print(out.stdout[-2000:], out.stderr[-2000:], file=sys.stderr)
    return None


def fetch_direct(domain, clip, entry):
    """The whole entry over files.sock, frames read into one buffer and dropped."""
    return fetch_entry(os.path.join(domain.container, "files.sock"), clip, entry, rcvbuf=4 * MIB,
                       secret=domain.secret)


def ten_thousand(folder):
    """A folder of 10,000 entries in an offer: itself, 99 folders and 9,900 empty files."""
    top = os.path.join(folder, "tree10k")
    for d in range(99):
        sub = os.path.join(top, f"d{d:02}")
        os.makedirs(sub)
        for n in range(100):
            open(os.path.join(sub, f"f{n:03}.txt"), "w").close()
    return top


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "rel"))
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--mib", type=int, default=1024)
    p.add_argument("--first-bytes", type=int, default=8, help="cold files per run for the time to first byte")
    args = p.parse_args()
    if os.geteuid() != 0:
        sys.exit("files_domain_bench: needs root (network namespaces, FUSE)")
    build = os.path.abspath(args.build)
    core_host = os.path.join(build, "tools", "core-host")
    mavrole_test.core_host.CORE_HOST = core_host
    mavrole_test.file_domain.BUILD = build
    mavrole_test.file_domain.SERVER_HOST = os.path.join(build, "app", "tests", "mavrole-file-server-host")
    for exe in (core_host, mavrole_test.file_domain.SERVER_HOST):
        if not os.access(exe, os.X_OK):
            sys.exit(f"files_domain_bench: no {exe} (build core-host and mavrole-file-server-host)")

    tmp = tempfile.mkdtemp(prefix="mavrole-domain-bench-")
    domains = []
    results = {k: [] for k in ("core", "server", "mount", "first_byte_ms", "first_of_clip_ms", "ls_R_s")}
    try:
        src = os.path.join(tmp, "src")
        os.makedirs(os.path.join(src, "ttfb"))
        big = os.path.join(src, "big.bin")
        print(f"generating {args.mib} MiB of random bytes", flush=True)
        block = os.urandom(MIB)
        with open(big, "wb") as f:
            for i in range(args.mib):
                f.write(block[i % 251:] + block[:i % 251])
        for i in range(args.first_bytes):
            with open(os.path.join(src, "ttfb", f"f{i}.bin"), "wb") as f:
                f.write(os.urandom(4 * MIB))
        tree = ten_thousand(src)
        # The client socket of the server run is this Python, showing the server's secret;
        # the mount's is the provider.
        direct_tmp = os.path.join(tmp, "direct")
        os.mkdir(direct_tmp)
        direct = mavrole_test.file_domain.Domain(direct_tmp)
        domains.append(direct)
        mount_tmp = os.path.join(tmp, "mount")
        os.mkdir(mount_tmp)
        mounted = mavrole_test.file_domain.Domain(mount_tmp)
        domains.append(mounted)
        work = os.path.join(tmp, "work")
        os.mkdir(work)

        for run in range(args.runs):
            print(f"== run {run + 1}", flush=True)
            mbps = core_download(big, core_host, work)
            results["core"].append(mbps)
            print(f"core download        {mbps} MB/s", flush=True)

            clip, entries = direct.offer([big], publish=False)
            t = time.perf_counter()
            n = fetch_direct(direct, clip, 0)
            took = time.perf_counter() - t
            assert n == entries[0]["size"], (n, entries)
            results["server"].append(n / took / 1e6)
            print(f"file server, socket  {n / took / 1e6:.1f} MB/s", flush=True)
            direct.h.call("retire", clip=clip)

            clip, _ = mounted.offer([big])
            path = os.path.join(mounted.mount, clip, "big.bin")
            t = time.perf_counter()
            subprocess.run(["/bin/cat", path], stdout=subprocess.DEVNULL, check=True)
            took = time.perf_counter() - t
            results["mount"].append(os.path.getsize(big) / took / 1e6)
            print(f"cat through mount    {os.path.getsize(big) / took / 1e6:.1f} MB/s", flush=True)
            mounted.h.call("retire", clip=clip)
            mounted.files_tool("signal")

            clip, _ = mounted.offer([os.path.join(src, "ttfb")])
            for i in range(args.first_bytes):
                t = time.perf_counter()
                with open(os.path.join(mounted.mount, clip, "ttfb", f"f{i}.bin"), "rb") as f:
                    assert len(f.read(1)) == 1
                ms = (time.perf_counter() - t) * 1e3
                results["first_byte_ms"].append(ms)
                if i == 0:
                    results["first_of_clip_ms"].append(ms)
            mounted.h.call("retire", clip=clip)
            mounted.files_tool("signal")

            clip, entries = mounted.offer([tree])
            assert len(entries) == 10000, len(entries)
            t = time.perf_counter()
            subprocess.run(["/bin/ls", "-R", os.path.join(mounted.mount, clip)], stdout=subprocess.DEVNULL, check=True)
            results["ls_R_s"].append(time.perf_counter() - t)
            print(f"ls -R 10,000 entries {results['ls_R_s'][-1]:.3f} s", flush=True)
            mounted.h.call("retire", clip=clip)
            mounted.files_tool("signal")
    finally:
        for d in domains:
            d.close()
        shutil.rmtree(tmp, ignore_errors=True)

    def row(name, values, fmt="{:.1f}"):
        print(f"{name:<34}" + " ".join(fmt.format(v) if v is not None else "-" for v in values))

    print(f"\n== summary: {args.mib} MiB file, {args.runs} runs (MB = 10^6 bytes)")
    row("core download MB/s", results["core"])
    row("file server to socket MB/s", results["server"])
    row("cat through the mount MB/s", results["mount"])
    pairs = [(s, m, c) for s, m, c in zip(results["server"], results["mount"], results["core"]) if c]
    server_ratio = [s / c for s, _, c in pairs]
    mount_ratio = [m / c for _, m, c in pairs]
    if pairs:
        row("server / core (goal >= 0.7)", server_ratio, "{:.2f}")
        row("mount / core (goal >= 0.5)", mount_ratio, "{:.2f}")
        print(f"{'  medians':<34}server {statistics.median(server_ratio):.2f}, mount {statistics.median(mount_ratio):.2f}")
    print(f"{'first byte ms, p50 (goal < 50)':<34}{statistics.median(results['first_byte_ms']):.1f} "
          f"(first file of each clip, with its lease open: "
          + " ".join(f"{x:.1f}" for x in results["first_of_clip_ms"]) + ")")
    row("ls -R 10,000 entries s (goal < 1)", results["ls_R_s"], "{:.3f}")


if __name__ == "__main__":
    main()
