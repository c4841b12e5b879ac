#!/usr/bin/env python3
"""Every benchmark of the core and the application in one sitting, printed as one table:
each figure beside its reference measured in the same run, their ratio and the target.

Run through bench/all.sh (root: each benchmark runs in a network namespace of its own).

    bench/all.sh [--quick] [--only NAME[,NAME...]] [--build DIR] [--cpus LIST] [--list]
                 [--write docs/performance.md]

--write puts the table (and its line saying when and under what load it was measured)
into the file between the marker lines, replacing the previous table.

A benchmark is one entry of BENCHES below: its name, the build targets it needs, the
tools it needs on PATH, and a function that runs it once (quick or full) and returns its
figures. A benchmark whose target is not in this tree, whose build fails or whose tool is
missing gets a row that says so; the others still run.
"""
import argparse
import dataclasses
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


@dataclasses.dataclass
class Figure:
    """One measured figure of one run, with its reference from the same run if it has one."""

    name: str
    value: float
    unit: str
    ref: float | None = None
    ref_name: str = ""
    target: str = ""
    # Decides "met" from the figure and its ratio to the reference (None: no target).
    ok: object = None
    # Figures are shown with this many decimals.
    digits: int = 1
    # A second reference of the same run, shown beside the first (no ratio).
    ref2: float | None = None
    ref2_name: str = ""


class Skip(Exception):
    """The benchmark cannot run here; the message says why."""


@dataclasses.dataclass
class Context:
    build: str
    quick: bool
    cpus: str
    logs: str
    name: str = ""

    def exe(self, *parts):
        return os.path.join(self.build, *parts)

    def run(self, cmd, env=None, timeout=3600, netns=True, pin=True, codes=(0,)):
        """Runs cmd in a fresh network namespace with only lo up, pinned to the chosen
        processors, and returns its standard output; the whole output goes to the log."""
        full = list(cmd)
        if pin and self.cpus:
            full = ["taskset", "-c", self.cpus] + full
        if netns:
            full = ["unshare", "--net", "bash", "-c", 'ip link set lo up && exec "$@"', "_"] + full
        merged = dict(os.environ)
        merged.update(env or {})
        with open(os.path.join(self.logs, f"{self.name}.log"), "a") as log:
            log.write(f"\n$ {' '.join(shlex.quote(c) for c in cmd)}\n")
            log.flush()
            started = time.monotonic()
            try:
                out = subprocess.run(full, env=merged, cwd=ROOT, stdout=subprocess.PIPE, stderr=log, text=True,
                                     timeout=timeout)
            except subprocess.TimeoutExpired:
                raise Skip(f"timed out after {timeout} s")
            log.write(out.stdout)
            log.write(f"[exit {out.returncode} after {time.monotonic() - started:.0f} s]\n")
        if out.returncode not in codes:
            raise Skip(f"{os.path.basename(cmd[0])} exited with {out.returncode} (see {self.name}.log)")
        return out.stdout


def grab(pattern, text, what):
    m = re.search(pattern, text, re.M)
    if not m:
        raise Skip(f"no {what} in the output")
    return [float(g) if re.fullmatch(r"[-+]?[\d.]+", g or "") else g for g in m.groups()]


def at_least(limit):
    return lambda v, r: r is not None and r >= limit


def ratio_at_most(limit):
    return lambda v, r: r is not None and r <= limit


def below(limit):
    return lambda v, r: v < limit


# --- the benchmarks --------------------------------------------------------------------


def transport(ctx):
    out = ctx.run([ctx.exe("bench", "transport_bench"), "--loss", "1,10"], timeout=1800)
    figs = []
    for loss in (0, 1, 10):
        tag = rf"\[{loss} % loss\]"
        q, t = grab(tag + r" bulk: transport ([\d.]+) MB/s, TLS 1.3 over TCP ([\d.]+) MB/s", out, "bulk")
        figs.append(Figure(f"bulk 256 MiB, {loss} % loss", q, "MB/s", t, "TLS 1.3 over TCP",
                           "ratio ≥ 0.8" if loss == 0 else "ratio ≥ 0.5", at_least(0.8 if loss == 0 else 0.5), 0))
        if loss == 0:
            qc, tc = grab(tag + r" bulk CPU per byte: transport ([\d.]+) ns, TLS 1.3 over TCP ([\d.]+) ns", out, "CPU")
            figs.append(Figure("bulk CPU per byte, 0 % loss", qc, "ns", tc, "TLS 1.3 over TCP", "ratio ≤ 1.3",
                               ratio_at_most(1.3), 2))
        p50, hmax = grab(tag + r" handshake to first frame: p50 ([\d.]+) ms, max ([\d.]+) ms", out, "handshake")
        if loss == 0:
            figs.append(Figure("handshake to first frame p50, 0 % loss", p50, "ms", target="< 5 ms", ok=below(5),
                               digits=2))
        else:
            figs.append(Figure(f"handshake to first frame max, {loss} % loss", hmax, "ms", target="< 200 ms",
                               ok=below(200)))
        _, i99 = grab(tag + r" input latency under bulk: p50 (\d+) us, p99 (\d+) us", out, "input latency")
        limit = {0: 1, 1: 10, 10: 20}[loss]
        figs.append(Figure(f"64-event input frame under bulk p99, {loss} % loss", i99 / 1000, "ms",
                           target=f"< {limit} ms", ok=below(limit), digits=2))
    return figs


