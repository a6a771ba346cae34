# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""A program's resources over a long run: `link-lab sampled -- COMMAND`
runs COMMAND as its child and prints, as statistics lines, the child's
resident memory, CPU time, threads and open file descriptors every
interval, an event line naming the threads and descriptors that came or
went whenever their counts change, and one with the child's exit status; `summary` and
`draw` turn those lines into the long run's figures and its curve.
"""

import os
import signal
from collections import Counter
import subprocess
import sys
import time
from dataclasses import dataclass, asdict
from pathlib import Path

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
WARM_UP_SECONDS = 300


def read(pid):
    """The process's figures now, from /proc; None once it has gone."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
        stat = Path(f"/proc/{pid}/stat").read_text()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None
    fields = {}
    for line in status.splitlines():
        key, _, value = line.partition(":")
        fields[key] = value.split()
    # The name in brackets may hold blanks: the fields after it are counted from the last ")".
    after = stat[stat.rindex(")") + 2:].split()
    utime, stime = int(after[11]), int(after[12])
    return {"rssKb": int(fields["VmRSS"][0]), "hwmKb": int(fields["VmHWM"][0]),
            "threads": int(fields["Threads"][0]), "fds": fds, "cpuSeconds": (utime + stime) / CLOCK_TICKS}


def inventory(pid):
    """The process's thread names and descriptor targets now, as sorted lists; None once it has gone."""
    try:
        threads = []
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                threads.append(Path(f"/proc/{pid}/task/{task}/comm").read_text().strip())
            except OSError:
                pass  # a thread that ended while listing
        fds = []
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                fds.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
    except OSError:
        return None
    return sorted(threads), sorted(fds)


def difference(before, now):
    """(added, gone) between two sorted lists that may repeat names."""
    b, n = Counter(before), Counter(now)
    return sorted((n - b).elements()), sorted((b - n).elements())


def sampled(command, interval, out=sys.stdout, first_after=1.0):
    """Runs command, samples it until it ends; returns its exit status (128 + signal when a signal ended it)."""
    import json

    stopping = []
    # The lab ends the whole process group: the child hears it too, and the
    # sampler stays to report how the child ended.
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    start = time.time()
    child = subprocess.Popen(command)

    def line(o):
        out.write(json.dumps(o) + "\n")
        out.flush()

    line({"type": "event", "wallMs": round(time.time() * 1000), "event": "started", "pid": child.pid})
    due = time.monotonic() + first_after
    held = None  # the last inventory, to name what a change of counts was
    while child.poll() is None:
        try:
            child.wait(timeout=max(0.0, due - time.monotonic()))
            break
        except subprocess.TimeoutExpired:
            pass
        figures = read(child.pid)
        if figures is not None:
            line({"type": "stats", "wallMs": round(time.time() * 1000), "uptimeSeconds": round(time.time() - start, 3),
                  **figures})
            now = inventory(child.pid)
            if now is not None and held is not None and (len(now[0]), len(now[1])) != (len(held[0]), len(held[1])):
                threads_added, threads_gone = difference(held[0], now[0])
                fds_added, fds_gone = difference(held[1], now[1])
                line({"type": "event", "wallMs": round(time.time() * 1000), "event": "resourcesChanged",
                      "uptimeSeconds": round(time.time() - start, 3), "threadsAdded": threads_added,
                      "threadsGone": threads_gone, "fdsAdded": fds_added, "fdsGone": fds_gone})
            if now is not None:
                held = now
        due += interval
    status = child.returncode
    name = signal.Signals(-status).name if status < 0 else None
    line({"type": "event", "wallMs": round(time.time() * 1000), "event": "exit", "status": status, "signal": name,
          "crashed": name in ("SIGSEGV", "SIGABRT", "SIGBUS", "SIGILL", "SIGFPE")})
    return 128 - status if status < 0 else status


