# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""The summary figures of a run, per step of its profile, from the
statistics lines of a path's publisher and viewer. Every series is a list of
(seconds on the timeline, line object) in time order. A figure that the
lines do not give is None.
"""

import bisect
import math
from dataclasses import dataclass, asdict, field

# The bitrate adapter's rhythm without loss reports: a tick every 30 s, two
# raisings of 5 % and then a bandwidth test instead of a third.
UPSCALE_SECONDS = 30
UPSCALE_STEP = 0.05
TICKS_PER_TEST = 3


def quantile(values, q):
    """The q-quantile by the nearest rank, as the players report theirs."""
    if not values:
        return None
    v = sorted(values)
    rank = math.ceil(min(max(q, 0.0), 1.0) * len(v))
    return v[max(rank, 1) - 1]


def held(series, t, key):
    """The value of key in the last line at or before t; None when there is none."""
    times = [s[0] for s in series]
    i = bisect.bisect_right(times, t) - 1
    while i >= 0:
        value = series[i][1].get(key)
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return float(value)
        i -= 1
    return None


def within(series, start, end):
    return [(t, o) for t, o in series if start <= t < end]


def numbers(lines, key):
    return [float(o[key]) for _, o in lines if isinstance(o.get(key), (int, float)) and not isinstance(o.get(key), bool)]


def growth(series, start, end, key):
    """How much a count grew from start to end; from 0 when the subject had printed nothing before start."""
    last = held(series, end, key)
    if last is None:
        return None
    first = held(series, start, key)
    return last - (first if first is not None else 0.0)


@dataclass
class PhaseFigures:
    label: str
    start: float
    end: float
    window_start: float
    window_end: float
    link_kbit: float
    latency_p50_ms: float = None
    latency_p95_ms: float = None
    latency_samples: int = 0
    stall_seconds: float = None
    video_kbit: float = None
    utilisation: float = None
    utilisation_of: str = None  # "published" or "received" video
    drops_per_minute: float = None
    lost_per_minute: float = None
    encoder_above_seconds: float = None
    encoder_above: str = "no drop"  # "no drop", "seconds", "never", "unknown"
    recovery_seconds: float = None  # outage steps: link or server back to the next new picture
    camera_kbit: float = None  # the camera's mean bandwidth limit in the window
    camera_start_kbit: float = None  # its limit at the window's start and end
    camera_end_kbit: float = None
    rule_reach_kbit: float = None  # the most the adapter's raisings allow from the start by the end
    decisions: dict = field(default_factory=dict)  # the adapter's decisions in the window, by action
    tester_kbit: float = None  # the last bandwidth test finished in the window, kbit/s of 1000 bits
    lines_seen: int = 0
    lines_expected: int = 0

    def as_dict(self):
        return asdict(self)


def encoder_above_link(publisher, step, link_kbit):
    """Seconds from the step's start until the camera's bandwidth limit is no
    more than the link rate: ("seconds", s), ("never", None) or ("unknown", None)."""

    def under(value):
        return value is not None and 0 < value * 8 / 1000 <= link_kbit

    if under(held(publisher, step.start, "cameraBandwidth")):
        return "seconds", 0.0
    seen = False
    for t, o in within(publisher, step.start, step.end):
        value = o.get("cameraBandwidth")
        if isinstance(value, (int, float)):
            seen = True
            if under(float(value)):
                return "seconds", t - step.start
    return ("never", None) if seen or held(publisher, step.start, "cameraBandwidth") is not None else ("unknown", None)


SUSTAIN_LINES = 4  # pictures flow again when each of this many lines in a row brings new ones


def recovery_after(viewer, end, sustain=SUSTAIN_LINES):
    """Seconds from end to the first line from which pictures flow again: it
    and the next sustain - 1 lines each report new pictures shown (stamped
    pictures in the line, or a count of shown pictures that moved to a value
    above 0: a new stream counts from 0 again). A single picture followed by
    nothing does not count."""
    previous = held(viewer, end, "framesShown")
    fresh = []
    for t, o in viewer:
        if t < end:
            continue
        value = o.get("framesShown")
        new = bool(o.get("latencyMs"))
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            new = new or (value > 0 and (previous is None or value != previous))
            previous = value
        fresh.append((t, new))
    for i, (t, new) in enumerate(fresh):
        run = fresh[i:i + sustain]
        if new and all(n for _, n in run):
            return t - end
    return None


def raisings_within(seconds):
    """How many 5 % raisings the adapter's rule allows in a quiet stretch of that length."""
    ticks = int(seconds // UPSCALE_SECONDS)
    return ticks - ticks // TICKS_PER_TEST


def adaptation(f, publisher, a, b):
    """The camera's limit and the adapter's decisions in the window [a, b)."""
    lines = within(publisher, a, b)
    limits = [v for v in numbers(lines, "cameraBandwidth") if v > 0]
    if limits:
        f.camera_kbit = sum(limits) / len(limits) * 8 / 1000
    start, end = held(publisher, a, "cameraBandwidth"), held(publisher, b, "cameraBandwidth")
    f.camera_start_kbit = start * 8 / 1000 if start else None
    f.camera_end_kbit = end * 8 / 1000 if end else None
    # Only a publisher with the bitrate adapter follows its rule.
    if f.camera_start_kbit and any("adapterDecisions" in o for _, o in publisher):
        f.rule_reach_kbit = f.camera_start_kbit * (1 + UPSCALE_STEP) ** raisings_within(b - a)
    for _, o in lines:
        for d in o.get("adapterDecisions", []) or []:
            if isinstance(d, dict) and isinstance(d.get("action"), str):
                f.decisions[d["action"]] = f.decisions.get(d["action"], 0) + 1
    tests = numbers(lines, "testerUpKbps")
    if tests:
        f.tester_kbit = tests[-1] * 1024 / 1000


def phase_figures(profile, direction, publisher, viewer, interval_s=0.5):
    """The figures of each step of the profile for the path in the given
    direction ("up": the visitor's video to the facility)."""
    out = []
    previous_rate = None
    for step, a, b in profile.windows():
        link = step.up if direction == "up" else step.down
        f = PhaseFigures(label=step.label, start=step.start, end=step.end, window_start=a, window_end=b,
                         link_kbit=link.rate_kbit)
        seen = within(viewer, a, b)
        f.lines_seen = len(seen)
        f.lines_expected = int((b - a) / interval_s)
        latencies = [float(ms) for _, o in seen for ms in o.get("latencyMs", []) if isinstance(ms, (int, float))]
        f.latency_samples = len(latencies)
        f.latency_p50_ms = quantile(latencies, 0.5)
        f.latency_p95_ms = quantile(latencies, 0.95)
        stall = growth(viewer, a, b, "stallMs")
        f.stall_seconds = stall / 1000 if stall is not None else None

        published = numbers(within(publisher, a, b), "publishVideoBytesPerSecond")
        received = numbers(seen, "playVideoBytesPerSecond")
        rates, f.utilisation_of = (published, "published") if published else (received, "received")
        if rates:
            f.video_kbit = sum(rates) / len(rates) * 8 / 1000
            if link.rate_kbit > 0 and not step.outage:
                f.utilisation = f.video_kbit / link.rate_kbit
        minutes = (b - a) / 60
        drops = growth(publisher, a, b, "sendQueueDrops")
        f.drops_per_minute = drops / minutes if drops is not None else None
        lost = growth(viewer, a, b, "framesLost")
        f.lost_per_minute = lost / minutes if lost is not None else None

        adaptation(f, publisher, a, b)
        if previous_rate is not None and 0 < link.rate_kbit < previous_rate:
            f.encoder_above, f.encoder_above_seconds = encoder_above_link(publisher, step, link.rate_kbit)
        if step.outage:
            f.recovery_seconds = recovery_after(viewer, step.end)
        previous_rate = link.rate_kbit if link.rate_kbit > 0 else None
        out.append(f)
    return out


def _n(value, fmt="{:.0f}", none="-"):
    return none if value is None else fmt.format(value)


def adaptation_table(figures):
    """The camera's limit against the link and what the adapter's rule allows, one row per step."""
    head = ("step", "link kbit/s", "camera kbit/s", "camera/link", "start → end", "rule's reach", "down/up/test",
            "last test kbit/s", "90 % of it")
    rows = [head]
    for f in figures:
        d = f.decisions
        rows.append((
            f.label, _n(f.link_kbit) if f.link_kbit else "unshaped", _n(f.camera_kbit),
            _n(f.camera_kbit / f.link_kbit if f.camera_kbit and f.link_kbit else None, "{:.2f}"),
            f"{_n(f.camera_start_kbit)} → {_n(f.camera_end_kbit)}", _n(f.rule_reach_kbit),
            f"{d.get('downscale', 0)}/{d.get('upscale', 0)}/{d.get('bandwidthTest', 0)}", _n(f.tester_kbit),
            _n(f.tester_kbit * 0.9 if f.tester_kbit else None)))
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(head))]
    return "\n".join("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths)))
                     for r in rows)