def input_latency(ctx):
    seconds = "3" if ctx.quick else "10"
    figs = []
    for clip in (False, True):
        out = ctx.run([ctx.exe("bench", "input_latency"), seconds] + (["clipboard"] if clip else []), timeout=600)
        p50, p99 = grab(r"^latency p50 ([\d.]+) us, p99 ([\d.]+) us", out, "latency")
        u50, u99 = grab(r"^UDP ping-pong halved \(reference\): p50 ([\d.]+) us, p99 ([\d.]+) us", out, "UDP")
        what = "input record core to core" + (", 8 MiB clipboard every 0.5 s" if clip else "")
        limit = 2000 if clip else 1000
        figs.append(Figure(f"{what}, p50", p50, "µs", u50, "UDP ping-pong halved", digits=0))
        figs.append(Figure(f"{what}, p99", p99, "µs", u99, "UDP ping-pong halved", f"< {limit // 1000} ms",
                           below(limit), 0))
    return figs


def files_figures(out, tmpfs):
    rows = {}
    for m in re.finditer(r"^(big|small)[ \t]+0 %[ \t]+(cp|tls|core)[ \t]+(\S+)[ \t]+(\S+)[ \t]*(\S*)[ \t]*(.*)$", out, re.M):
        rows[(m[1], m[2])] = (float(m[3]), float(m[4]), m[6])
    if ("big", "core") not in rows or ("small", "core") not in rows:
        raise Skip("no summary in the output")
    figs = []
    tls = "tls_copy --no-fsync" if tmpfs else "TLS 1.3 over TCP (tls_copy)"
    for label, col, unit, goal in (("big", 0, "MB/s", 0.4), ("small", 1, "files/s", 0.25 if tmpfs else 1.0)):
        core = rows[(label, "core")][col]
        ref = rows[(label, "tls")][col]
        cp = rows.get((label, "cp"), (None, None))[col]
        name = "one big file" if label == "big" else "many files of 1 KiB"
        figs.append(Figure(name, core, unit, ref, tls, f"ratio ≥ {goal}", at_least(goal), 0,
                           cp if not tmpfs else None, "`cp -r` with fsync"))
    growth = re.search(r"B growth ([-\d.]+) MiB", rows[("big", "core")][2])
    if growth and not tmpfs:
        figs.append(Figure("B's memory growth over the big file", float(growth[1]), "MiB", target="flat (< 8 MiB)",
                           ok=below(8)))
    return figs


def files_sizes(ctx):
    return ("64", "1000") if ctx.quick else ("1024", "10000")


def files(ctx):
    big, small = files_sizes(ctx)
    out = ctx.run(["bash", os.path.join(HERE, "files_bench.sh")],
                  env={"BIG_MB": big, "SMALL_COUNT": small, "BUILD_DIR": ctx.build}, timeout=3600)
    figs = files_figures(out, False)
    for f in figs:
        f.name += f" ({big} MiB)" if f.unit == "MB/s" or "memory" in f.name else f" ({small})"
    return figs


def files_tmpfs(ctx):
    out = ctx.run(["bash", os.path.join(HERE, "files_bench.sh"), "--tmpfs"],
                  env={"BIG_MB": "64", "SMALL_COUNT": "1000", "BUILD_DIR": ctx.build}, timeout=1800)
    figs = files_figures(out, True)
    for f in figs:
        f.name += ", tmpfs, no fsync" + (" (64 MiB)" if f.unit == "MB/s" else " (1000)")
    return figs


def numbers(line):
    return [float(x) for x in re.findall(r"(?<![\w.])[-+]?\d+(?:\.\d+)?(?![\w.])", line)]


