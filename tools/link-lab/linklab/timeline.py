# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""What happens around an outage (a blackout, or a subject frozen by STOP),
from the visit's lines: the visitor's (its statistics, its status, loss and
visit events), the facility's (its other party's statistics and its visitor
events) and the SYNs captured on the visitor's link device. Times are
seconds on the run's timeline; the timeline's figures count from the
outage's start, the recoveries from its end.

The visitor's screen follows the controller's rules for a checked-in,
started, not suspended visit: a quality event of level 1 (no video) from
either stream shows the quality bulletin, an improvement of the played
stream hides it, and a low-quality rating of the played stream blinks the
icon.
"""

import re
import statistics
from dataclasses import dataclass, asdict, field

from .figures import recovery_after

SYN_LINE = re.compile(r"^(\d+\.\d+) IP (\S+)\.(\d+) > (\S+)\.(\d+): Flags \[([^\]]+)\]")
LEVEL = re.compile(r"qualityLevel=(\d+)")
CHANGE = re.compile(r'changeType="(\w+)"')
RTMP_PORT = 1935
NO_VIDEO = 1
LOW_QUALITY = 2


def parse_syns(text, to_timeline):
    """tcpdump -tt -n lines of SYNs: (t, source, source port, target, target port, flags)."""
    out = []
    for line in text.splitlines():
        m = SYN_LINE.match(line.strip())
        if m and m.group(6).startswith("S"):
            out.append((to_timeline(float(m.group(1)) * 1000), m.group(2), int(m.group(3)), m.group(4),
                        int(m.group(5)), m.group(6)))
    return out


def quality(o):
    """(source, level, change type) of a visit's quality event line; None for other lines."""
    if o.get("event") != "visitEvent" or o.get("name") not in ("publishVideoQualityEvent", "remoteVideoQualityEvent"):
        return None
    text = str(o.get("text", ""))
    level, change = LEVEL.search(text), CHANGE.search(text)
    return ("publish" if o["name"].startswith("publish") else "remote", int(level.group(1)) if level else None,
            change.group(1) if change else None)


def screen(events):
    """The quality bulletin's spans [(shown, hidden or None)] and the icon's blinks [t], from the visit's events."""
    spans, blinks, shown = [], [], None
    for t, o in events:
        q = quality(o)
        if not q:
            continue
        source, level, change = q
        if level == NO_VIDEO and shown is None:
            shown = t
        elif source == "remote" and level == LOW_QUALITY:
            blinks.append(t)
        elif source == "remote" and change == "IMPROVEMENT" and shown is not None:
            spans.append((shown, t))
            shown = None
    if shown is not None:
        spans.append((shown, None))
    return spans, blinks


def first(events, start, test):
    for t, o in events:
        if t >= start and test(o):
            return t
    return None


def first_stalled(stats, start):
    return first(stats, start, lambda o: o.get("stalled") is True)


@dataclass
class Attempt:
    """A connect towards the media server: its SYNs (the first and the retries) and its SYN-ACK."""
    port: int
    syns: list = field(default_factory=list)
    synack: float = None


@dataclass
class Timeline:
    start: float
    end: float
    stall_up: float = None  # the facility's judgement: no picture of the visitor for 1 s
    stall_down: float = None  # the visitor's own
    no_video: float = None  # the visitor's judgement that no video goes out
    connection_lost: list = field(default_factory=list)  # ping or test time-outs
    attempts: list = field(default_factory=list)
    connect_success: list = field(default_factory=list)
    facility_connects: list = field(default_factory=list)
    failures: list = field(default_factory=list)  # fatal statuses, internal errors
    recovery_up: float = None  # from the outage's end to the facility's next picture of the visitor
    recovery_down: float = None  # to the visitor's next picture of the other party
    bulletin: list = field(default_factory=list)
    blinks: list = field(default_factory=list)

    @property
    def recovery(self):
        """Both streams flowing again: the later of the two; None when one never came back."""
        if self.recovery_up is None or self.recovery_down is None:
            return None
        return max(self.recovery_up, self.recovery_down)

    @property
    def through(self):
        """The first SYN after the outage's end that was answered, from the end: TCP's retry wait."""
        for a in self.attempts:
            if a.synack is not None:
                sent = [t for t in a.syns if t <= a.synack]
                return (sent[-1] if sent else a.synack) - self.end
        return None

    def rel(self, t):
        return None if t is None else t - self.start

    def as_dict(self):
        d = asdict(self)
        d["recovery"] = self.recovery
        d["retryWait"] = self.through
        return d