@dataclass
class LongRun:
    samples: int
    seconds: float
    base_rss_mib: float = None  # the first sample after the warm-up
    min_rss_mib: float = None
    max_rss_mib: float = None
    rss_spread: float = None  # (max - min) / base after the warm-up
    rss_rise: float = None  # (last - base) / base
    peak_hwm_mib: float = None
    cpu_cores: float = None  # CPU seconds per second of the run after the warm-up
    cpu_cores_whole: float = None
    threads: tuple = None  # (min, max) after the warm-up
    fds: tuple = None
    exit: dict = None
    changes: list = None  # the sampler's resourcesChanged lines after the warm-up

    def as_dict(self):
        return asdict(self)

    def goals(self, flat=0.10, ceiling_mib=150e6 / 2**20):
        """(goal, met, detail) for each goal of a long run."""
        out = []
        if self.rss_spread is not None:
            out.append(("memory flat within 10 % after the warm-up", self.rss_spread <= flat,
                        f"{self.min_rss_mib:.1f} to {self.max_rss_mib:.1f} MiB against {self.base_rss_mib:.1f} MiB "
                        f"at the end of the warm-up: spread {self.rss_spread * 100:.1f} %, last "
                        f"{self.rss_rise * 100:+.1f} %"))
        if self.max_rss_mib is not None:
            out.append(("resident memory at most 150 MB", self.max_rss_mib <= ceiling_mib,
                        f"highest sample {self.max_rss_mib:.1f} MiB ({self.max_rss_mib * 2**20 / 1e6:.1f} MB), "
                        f"high-water mark {self.peak_hwm_mib:.1f} MiB"))
        if self.threads is not None:
            out.append(("threads constant", self.threads[0] == self.threads[1], f"{self.threads[0]} to {self.threads[1]}"))
            out.append(("file descriptors constant", self.fds[0] == self.fds[1], f"{self.fds[0]} to {self.fds[1]}"))
        if self.exit is not None:
            out.append(("no crash", not self.exit.get("crashed"),
                        f"exit status {self.exit.get('status')}" +
                        (f" ({self.exit['signal']}, the lab's stop)" if self.exit.get("signal") == "SIGTERM" else
                         f" ({self.exit['signal']})" if self.exit.get("signal") else "")))
        return out


def summary(stats, events=(), warm_up=WARM_UP_SECONDS):
    """The long run's figures from the sampler's lines: (t, line) in time order."""
    rows = [(t, o) for t, o in stats if isinstance(o.get("rssKb"), (int, float))]
    run = LongRun(samples=len(rows), seconds=rows[-1][0] - rows[0][0] if rows else 0)
    exits = [o for _, o in events if o.get("event") == "exit"]
    run.exit = exits[-1] if exits else None
    run.changes = [o for _, o in events if o.get("event") == "resourcesChanged"
                   and o.get("uptimeSeconds", 0) >= warm_up]
    if not rows:
        return run
    # The child's age: it starts with the sampler.
    after = [(t, o) for t, o in rows if o.get("uptimeSeconds", 0) >= warm_up]
    mib = [o["rssKb"] / 1024 for _, o in after]
    run.peak_hwm_mib = max(o.get("hwmKb", o["rssKb"]) for _, o in rows) / 1024
    first, last = rows[0][1], rows[-1][1]
    span = last["uptimeSeconds"] - first["uptimeSeconds"]
    if span > 0:
        run.cpu_cores_whole = (last["cpuSeconds"] - first["cpuSeconds"]) / span
    if len(after) >= 2:
        run.base_rss_mib = mib[0]
        run.min_rss_mib, run.max_rss_mib = min(mib), max(mib)
        run.rss_spread = (run.max_rss_mib - run.min_rss_mib) / run.base_rss_mib
        run.rss_rise = (mib[-1] - mib[0]) / mib[0]
        a, b = after[0][1], after[-1][1]
        run.cpu_cores = (b["cpuSeconds"] - a["cpuSeconds"]) / (b["uptimeSeconds"] - a["uptimeSeconds"])
        run.threads = (min(o["threads"] for _, o in after), max(o["threads"] for _, o in after))
        run.fds = (min(o["fds"] for _, o in after), max(o["fds"] for _, o in after))
    else:
        run.max_rss_mib = max(o["rssKb"] for _, o in rows) / 1024
    return run