def files_domain(ctx):
    runs, mib = ("1", "256") if ctx.quick else ("3", "1024")
    out = ctx.run([sys.executable, os.path.join(HERE, "files_domain_bench.py"), "--build", ctx.build, "--runs", runs,
                   "--mib", mib], timeout=3600)
    summary = out.split("== summary")[-1]

    def row(label):
        line = next((l for l in summary.splitlines() if l.startswith(label)), None)
        if line is None:
            raise Skip(f"no '{label}' in the summary")
        return numbers(line[34:])

    core, server, mount = row("core download MB/s"), row("file server to socket MB/s"), row("cat through the mount")
    figs = []
    for c, s, m in zip(core, server, mount):
        figs.append(Figure(f"{mib} MiB through the file server to a socket", s, "MB/s", c, "the core's download",
                           "ratio ≥ 0.7", at_least(0.7), 0))
        figs.append(Figure(f"`cat` of {mib} MiB through the mount", m, "MB/s", c, "the core's download",
                           "ratio ≥ 0.5", at_least(0.5), 0))
    figs.append(Figure("first byte of a cold file through the mount, p50", row("first byte ms")[0], "ms",
                       target="< 50 ms", ok=below(50)))
    for v in row("ls -R 10,000 entries"):
        figs.append(Figure("`ls -R` of a clip of 10,000 entries", v, "s", target="< 1 s", ok=below(1), digits=2))
    return figs


def files_mount(ctx):
    out = ctx.run([sys.executable, os.path.join(HERE, "files_mount_bench.py"), ctx.build, "1" if ctx.quick else "3"],
                  timeout=3600)
    direct = numbers(grab(r"^direct from the server\s+MB/s:(.*)$", out, "direct")[0])
    on_disk = numbers(grab(r"^direct, kept on disk\s+MB/s:(.*)$", out, "direct to disk")[0])
    mount = numbers(grab(r"^cat through the mount\s+MB/s:(.*)$", out, "mount")[0])
    # No target of its own: the file domain's targets are against the core's download.
    figs = [Figure("`cat` of 1 GiB through the mount (stand-in server)", m, "MB/s", d, "read from the server directly",
                   digits=0, ref2=k, ref2_name="the same kept on disk") for m, d, k in zip(mount, direct, on_disk)]
    first = grab(r"^first byte ms\s+:.*\(p50 ([\d.]+)\)", out, "first byte")[0]
    figs.append(Figure("first byte through the mount (stand-in server), p50", first, "ms", target="< 50 ms",
                       ok=below(50)))
    return figs


def input_x11(ctx):
    runs, seconds = ("1", "5") if ctx.quick else ("3", "10")
    out = ctx.run([sys.executable, os.path.join(HERE, "input_x11_bench.py"), ctx.build, runs, seconds], timeout=3600)
    figs = []
    for block in re.split(r"^run \d+: ", out, flags=re.M)[1:]:
        c50, c99 = grab(r"core to core \(input_latency\): p50 ([\d.]+) ms, p99 ([\d.]+) ms", block, "core figure")
        x50, x99 = grab(r"the two X servers alone.*?p50 ([\d.]+) ms, p99 ([\d.]+) ms", block, "X-only figure")
        for mode, label in (("off", "services idle"), ("on", "services at work")):
            p50, p99, matched, sent = grab(
                rf"services {mode}\s*: X on A to X on B: p50 ([\d.]+) ms, p99 ([\d.]+) ms, worst [\d.]+ ms "
                r"\((\d+) of (\d+) moves", block, f"whole path ({mode})")
            figs.append(Figure(f"XTest move on A to MotionNotify on B, {label}, p50", p50, "ms", c50,
                               "input_latency core to core", digits=2))
            figs.append(Figure(f"XTest move on A to MotionNotify on B, {label}, p99", p99, "ms", c99,
                               "input_latency core to core", "≤ reference + 1 ms",
                               lambda v, r, c=c99: v <= c + 1, 2))
        figs.append(Figure("the two X servers alone (forwarding probe), p99", x99, "ms", digits=2))
        cp99 = grab(r"while A copies a .*? p50 [\d.]+ ms, p99 ([\d.]+) ms", block, "copies figure")[0]
        off99 = grab(r"services off\s*: X on A to X on B: p50 [\d.]+ ms, p99 ([\d.]+) ms", block, "whole path")[0]
        figs.append(Figure("the same while A copies an 8 MiB PNG every second, p99", cp99, "ms", off99,
                           "the same run without copies", "≤ reference + 1 ms", lambda v, r, b=off99: v <= b + 1, 2))
        q99, qmax, loud99, loudmax, seen, count = grab(
            r"typing on A into B, 50 presses a second: p99 ([\d.]+) ms, max ([\d.]+) ms .*?; while an 8 MiB text "
            r"is copied on A every 2 s \(\d+ copies\): p99 ([\d.]+) ms, max ([\d.]+) ms \((\d+) of (\d+) presses",
            block, "typing figures")
        figs.append(Figure("key press on A to KeyPress on B while an 8 MiB text is copied every 2 s, p99", loud99,
                           "ms", q99, "the same run without copies", "≤ reference + 10 ms",
                           lambda v, r, b=q99: v <= b + 10, 2))
        figs.append(Figure("the same, worst press", loudmax, "ms", qmax, "the same run without copies",
                           "< 50 ms, none lost", lambda v, r, ok=seen == count: ok and v < 50, 2))
        a, b = grab(r"services at work add: main thread idle CPU A ([-+\d.]+) %, B ([-+\d.]+) %", block, "idle CPU")
        figs.append(Figure("idle main-thread CPU the services add, A / B worst", max(a, b), "% of a core",
                           target="< 0.1 %", ok=below(0.1), digits=3))
    if not figs:
        raise Skip("no runs in the output")
    return figs