def build(step, visitor_stats, visitor_events, facility_stats, facility_events, syns, horizon):
    """The timeline of the outage step; horizon: how long after its end to look."""
    t = Timeline(start=step.start, end=step.end)
    until = step.end + horizon
    t.stall_up = first_stalled(facility_stats, step.start)
    t.stall_down = first_stalled(visitor_stats, step.start)
    t.no_video = first(visitor_events, step.start,
                       lambda o: (quality(o) or (None, None, None))[:2] == ("publish", NO_VIDEO))
    window = [(tt, o) for tt, o in visitor_events if step.start <= tt <= until]
    t.connection_lost = [tt for tt, o in window if o.get("event") == "connectionLost"]
    t.connect_success = [tt for tt, o in window if o.get("event") == "status"
                         and o.get("code") == "NetConnection.Connect.Success"]
    t.failures = [(tt, o.get("code") or o.get("name")) for tt, o in window
                  if (o.get("event") == "status" and o.get("code") in
                      ("NetConnection.Connect.Failed", "NetConnection.Connect.Closed", "NetConnection.Connect.Rejected"))
                  or (o.get("event") == "visitEvent" and o.get("name") == "internalErrorEvent")]
    t.facility_connects = [tt for tt, o in facility_events if step.start <= tt <= until
                           and o.get("event") == "visitor" and o.get("what") == "connected"]
    attempts = {}
    for tt, _, sport, _, dport, flags in syns:
        if tt < step.start or tt > until:
            continue
        if dport == RTMP_PORT and flags == "S":
            attempts.setdefault(sport, Attempt(port=sport)).syns.append(tt)
        elif sport == RTMP_PORT and flags == "S." and dport in attempts and attempts[dport].synack is None:
            attempts[dport].synack = tt
    t.attempts = sorted(attempts.values(), key=lambda a: a.syns[0])
    t.recovery_up = recovery_after(facility_stats, step.end)
    t.recovery_down = recovery_after(visitor_stats, step.end)
    spans, blinks = screen(visitor_events)
    t.bulletin = [(a, b) for a, b in spans if (b is None or b >= step.start) and a <= until]
    t.blinks = [b for b in blinks if step.start <= b <= until]
    return t


def _s(v, none="-"):
    return none if v is None else f"{v:.1f}"


def text(t):
    """The timeline as lines, from the outage's start."""
    lines = [f"outage {t.start:.1f}-{t.end:.1f} s ({t.end - t.start:.1f} s); times from its start"]
    lines.append(f"  stall judged: at the facility {_s(t.rel(t.stall_up))} s, at the visitor {_s(t.rel(t.stall_down))} s")
    lines.append(f"  no-video judgement (publish level 1): {_s(t.rel(t.no_video))} s")
    lines.append("  connection lost (ping or test time-out): " + (", ".join(f"{_s(t.rel(x))} s" for x in t.connection_lost)
                                                                or "none"))
    for a in t.attempts:
        lines.append(f"  connect from port {a.port}: SYNs at " + ", ".join(f"{_s(t.rel(x))}" for x in a.syns) +
                     f" s; SYN-ACK {_s(t.rel(a.synack))} s")
    lines.append("  NetConnection.Connect.Success: " + (", ".join(f"{_s(t.rel(x))} s" for x in t.connect_success) or "none"))
    if t.failures:
        lines.append("  failures: " + ", ".join(f"{name} at {_s(t.rel(x))} s" for x, name in t.failures))
    lines.append(f"  from the outage's end: the SYN that got through {_s(t.through)} s; pictures again up "
                 f"{_s(t.recovery_up, 'never')} s, down {_s(t.recovery_down, 'never')} s; both "
                 f"{_s(t.recovery, 'never')} s")
    shown = ", ".join(f"{_s(t.rel(a))} to {_s(t.rel(b), 'the end')} s" for a, b in t.bulletin) or "not shown"
    lines.append(f"  screen: the quality bulletin {shown}; the icon blinked {len(t.blinks)} time(s)")
    return "\n".join(lines)


def across(timelines, goal_seconds=4.0):
    """The figures of many runs of one outage: [(run name, Timeline)]."""
    recovered = [t.recovery for _, t in timelines if t.recovery is not None]
    waits = [t.through for _, t in timelines if t.through is not None]
    inside = [t for _, t in timelines if t.attempts and t.attempts[0].syns[0] < t.end]
    out = {
        "runs": len(timelines),
        "recovered": len(recovered),
        "recoveryMedian": statistics.median(recovered) if recovered else None,
        "recoveryMax": max(recovered) if recovered else None,
        "recoveryMin": min(recovered) if recovered else None,
        "withinGoal": sum(1 for r in recovered if r <= goal_seconds),
        "attemptsStartedInside": len(inside),
        "retryWaitMedian": statistics.median(waits) if waits else None,
    }
    for key in ("no_video", "stall_up"):
        values = [t.rel(getattr(t, key)) for _, t in timelines if getattr(t, key) is not None]
        out[key + "Median"] = statistics.median(values) if values else None
    lost = [t.rel(t.connection_lost[0]) for _, t in timelines if t.connection_lost]
    out["connectionLostMedian"] = statistics.median(lost) if lost else None
    return out