def text(run):
    lines = [f"{run.samples} samples over {run.seconds / 60:.1f} min"]
    if run.cpu_cores is not None:
        lines.append(f"CPU per media second after the warm-up: {run.cpu_cores:.3f} s ({run.cpu_cores * 100:.1f} % of "
                     f"one core); over the whole run {run.cpu_cores_whole:.3f} s")
    for goal, met, detail in run.goals():
        lines.append(f"{'met ' if met else 'MISS'} {goal}: {detail}")
    for o in run.changes or ():
        parts = [f"{label} {sign}{', '.join(o[key])}" for key, label, sign in
                 (("threadsAdded", "thread", "+"), ("threadsGone", "thread", "-"),
                  ("fdsAdded", "descriptor", "+"), ("fdsGone", "descriptor", "-")) if o.get(key)]
        lines.append(f"  at {o['uptimeSeconds'] / 60:.1f} min: {'; '.join(parts)}")
    return "\n".join(lines)


def draw(path, title, stats, marks=()):
    """The curve: resident memory, threads and descriptors, CPU per second; marks: (t, label) drawn as lines."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = [(t, o) for t, o in stats if isinstance(o.get("rssKb"), (int, float))]
    fig, (mem, counts, cpu) = plt.subplots(3, 1, sharex=True, figsize=(13, 8), gridspec_kw={"height_ratios": [3, 2, 2]})
    fig.suptitle(title, fontsize=11)
    minutes = [t / 60 for t, _ in rows]
    mem.plot(minutes, [o["rssKb"] / 1024 for _, o in rows], marker=".", color="tab:blue", label="resident (VmRSS)")
    mem.axhline(150e6 / 2**20, color="tab:red", linestyle=":", linewidth=0.8, label="150 MB")
    if rows:
        mem.axvline((rows[0][0] - rows[0][1].get("uptimeSeconds", 0) + WARM_UP_SECONDS) / 60, color="#999999", linestyle="--", linewidth=0.6,
                    label="end of the warm-up")
        after = [o["rssKb"] / 1024 for _, o in rows if o.get("uptimeSeconds", 0) >= WARM_UP_SECONDS]
        if after:
            mem.axhspan(after[0] * 0.9, after[0] * 1.1, color="tab:green", alpha=0.08, label="±10 % of the warm-up's end")
    mem.set_ylabel("MiB")
    mem.set_ylim(bottom=0)
    mem.legend(loc="lower right", fontsize=8)
    mem.grid(alpha=0.3)
    counts.plot(minutes, [o["threads"] for _, o in rows], color="tab:orange", label="threads")
    counts.plot(minutes, [o["fds"] for _, o in rows], color="tab:purple", label="file descriptors")
    counts.set_ylim(bottom=0)
    counts.legend(loc="lower right", fontsize=8)
    counts.grid(alpha=0.3)
    cx, cy = [], []
    for (t0, a), (t1, b) in zip(rows, rows[1:]):
        if b["uptimeSeconds"] > a["uptimeSeconds"]:
            cx.append(t1 / 60)
            cy.append((b["cpuSeconds"] - a["cpuSeconds"]) / (b["uptimeSeconds"] - a["uptimeSeconds"]) * 100)
    cpu.plot(cx, cy, color="tab:brown", label="CPU, % of one core, per interval")
    cpu.set_ylim(bottom=0)
    cpu.set_ylabel("%")
    cpu.set_xlabel("minutes")
    cpu.legend(loc="lower right", fontsize=8)
    cpu.grid(alpha=0.3)
    for t, label in marks:
        for ax in (mem, counts, cpu):
            ax.axvline(t / 60, color="#cccccc", linewidth=0.5, zorder=0)
        counts.text(t / 60, 1.0, label, rotation=90, fontsize=6, va="top", transform=counts.get_xaxis_transform())
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