def clipboard(ctx):
    out = ctx.run([sys.executable, os.path.join(HERE, "clipboard_bench.py"), "--build", ctx.build, "--runs",
                   "3" if ctx.quick else "10"], timeout=1800)
    app = grab(r"^X clipboard on A to pasteable on B: p50 (\d+) ms", out, "program figure")[0]
    core = grab(r"^core to core .*?: p50 (\d+) ms", out, "core figure")[0]
    return [Figure("8 MiB PNG from A's X clipboard to pasteable on B, p50", app, "ms", core,
                   "core to core (set_clipboard to event)", digits=0)]


def clipboard_load(ctx):
    seconds, crossings, restarts = ("5", "20", "5") if ctx.quick else ("10", "80", "10")
    out = ctx.run([sys.executable, os.path.join(HERE, "clipboard_load_bench.py"), "--build", ctx.build, "--seconds",
                   seconds, "--crossings", crossings, "--restarts", restarts], timeout=3600)
    figs = []
    for kind in ("moves", "keys"):
        q99, qmax = grab(rf"^{kind} without copies: p99 ([\d.]+) ms, max ([\d.]+) ms", out, f"quiet {kind}")
        for m in re.finditer(rf"^{kind} while A copies (.+?) every 2 s \((\d+) copies\): p99 ([\d.]+) ms, "
                             r"max ([\d.]+) ms, p50 [\d.]+ ms \((\d+) of (\d+)", out, re.M):
            what, p99, worst = m[1], float(m[3]), float(m[4])
            whole = kind == "moves" or m[5] == m[6]
            figs.append(Figure(f"{kind} A → B while A copies {what} every 2 s, p99", p99, "ms", q99,
                               "the same run without copies", "≤ reference + 5 ms, < 50 ms",
                               lambda v, r, b=q99: v <= b + 5 and v < 50, 2))
            figs.append(Figure(f"{kind} A → B while A copies {what} every 2 s, max", worst, "ms", qmax,
                               "the same run without copies", "< 50 ms" + ("" if kind == "moves" else ", none lost"),
                               lambda v, r, ok=whole: ok and v < 50, 2))
    memcpy, b64 = grab(r"^reference: a plain copy of 8 MiB ([\d.]+) ms CPU, base64 of 8 MiB ([\d.]+) ms CPU", out,
                       "reference CPU")
    for m in re.finditer(r"^CPU per copy of (.+?): A (-?\d+) ms, B (-?\d+) ms", out, re.M):
        for side, v in (("A (copies)", m[2]), ("B (takes in)", m[3])):
            figs.append(Figure(f"CPU per copy of {m[1]}, {side}", float(v), "ms", memcpy + b64,
                               "a plain copy and base64 of 8 MiB", "≤ 150 ms", lambda v, r: v <= 150, 0))
    for m in re.finditer(r"^crossings (A to B|B to A) with an 8 MiB text on the clipboard: p50 ([\d.]+) ms, "
                         r"p99 [\d.]+ ms, slowest ([\d.]+) ms \((\d+) crossings\); with nothing copied: "
                         r"p50 [\d.]+ ms, slowest ([\d.]+) ms", out, re.M):
        figs.append(Figure(f"{m[4]} crossings {m[1].replace('to', '→')} with an 8 MiB clipboard set, slowest",
                           float(m[3]), "ms", float(m[5]), "the same run, nothing copied", "< 250 ms", below(250),
                           0))
    med, worst, n = grab(r"^restart of B to the first move on B: median (\d+) ms, worst (\d+) ms \((\d+) restarts",
                         out, "restart figures")
    figs.append(Figure(f"B's process start to the first move on B, median of {n:.0f} restarts", med, "ms",
                       target="< 500 ms", ok=below(500), digits=0))
    figs.append(Figure(f"the same, worst of {n:.0f}", worst, "ms", target="< 1000 ms", ok=below(1000), digits=0))
    return figs


