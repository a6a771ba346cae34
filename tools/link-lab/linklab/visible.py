# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""What a visitor sees and hears, per step of the profile and over the
whole step, transitions included (the settled window's figures are in
figures.py, beside these). Series are lists of (seconds on the timeline,
stats line) in time order, as in figures.py.

- A freeze is the time between two statistics lines that each bring new
  pictures (stamped latencies, or a shown count that moved) when lines
  without new pictures lie between them: its length is known to within a
  line (0.5 s). A freeze that crosses a step's edge counts in each step for
  its part there; one still under way when the series ends runs to its end.
- Seconds above 400 ms: the lines whose pictures' median glass-to-glass
  latency is above 400 ms, one interval each.
- The lip-sync offset of a line is the median glass-to-glass latency of its
  pictures minus that of its sound's timing signals: positive when the sound
  is ahead of the picture.
"""

from dataclasses import dataclass, asdict

from .figures import quantile, growth, numbers, within

LATE_MS = 400
# Lip sync a viewer does not notice: sound at most this far ahead of the picture, or behind it.
SOUND_AHEAD_MS = 45
SOUND_BEHIND_MS = 125


def _is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _new_pictures(viewer):
    """(t, whether the line brings new pictures) for each of the viewer's lines."""
    out, previous = [], None
    for t, o in viewer:
        value = o.get("framesShown")
        new = bool(o.get("latencyMs"))
        if _is_number(value):
            new = new or (value > 0 and previous is not None and value != previous)
            previous = value
        out.append((t, new))
    return out


def freezes(viewer, end=None):
    """(start, end) of each freeze: from a line that brought pictures to the next one that does, when
    lines without new pictures lie between (a line that is missing says nothing). One still under way
    runs to end (default: the last line)."""
    out, last_picture, empty_since = [], None, False
    marks = _new_pictures(viewer)
    for t, new in marks:
        if new:
            if last_picture is not None and empty_since:
                out.append((last_picture, t))
            last_picture, empty_since = t, False
        elif last_picture is not None:
            empty_since = True
    stop = end if end is not None else (marks[-1][0] if marks else None)
    if last_picture is not None and empty_since and stop is not None and stop > last_picture:
        out.append((last_picture, stop))
    return out


def longest_freeze(spans, start, end):
    """The longest part of a freeze inside [start, end), in seconds (0 when none)."""
    return max((min(b, end) - max(a, start) for a, b in spans if b > start and a < end), default=0.0)


def _median(values):
    return quantile(values, 0.5)


@dataclass
class StepFigures:
    label: str
    start: float
    end: float
    link_kbit: float
    longest_freeze_s: float = None
    above_late_s: float = None  # seconds of lines whose pictures were more than LATE_MS late
    video_p50_ms: float = None
    video_p95_ms: float = None
    video_p99_ms: float = None
    video_samples: int = 0
    sound_p50_ms: float = None
    sound_p95_ms: float = None
    sound_p99_ms: float = None
    sound_samples: int = 0
    silence_ms: float = None  # silence the viewer's output inserted (underruns)
    silence_ms_per_minute: float = None
    sound_dropped_ms: float = None  # sound its output dropped to catch up
    lip_sync_p5_ms: float = None  # the offsets' 5th and 95th percentiles; positive: sound ahead
    lip_sync_p95_ms: float = None
    lip_sync_outside_s: float = None  # seconds of lines outside the unnoticed range
    video_kbit: float = None
    utilisation: float = None
    goodput_kbit: float = None  # a bulk TCP transfer's goodput, for tcp-bulk's paths
    settled_video_p95_ms: float = None  # the settled window's, for the side-by-side

    def as_dict(self):
        return asdict(self)