def across_text(timelines, goal_seconds=4.0):
    a = across(timelines, goal_seconds)
    lines = ["run       no-video  lost   1st SYN  SYNs  through  success   up     down   both   bulletin"]
    for name, t in timelines:
        syn = t.attempts[0].syns[0] if t.attempts else None
        n = sum(len(x.syns) for x in t.attempts)
        lines.append(f"{name:<9} {_s(t.rel(t.no_video)):>8} {_s(t.rel(t.connection_lost[0]) if t.connection_lost else None):>5}"
                     f" {_s(t.rel(syn)):>8} {n:>5} {_s(t.through):>8} "
                     f"{_s(t.rel(t.connect_success[0]) if t.connect_success else None):>8} "
                     f"{_s(t.recovery_up, 'never'):>6} {_s(t.recovery_down, 'never'):>6} {_s(t.recovery, 'never'):>6}   "
                     + (", ".join(f"{_s(t.rel(x))}-{_s(t.rel(y), 'end')}" for x, y in t.bulletin) or "-"))
    lines.append("(no-video, lost, 1st SYN, success, bulletin: from the outage's start; through, up, down, both: from "
                 "its end)")
    lines.append(f"recovered (both streams): {a['recovered']} of {a['runs']}; median {_s(a['recoveryMedian'])} s "
                 f"(min {_s(a['recoveryMin'])}, max {_s(a['recoveryMax'])}); within {goal_seconds:g} s: {a['withinGoal']}")
    lines.append(f"reconnections whose first SYN went out inside the outage: {a['attemptsStartedInside']} of {a['runs']}; "
                 f"median wait from the outage's end to the SYN that got through: {_s(a['retryWaitMedian'])} s")
    return "\n".join(lines), a


def draw(path, title, timelines):
    """One row a run: the outage, the judgements, the SYNs and the recoveries, from the outage's start."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(13, 1.5 + 0.35 * len(timelines)))
    labels = {}

    def mark(x, y, style, label, **kw):
        ax.plot([x], [y], style, label=None if label in labels else label, **kw)
        labels[label] = True

    for i, (name, t) in enumerate(timelines):
        y = len(timelines) - i
        ax.axhspan(y - 0.4, y + 0.4, xmin=0, xmax=1, color="#f4f4f4", zorder=0)
        ax.plot([0, t.end - t.start], [y, y], color="#444444", linewidth=6, alpha=0.35,
                label=None if "outage" in labels else "outage")
        labels["outage"] = True
        for a, b in t.bulletin:
            ax.plot([t.rel(a), t.rel(b) if b is not None else t.rel(t.end) + 60], [y + 0.25] * 2, color="tab:red",
                    linewidth=2, label=None if "bulletin" in labels else "quality bulletin shown")
            labels["bulletin"] = True
        if t.stall_up is not None:
            mark(t.rel(t.stall_up), y, "|", "stall judged (facility)", color="tab:gray", markersize=10)
        if t.no_video is not None:
            mark(t.rel(t.no_video), y, "D", "no-video judgement", color="tab:orange", markersize=5)
        for x in t.connection_lost:
            mark(t.rel(x), y, "X", "connection lost (ping time-out)", color="tab:red", markersize=7)
            mark(t.rel(x) + 2.0, y, "4", "reconnection due (+2000 ms)", color="tab:red", markersize=9)
        for a in t.attempts:
            for x in a.syns:
                mark(t.rel(x), y - 0.2, "^", "SYN sent", color="tab:blue", markersize=5)
        for x in t.connect_success:
            mark(t.rel(x), y, "o", "Connect.Success", color="tab:green", markersize=6, fillstyle="none")
        if t.recovery is not None:
            mark(t.end - t.start + t.recovery, y, "*", "both streams flowing", color="tab:green", markersize=10)
    ax.set_yticks(range(1, len(timelines) + 1), [n for n, _ in reversed(timelines)], fontsize=7)
    ax.set_xlabel("seconds from the outage's start")
    ax.grid(alpha=0.3, axis="x")
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.08 - 1.2 / (1.5 + 0.35 * len(timelines))), ncol=5, fontsize=8)
    ax.set_title(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