def clipboard_memory(ctx):
    out = ctx.run([sys.executable, os.path.join(HERE, "clipboard_memory_bench.py"), "--build", ctx.build], timeout=1800)
    grown = {}
    for m in re.finditer(r"^\s+(.+?): before ([\d.]+) MiB, peak ([\d.]+) MiB .*?after ([\d.]+) MiB", out, re.M):
        grown[m[1]] = (float(m[2]), float(m[3]), float(m[4]))
    need = ["core-host B (receives)", "mavrole A (copies)", "mavrole B (pastes)"]
    if any(n not in grown for n in need):
        raise Skip("no memory readings in the output")
    core = grown["core-host B (receives)"]
    figs = [Figure("core host receiving 3 × 8 MiB: resident memory kept after", core[2] - core[0], "MiB",
                   target="≤ 32 MiB", ok=below(32.01))]
    for name in need[1:]:
        b, peak, after = grown[name]
        figs.append(Figure(f"{name} over 3 × 8 MiB PNGs: resident memory kept after", after - b, "MiB",
                           core[2] - core[0], "the receiving core host"))
    return figs


def soak_memory(ctx):
    # The full run is the ten minutes the target is stated for; a quick one shows the way.
    args = [sys.executable, os.path.join(HERE, "soak_memory_bench.py"), "--build", ctx.build]
    if ctx.quick:
        args += ["--minutes", "3", "--warmup", "1"]
    out = ctx.run(args, timeout=1800)
    figs = []
    for who in ("A (drives)", "B (driven)"):
        slope, base = grab(rf"mavrole {re.escape(who)}: main heap slope after [\d.]+ min: (-?[\d.]+) kB/min "
                           r"\(baseline at [\d.]+ min: (\d+) kB", out, f"{who}'s heap slope")
        # The baseline (the heap as the slope starts) is the run's own: in the name, not a ratio.
        figs.append(Figure(f"mavrole {who}, 19 rounds a minute with copies: main heap growth after the warm-up "
                           f"(from {base / 1000:.1f} MB)", slope, "kB/min", target="≤ 40 kB/min",
                           ok=lambda v, r: v <= 40, digits=0))
    return figs


def app_startup(ctx):
    out = ctx.run([sys.executable, os.path.join(HERE, "app_startup.py"), "--build", ctx.build, "--runs",
                   "3" if ctx.quick else "10"], timeout=1800)
    model = grab(r"in the model: median (\d+) ms", out, "start-up")[0]
    core = grab(r"core-host alone to \"started\":\s+median (\d+) ms", out, "core start-up")[0]
    rss, core_rss = grab(r"idle RSS with two connected peers: ([\d.]+) MiB .*a core-host peer: ([\d.]+) MiB", out,
                         "idle memory")
    return [Figure("process start to \"started\" in the model, median", model, "ms", core, "core-host alone",
                   "< 300 ms", below(300), 0),
            Figure("idle memory with two connected peers", rss, "MiB", core_rss, "a core-host peer", "< 60 MiB",
                   below(60))]


def discovery_flood(ctx):
    args = [sys.executable, os.path.join(HERE, "discovery_flood_bench.py"), "--build", ctx.build]
    if ctx.quick:
        args += ["--devices", "5000", "--moves", "300"]
    out = ctx.run(args, timeout=1800)
    quiet = grab(r"without a flood: p50 ([\d.]+) ms, p99 ([\d.]+) ms", out, "quiet motion")
    flood = grab(r"with \d+ forged devices per desk: p50 ([\d.]+) ms, p99 ([\d.]+) ms, max [\d.]+ ms, (\d+) lost",
                 out, "motion in the flood")
    grown = grab(r"memory growth, the larger of the two hosts: ([\d.]+) MiB", out, "memory")[0]
    quits = grab(r"quit in the flood: driving host ([\d.]+) s, driven host ([\d.]+) s", out, "quit")
    return [Figure("pointer motion in a discovery flood: p99", flood[1], "ms", quiet[1], "no flood", "< 100 ms",
                   below(100)),
            Figure("moves lost in the flood", flood[2], "", target="0", ok=below(0.5), digits=0),
            Figure("memory growth in the flood", grown, "MiB", target="< 64 MiB", ok=below(64)),
            Figure("quit in the flood, the slower host", max(quits), "s", target="< 1 s", ok=below(1), digits=2)]


def relay(ctx):
    out = ctx.run([ctx.exe("bench", "relay_bench"), "--benchmark_format=json"], timeout=900)
    data = json.loads(out)
    bench = {b["name"].split("/")[0]: b for b in data["benchmarks"]}
    figs = []
    base = bench["BM_BaselineHop_Paced"]
    for key, what in (("BM_RelayInput_Paced", "input records"), ("BM_RelayEvents_Paced", "events")):
        b = bench[key]
        figs.append(Figure(f"100,000 {what} through the relay, one per 20 µs: p99", b["p99_us"] / 1000, "ms",
                           base["p99_us"] / 1000, "a bare queued call", "< 1 ms", below(1), 3))
    for key, what in (("BM_RelayInput_Burst", "input records"), ("BM_RelayEvents_Burst", "events")):
        figs.append(Figure(f"{what} through the relay in a burst", bench[key]["items_per_second"] / 1e6, "M/s",
                           bench["BM_BaselineHop_Burst"]["items_per_second"] / 1e6, "a bare queued call", digits=2))
    return figs