def table(figures):
    """The figures as a text table, one row per step."""
    head = ("step", "link kbit/s", "p50 ms", "p95 ms", "stall s", "video kbit/s", "util", "drops/min", "lost/min",
            "enc>link s", "recovery s")
    rows = [head]
    for f in figures:
        above = {"no drop": "-", "never": f"never (> {f.end - f.start:.0f})", "unknown": "?"}.get(
            f.encoder_above, _n(f.encoder_above_seconds, "{:.1f}"))
        rows.append((
            f.label, _n(f.link_kbit) if f.link_kbit else "unshaped", _n(f.latency_p50_ms), _n(f.latency_p95_ms),
            _n(f.stall_seconds, "{:.1f}"),
            _n(f.video_kbit) + ("" if f.utilisation_of == "published" or f.video_kbit is None else " (recv)"),
            _n(f.utilisation, "{:.2f}"), _n(f.drops_per_minute, "{:.1f}"), _n(f.lost_per_minute, "{:.1f}"), above,
            _n(f.recovery_seconds, "{:.1f}")))
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(head))]
    text = "\n".join("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths)))
                     for r in rows)
    if any(f.camera_kbit is not None or f.decisions for f in figures):
        text += "\n\n" + adaptation_table(figures)
    for f in figures:
        if f.lines_seen < 0.9 * f.lines_expected:
            text += (f"\nnote: the viewer printed {f.lines_seen} of {f.lines_expected} statistics lines in "
                     f"{f.label}'s window")
    return text