def step_figures(profile, direction, publisher, viewer, interval_s=0.5):
    """The whole-step figures of each step for the path in the given direction."""
    out = []
    end_of_series = max((s[-1][0] for s in (publisher, viewer) if s), default=profile.seconds)
    spans = freezes(viewer, min(end_of_series, profile.seconds))
    windows = {id(step): (a, b) for step, a, b in profile.windows()}
    for step in profile.steps:
        link = step.up if direction == "up" else step.down
        f = StepFigures(label=step.label, start=step.start, end=step.end, link_kbit=link.rate_kbit)
        seen = within(viewer, step.start, step.end)
        video = [float(ms) for _, o in seen for ms in o.get("latencyMs", []) or [] if _is_number(ms)]
        sound = [float(ms) for _, o in seen for ms in o.get("audioLatencyMs", []) or [] if _is_number(ms)]
        f.video_samples, f.sound_samples = len(video), len(sound)
        f.video_p50_ms, f.video_p95_ms, f.video_p99_ms = (quantile(video, q) for q in (0.5, 0.95, 0.99))
        f.sound_p50_ms, f.sound_p95_ms, f.sound_p99_ms = (quantile(sound, q) for q in (0.5, 0.95, 0.99))
        a, b = windows[id(step)]
        settled = [float(ms) for _, o in within(viewer, a, b) for ms in o.get("latencyMs", []) or []
                   if _is_number(ms)]
        f.settled_video_p95_ms = quantile(settled, 0.95)
        if any("latencyMs" in o or "framesShown" in o for _, o in seen):
            f.longest_freeze_s = longest_freeze(spans, step.start, step.end)
        late = [_median([x for x in o.get("latencyMs") if _is_number(x)]) for _, o in seen if o.get("latencyMs")]
        f.above_late_s = sum(interval_s for m in late if m is not None and m > LATE_MS) if seen else None

        silence = growth(viewer, step.start, step.end, "silenceInsertedMs")
        f.silence_ms = silence
        if silence is not None and step.seconds > 0:
            f.silence_ms_per_minute = silence / (step.seconds / 60)
        f.sound_dropped_ms = growth(viewer, step.start, step.end, "audioDroppedMs")
        offsets = []
        for _, o in seen:
            v = [x for x in o.get("latencyMs", []) or [] if _is_number(x)]
            s = [x for x in o.get("audioLatencyMs", []) or [] if _is_number(x)]
            if v and s:
                offsets.append(_median(v) - _median(s))
        f.lip_sync_p5_ms, f.lip_sync_p95_ms = quantile(offsets, 0.05), quantile(offsets, 0.95)
        if offsets:
            f.lip_sync_outside_s = interval_s * sum(1 for x in offsets if x > SOUND_AHEAD_MS or x < -SOUND_BEHIND_MS)

        published = numbers(within(publisher, step.start, step.end), "publishVideoBytesPerSecond")
        rates = published or numbers(seen, "playVideoBytesPerSecond")
        if rates:
            f.video_kbit = sum(rates) / len(rates) * 8 / 1000
            if link.rate_kbit > 0 and not step.outage:
                f.utilisation = f.video_kbit / link.rate_kbit
        goodput = numbers(seen, "goodputBytesPerSecond")
        if goodput:
            f.goodput_kbit = sum(goodput) / len(goodput) * 8 / 1000
        out.append(f)
    return out


def _n(value, fmt="{:.0f}", none="-"):
    return none if value is None else fmt.format(value)


def _render(rows):
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(rows[0]))]
    return "\n".join("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths)))
                     for r in rows)


def table(steps):
    """The whole-step figures, one row per step; the settled window's p95 beside the whole step's."""
    if any(f.goodput_kbit is not None for f in steps):
        rows = [("step (whole)", "link kbit/s", "TCP goodput kbit/s", "of the link")]
        for f in steps:
            rows.append((f.label, _n(f.link_kbit) if f.link_kbit else "unshaped", _n(f.goodput_kbit),
                         _n(f.goodput_kbit / f.link_kbit if f.goodput_kbit and f.link_kbit else None, "{:.2f}")))
        return _render(rows)
    rows = [("step (whole)", "link kbit/s", "freeze s", ">400ms s", "video p50/p95/p99 ms", "settled p95",
             "sound p50/p95/p99 ms", "silence ms", "silence ms/min", "sound dropped ms", "lip sync p5..p95 ms",
             "video kbit/s", "util")]
    for f in steps:
        rows.append((
            f.label, _n(f.link_kbit) if f.link_kbit else "unshaped", _n(f.longest_freeze_s, "{:.1f}"),
            _n(f.above_late_s, "{:.1f}"),
            f"{_n(f.video_p50_ms)}/{_n(f.video_p95_ms)}/{_n(f.video_p99_ms)}", _n(f.settled_video_p95_ms),
            f"{_n(f.sound_p50_ms)}/{_n(f.sound_p95_ms)}/{_n(f.sound_p99_ms)}", _n(f.silence_ms),
            _n(f.silence_ms_per_minute), _n(f.sound_dropped_ms),
            f"{_n(f.lip_sync_p5_ms, '{:+.0f}')}..{_n(f.lip_sync_p95_ms, '{:+.0f}')}", _n(f.video_kbit),
            _n(f.utilisation, "{:.2f}")))
    return _render(rows)


def against_bulk(visit, bulk):
    """Our video rate per step as a fraction of one bulk TCP stream's goodput there.
    visit and bulk: {direction: [StepFigures as dicts]}."""
    rows = [("step", "direction", "video kbit/s", "TCP goodput kbit/s", "video/goodput")]
    for direction in ("up", "down"):
        for v, b in zip(visit.get(direction, []), bulk.get(direction, [])):
            rate, goodput = v.get("video_kbit"), b.get("goodput_kbit")
            rows.append((v["label"], direction, _n(rate), _n(goodput),
                         _n(rate / goodput if rate is not None and goodput else None, "{:.2f}")))
    return _render(rows) if len(rows) > 1 else ""