OFFSCREEN = {"QT_QPA_PLATFORM": "offscreen"}


def settings_open(ctx):
    out = ctx.run([ctx.exe("bench", "settings_open_bench"), "10" if ctx.quick else "50"], env=OFFSCREEN, timeout=600)
    cold, p50 = grab(r"cold ([\d.]+) ms; \d+ warm runs: p50 ([\d.]+) ms", out, "figures")
    return [Figure("settings window to first paint, cold", cold, "ms", target="< 100 ms", ok=below(100)),
            Figure("settings window to first paint, warm p50", p50, "ms", target="< 100 ms", ok=below(100))]


def hud_show(ctx):
    out = ctx.run([ctx.exe("bench", "hud_show_bench"), "20" if ctx.quick else "100"], env=OFFSCREEN, timeout=600)
    b_cold, b50 = grab(r"^plain window to first paint: cold ([\d.]+) ms; \d+ warm runs: p50 ([\d.]+) ms", out, "plain")
    h_cold, h50 = grab(r"^HUD to first paint:\s+cold ([\d.]+) ms; \d+ warm runs: p50 ([\d.]+) ms", out, "HUD")
    return [Figure("HUD to first paint, cold", h_cold, "ms", b_cold, "a plain window of the same size", "< 16 ms",
                   below(16), 2),
            Figure("HUD to first paint, warm p50", h50, "ms", b50, "a plain window of the same size", "< 16 ms",
                   below(16), 2)]


def arrangement_drag(ctx):
    figs = []
    for scale in ("1", "2"):
        # It exits with 1 when the target is missed; the table says that itself.
        out = ctx.run([ctx.exe("bench", "arrangement_drag"), "200" if ctx.quick else "1000"],
                      env=dict(OFFSCREEN, QT_SCALE_FACTOR=scale), timeout=600, codes=(0, 1))
        base = grab(r"plain repaint \(baseline\) [\d.]+ / ([\d.]+)", out, "baseline")[0]
        for what in ("tile", "chip"):
            p99 = grab(rf"{what} drag\s+[\d.]+ / ([\d.]+)", out, what)[0]
            figs.append(Figure(f"editor {what} drag, move and repaint p99, scale {scale}", p99, "ms", base,
                               "a plain repaint of the same size", "< 4 ms", below(4), 3))
    return figs


@dataclasses.dataclass
class Bench:
    name: str
    run: object
    targets: list
    tools: list = dataclasses.field(default_factory=list)
    # How many times the driver calls run() (quick, full); benchmarks that take a run
    # count of their own are called once.
    repeat: tuple = (1, 1)


# The table of benchmarks: one entry per row group, in the order they run.
BENCHES = [
    Bench("transport", transport, ["transport_bench"], ["nft"], (1, 3)),
    Bench("input", input_latency, ["input_latency"], [], (1, 3)),
    Bench("relay", relay, ["relay_bench"], [], (1, 3)),
    Bench("files", files, ["tls_copy", "core-host"], []),
    Bench("files-tmpfs", files_tmpfs, ["tls_copy", "core-host"], [], (1, 2)),
    Bench("files-domain", files_domain,
          ["core-host", "mavrole-file-server-host", "mavrole-files", "mavrole-files-provider"], ["fusermount3"]),
    Bench("files-mount", files_mount, ["mavrole-files", "mavrole-files-provider"], ["fusermount3"]),
    Bench("input-x11", input_x11,
          ["mavrole", "mavrole-x-probe", "core-host", "input_latency", "screen-saver-standin", "mavrole-model-host"],
          ["Xvfb", "dbus-daemon"]),
    Bench("clipboard", clipboard, ["mavrole", "mavrole-model-host", "core-host", "mavrole-x-probe"],
          ["Xvfb", "dbus-daemon"]),
    Bench("clipboard-load", clipboard_load, ["mavrole", "mavrole-x-probe", "core-host", "qt-copier"],
          ["Xvfb", "dbus-daemon", "xclip"]),
    Bench("clipboard-memory", clipboard_memory, ["mavrole", "mavrole-x-probe", "core-host"], ["Xvfb", "dbus-daemon"]),
    Bench("soak-memory", soak_memory, ["mavrole", "mavrole-x-probe"], ["Xvfb", "dbus-daemon", "xclip"]),
    Bench("app-startup", app_startup, ["mavrole-model-host", "core-host"], []),
    Bench("discovery-flood", discovery_flood, ["core-host"], []),
    Bench("settings-open", settings_open, ["settings_open_bench"], [], (1, 3)),
    Bench("hud-show", hud_show, ["hud_show_bench"], [], (1, 3)),
    Bench("editor-drag", arrangement_drag, ["arrangement_drag"], [], (1, 3)),
]


