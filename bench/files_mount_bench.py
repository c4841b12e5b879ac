#!/usr/bin/env python3
"""The file domain's mount against its own baseline, in one run (as root, release build):
  - a 1 GiB file read with `cat` through the mount vs the same entry read straight from
    the stand-in file server over files.sock (the mount's only source);
  - time to the first byte of a file through the mount;
  - `ls -R` of a published clip of 10,000 entries.
Every run publishes a fresh clip, so nothing is answered from the cache.
Usage: bench/files_mount_bench.py BUILD_DIR [RUNS]"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "..", "filedomain", "provider", "tests", "standin_server.py")
GIB = 1 << 30

sys.dont_write_bytecode = True
import on_path  # noqa: F401,E402 - the test support on the path (also the stand-in server's)
from mavrole_test.fetch_wire import fetch_entry  # noqa: E402


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    tmp = tempfile.mkdtemp(prefix="mount-bench-")
    prefix = os.path.join(tmp, "prefix")
    subprocess.run(["cmake", "--install", build, "--component", "files", "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    helper = os.path.join(prefix, "libexec/mavrole/mavrole-files")
    run_dir = os.path.join(tmp, "run")
    os.mkdir(run_dir, 0o700)
    container = os.path.join(run_dir, "mavrole")
    os.mkdir(container, 0o700)
    os.mkdir(os.path.join(container, "Clips"), 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=run_dir, XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               HOME=os.path.join(tmp, "home"))
    mount = os.path.join(container, "clipboard")
    data = os.path.join(tmp, "data")
    os.makedirs(os.path.join(data, "tree"))
    block = os.urandom(1 << 20)
    with open(os.path.join(data, "big.bin"), "wb") as f:
        for _ in range(GIB >> 20):
            f.write(block)
    tree_entries = []
    for d in range(100):
        os.makedirs(os.path.join(data, "tree", f"d{d:03}"))
        tree_entries.append({"path": f"tree/d{d:03}", "size": 0, "dir": True})
        for n in range(99):
            path = f"tree/d{d:03}/f{n:03}.txt"
            open(os.path.join(data, path), "w").close()
            tree_entries.append({"path": path, "size": 0, "dir": False})
    served = os.path.join(tmp, "served")
    os.mkdir(served)
    server = subprocess.Popen([sys.executable, STANDIN, "--container", container, "--root", served,
                               "--stats", os.path.join(tmp, "stats.json")])
    results = {"direct": [], "direct_disk": [], "mount": [], "first_byte_ms": [], "ls_R_s": []}
    try:
        sock_path = os.path.join(container, "files.sock")
        while not os.path.exists(sock_path):
            time.sleep(0.05)

        def publish(entries, names):
            clip = str(uuid.uuid4()).upper()
            os.symlink(data, os.path.join(served, clip))
            manifest = {"id": clip, "peer": "bench", "transfer": 1, "created": 0, "entries": entries}
            with open(os.path.join(container, "Clips", clip + ".json"), "w") as f:
                json.dump(manifest, f)
            r = subprocess.run([helper, "publish", clip, *names], env=env, capture_output=True, text=True)
            if r.returncode:
                raise RuntimeError(r.stderr)
            return clip, r.stdout.strip()

        big = [{"path": "big.bin", "size": GIB, "dir": False}]
        for _ in range(runs):
            clip, folder = publish(big, ["big.bin"])
            t = time.perf_counter()
            assert fetch_entry(sock_path, clip, 0) == GIB
            results["direct"].append(GIB / (time.perf_counter() - t) / 1e6)
            # The mount keeps what it fetched in its cache folder on disk; so does this client.
            clip, folder = publish(big, ["big.bin"])
            t = time.perf_counter()
            with open(os.path.join(tmp, "cache", "direct.bin"), "wb") as out:
                assert fetch_entry(sock_path, clip, 0, out) == GIB
            results["direct_disk"].append(GIB / (time.perf_counter() - t) / 1e6)
            os.unlink(os.path.join(tmp, "cache", "direct.bin"))
            clip, folder = publish(big, ["big.bin"])
            t = time.perf_counter()
            subprocess.run(["/bin/cat", os.path.join(folder, "big.bin")], stdout=subprocess.DEVNULL, check=True)
            results["mount"].append(GIB / (time.perf_counter() - t) / 1e6)
            clip, folder = publish(big, ["big.bin"])
            t = time.perf_counter()
            with open(os.path.join(folder, "big.bin"), "rb") as f:
                f.read(1)
            results["first_byte_ms"].append((time.perf_counter() - t) * 1e3)
            clip, folder = publish(tree_entries, ["tree"])
            t = time.perf_counter()
            subprocess.run(["/bin/ls", "-R", folder], stdout=subprocess.DEVNULL, check=True)
            results["ls_R_s"].append(time.perf_counter() - t)
    finally:
        subprocess.run([helper, "remove"], env=env)
        subprocess.run(["/usr/bin/fusermount3", "-uz", mount], stderr=subprocess.DEVNULL)
        server.kill()
        server.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    ratio = [m / d for m, d in zip(results["mount"], results["direct"])]
    ratio_disk = [m / d for m, d in zip(results["mount"], results["direct_disk"])]
    print(f"direct from the server  MB/s: {' '.join(f'{x:.0f}' for x in results['direct'])}")
    print(f"direct, kept on disk    MB/s: {' '.join(f'{x:.0f}' for x in results['direct_disk'])}")
    print(f"cat through the mount   MB/s: {' '.join(f'{x:.0f}' for x in results['mount'])}")
    print(f"ratio mount/direct          : {' '.join(f'{x:.2f}' for x in ratio)} (median {statistics.median(ratio):.2f})")
    print(f"ratio mount/direct on disk  : {' '.join(f'{x:.2f}' for x in ratio_disk)} "
          f"(median {statistics.median(ratio_disk):.2f})")
    print(f"first byte ms               : {' '.join(f'{x:.1f}' for x in results['first_byte_ms'])} "
          f"(p50 {statistics.median(results['first_byte_ms']):.1f})")
    print(f"ls -R 10,000 entries s      : {' '.join(f'{x:.3f}' for x in results['ls_R_s'])}")


if __name__ == "__main__":
    main()