# --- the driver ------------------------------------------------------------------------


def fmt(v, digits):
    if v is None:
        return "—"
    return f"{v:,.{digits}f}"


def spread(values, digits, unit):
    med = statistics.median(values)
    text = f"{fmt(med, digits)} {unit}"
    if len(values) > 1:
        text += f" ({fmt(min(values), digits)}–{fmt(max(values), digits)})"
    return text


def table_rows(bench, figures):
    """Groups a benchmark's figures by name (one per run) into rows of medians."""
    order, groups = [], {}
    for f in figures:
        if f.name not in groups:
            order.append(f.name)
            groups[f.name] = []
        groups[f.name].append(f)
    rows = []
    for name in order:
        fs = groups[name]
        f0 = fs[0]
        values = [f.value for f in fs]
        refs = [f.ref for f in fs if f.ref is not None]
        ratios = [f.value / f.ref for f in fs if f.ref]
        value, ratio = statistics.median(values), (statistics.median(ratios) if ratios else None)
        # "Met" judges the medians, and for a target relative to the same run's
        # reference, each run against its own.
        met = "—"
        if f0.ok is not None:
            if ratios or f0.ref is None:
                results = [bool(f.ok(f.value, f.value / f.ref if f.ref else None)) for f in fs]
                met = "yes" if all(results) else ("no" if not any(results) else f"{sum(results)} of {len(results)}")
                if len(fs) > 1 and f0.ref is None:
                    met = "yes" if f0.ok(value, None) else "no"
        figure = f"{name}: {spread(values, f0.digits, f0.unit)}"
        reference = f"{f0.ref_name}: {spread(refs, f0.digits, f0.unit)}" if refs else "—"
        refs2 = [f.ref2 for f in fs if f.ref2 is not None]
        if refs2:
            reference += f"; {f0.ref2_name}: {spread(refs2, f0.digits, f0.unit)}"
        ratio_text = "—"
        if ratios:
            ratio_text = f"{ratio:.2f}" + (f" ({min(ratios):.2f}–{max(ratios):.2f})" if len(ratios) > 1 else "")
        rows.append((bench, figure, reference, ratio_text, f0.target or "—", met))
    return rows


def known_targets(build):
    out = subprocess.run(["cmake", "--build", build, "--target", "help"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    # Makefiles list "... name", Ninja "name: phony".
    names = set()
    for line in out.stdout.splitlines():
        if line.startswith("... "):
            names.add(line[4:].split()[0])
        elif line.endswith(": phony"):
            names.add(line[: -len(": phony")])
    return names


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        return None
    return ""


def configure(build):
    # The test hosts (model host, file server host, X probe, screen-saver stand-in) are
    # test targets, so the tree has the tests on; only the targets the benchmarks need
    # are built, never the tests themselves.
    flags = ["-DMAVROLE_BENCH=ON", "-DMAVROLE_TESTS=ON"]
    if cache_value(build, "CMAKE_BUILD_TYPE") is None:
        flags += ["-DCMAKE_BUILD_TYPE=Release"]
        if shutil.which("ccache"):
            flags += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    elif cache_value(build, "MAVROLE_BENCH") == "ON" and cache_value(build, "MAVROLE_TESTS") == "ON":
        flags = []
    if cache_value(build, "CMAKE_BUILD_TYPE") not in (None, "Release"):
        print(f"all.sh: warning: {build} is not a release tree", file=sys.stderr)
    if not flags:
        return True
    progress("configuring", build)
    return subprocess.run(["cmake", "-S", ROOT, "-B", build] + flags, stdout=subprocess.DEVNULL).returncode == 0


def progress(*words):
    print(*words, file=sys.stderr, flush=True)


def build_targets(build, targets, jobs, logs):
    """Builds each target; returns the set that built."""
    built = set()
    with open(os.path.join(logs, "build.log"), "a") as log:
        # One call for all, then one per target only if that failed, to tell which.
        if subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target"] + sorted(targets), stdout=log,
                          stderr=subprocess.STDOUT).returncode == 0:
            return set(targets)
        for t in sorted(targets):
            if subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target", t], stdout=log,
                              stderr=subprocess.STDOUT).returncode == 0:
                built.add(t)
    return built


BEGIN_MARK = "<!-- bench/all: table begins -->"
END_MARK = "<!-- bench/all: table ends -->"


def read_marked(path):
    """The file's text split around the marker lines: (before and begin, end and after)."""
    with open(path) as f:
        text = f.read()
    begin, end = text.find(BEGIN_MARK + "\n"), text.find(END_MARK)
    if begin < 0 or end < begin:
        sys.exit(f"all.sh: {path} has no line {BEGIN_MARK} followed by a line {END_MARK}")
    return text[:begin + len(BEGIN_MARK) + 1], text[end:]


def write_marked(path, lines):
    """Replaces what stands between the markers with the lines. Written in place, so a file
    in the user's checkout stays the user's under sudo."""
    head, tail = read_marked(path)
    with open(path, "w") as f:
        f.write(head + "\n".join(lines) + "\n" + tail)


def main():
    p = argparse.ArgumentParser(description="every benchmark in one sitting, one table")
    p.add_argument("--quick", action="store_true", help="smaller sizes and one run each: a check")
    p.add_argument("--only", default="", help="comma-separated benchmark names (see --list)")
    p.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    p.add_argument("--cpus", default="4-7", help="taskset list for every benchmark ('' for none)")
    p.add_argument("--jobs", type=int, default=3, help="build jobs")
    p.add_argument("--no-build", action="store_true", help="use the tree as it is")
    p.add_argument("--list", action="store_true")
    p.add_argument("--write", metavar="FILE",
                   help="also put the table into FILE between the lines " + BEGIN_MARK + " and " + END_MARK)
    args = p.parse_args()
    if args.write:
        read_marked(args.write)  # before the sitting: a file without markers fails now, not after an hour
    if args.list:
        for b in BENCHES:
            print(f"{b.name:<18} targets: {' '.join(b.targets)}")
        return 0
    chosen = BENCHES
    if args.only:
        names = args.only.split(",")
        unknown = [n for n in names if n not in {b.name for b in BENCHES}]
        if unknown:
            sys.exit(f"all.sh: no benchmark named {', '.join(unknown)} (see --list)")
        chosen = [b for b in BENCHES if b.name in names]
    if os.geteuid() != 0:
        sys.exit("all.sh: needs root (every benchmark runs in a network namespace of its own)")
    build = os.path.abspath(args.build)
    # One folder of logs per sitting, so that two sittings never mix their outputs.
    logs = os.path.join(build, "bench-all-logs", time.strftime("%Y%m%d-%H%M%S"))
    os.makedirs(logs)

    skipped = {}
    if not configure(build):
        sys.exit("all.sh: configuring the release tree failed")
    known = known_targets(build)
    for b in chosen:
        missing = [t for t in b.targets if t not in known]
        if missing:
            skipped[b.name] = f"not in this tree: {', '.join(missing)}"
        tools = [t for t in b.tools if not shutil.which(t)]
        if tools and b.name not in skipped:
            skipped[b.name] = f"missing tool: {', '.join(tools)}"
    wanted = {t for b in chosen if b.name not in skipped for t in b.targets}
    if wanted and not args.no_build:
        progress(f"building {len(wanted)} targets in {build} (log: {logs}/build.log)")
        built = build_targets(build, wanted, args.jobs, logs)
        for b in chosen:
            failed = [t for t in b.targets if t in wanted and t not in built]
            if failed and b.name not in skipped:
                skipped[b.name] = f"build failed: {', '.join(failed)}"

    load_before = os.getloadavg()
    started = time.time()
    rows = []
    for b in chosen:
        if b.name in skipped:
            rows.append((b.name, f"not run: {skipped[b.name]}", "—", "—", "—", "—"))
            continue
        ctx = Context(build, args.quick, args.cpus, logs, b.name)
        progress(f"== {b.name}")
        figures, error = [], None
        t0 = time.monotonic()
        for _ in range(b.repeat[0] if args.quick else b.repeat[1]):
            try:
                figures += b.run(ctx)
            except Skip as e:
                error = str(e)
                break
        progress(f"   {time.monotonic() - t0:.0f} s{'; ' + error if error else ''}")
        if figures:
            rows += table_rows(b.name, figures)
        if error:
            rows.append((b.name, f"failed: {error}", "—", "—", "—", "—"))

    load_after = os.getloadavg()
    mode = "quick" if args.quick else "full"
    lines = [f"Mode {mode}; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime(started))}, "
             f"{(time.time() - started) / 60:.0f} min; pinned to processors {args.cpus or 'none'}; "
             f"load average {load_before[0]:.1f} before, {load_after[0]:.1f} after, on {os.cpu_count()} processors. "
             "Medians, ranges over runs in brackets; ratio = figure / reference of the same run.",
             "",
             "| benchmark | figure | reference (same run) | ratio | target | met? |",
             "|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    print()
    print("\n".join(lines))
    if args.write:
        write_marked(args.write, lines)
        progress(f"table written into {args.write}")
    return 0

if __name__ == "__main__":
    sys.exit(main())
