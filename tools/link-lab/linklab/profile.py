# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""Link profiles: a JSON timeline of link states, one step after another.

A profile is one JSON object:

    {"name": "steps", "description": "...", "settleSeconds": 15, "queueMs": 100,
     "steps": [{"label": "2.5 Mbit/s", "seconds": 120, "rateKbit": 2500, "delayMs": 20}, ...]}

Each step lasts "seconds" and sets the link for that time. "up" is the
visitor's direction (visitor to facility), "down" the facility's. A key
without a direction sets both; a directed key ("upRateKbit") overrides it
for its direction. Every value a step leaves out is the previous step's
("blackout" excepted: it holds for its own step only); the first step starts
from an unshaped link without delay or loss.

A step can also act on the subjects and on single services, for its own
step only: "signals" sends each named subject's process group a signal at
the step's start ({"facility": "STOP"}, then {"facility": "CONT"} in the
next step: the server frozen for that step), and "dropPorts" drops every
packet to or from those TCP ports on the facility's side (a service that
vanishes without refusing anything).
"""

import json
import math
from dataclasses import dataclass, field, replace

# What a step may set, per direction, and the limits each value must keep.
LINK_KEYS = {
    "rateKbit": (0, 10_000_000),  # 0: unshaped
    "delayMs": (0, 10_000),
    "jitterMs": (0, 10_000),
    "lossPercent": (0, 100),
}
# Signals a step may send to a subject: freeze, thaw, end, kill.
SIGNALS = ("STOP", "CONT", "TERM", "KILL")
MAX_PORTS = 16
STEP_KEYS = {"label", "seconds", "blackout", "signals", "dropPorts"} | set(LINK_KEYS) | {
    d + k[0].upper() + k[1:] for d in ("up", "down") for k in LINK_KEYS
}
PROFILE_KEYS = {"name", "description", "settleSeconds", "queueMs", "steps"}
DEFAULT_SETTLE_SECONDS = 15
DEFAULT_QUEUE_MS = 100
MAX_STEPS = 1000
MAX_SECONDS = 7 * 24 * 3600


class ProfileError(ValueError):
    """A profile that cannot be run; the text says where and why."""


@dataclass(frozen=True)
class Direction:
    """The link in one direction during a step."""

    rate_kbit: float = 0  # 0: unshaped
    delay_ms: float = 0
    jitter_ms: float = 0
    loss_percent: float = 0

    @property
    def needs_wire(self):
        """Delay and jitter need the user-space wire; rate and loss do not."""
        return self.delay_ms > 0 or self.jitter_ms > 0


@dataclass(frozen=True)
class Step:
    label: str
    start: float  # seconds from the start of the timeline
    seconds: float
    up: Direction
    down: Direction
    blackout: bool = False
    signals: tuple = ()  # (subject, signal name) sent at the step's start
    drop_ports: tuple = ()  # TCP ports whose packets the step drops

    @property
    def end(self):
        return self.start + self.seconds

    @property
    def outage(self):
        """Nothing gets through during the step: a blackout, or a subject frozen by STOP."""
        return self.blackout or any(sig == "STOP" for _, sig in self.signals)


@dataclass(frozen=True)
class Profile:
    name: str
    description: str
    settle_seconds: float
    queue_ms: float
    steps: tuple = field(default_factory=tuple)

    @property
    def seconds(self):
        return self.steps[-1].end if self.steps else 0

    @property
    def needs_wire(self):
        return any(s.up.needs_wire or s.down.needs_wire for s in self.steps)

    def step_at(self, t):
        """The step in force t seconds after the start (the last one after the end)."""
        for s in self.steps:
            if t < s.end:
                return s
        return self.steps[-1]

    def windows(self):
        """(step, start, end) of each step's measured window: the step after
        its settling time, or the whole step when it is not longer than that."""
        out = []
        for s in self.steps:
            if s.seconds > self.settle_seconds:
                out.append((s, s.start + self.settle_seconds, s.end))
            else:
                out.append((s, s.start, s.end))
        return out

    def looped(self, seconds):
        """The steps repeated, whole, until the timeline lasts at least seconds."""
        if self.seconds <= 0 or seconds <= self.seconds:
            return self
        steps, t, n = [], 0.0, 0
        while t < seconds:
            n += 1
            for s in self.steps:
                steps.append(replace(s, start=t, label=f"{s.label} #{n}"))
                t += s.seconds
        if t > MAX_SECONDS:
            raise ProfileError(f"{self.name}: looped to {t:g} s, longer than {MAX_SECONDS} s")
        return replace(self, steps=tuple(steps))

    def scaled(self, factor):
        """The same timeline with every duration multiplied by factor."""
        steps, t = [], 0.0
        for s in self.steps:
            steps.append(replace(s, start=t, seconds=s.seconds * factor))
            t += s.seconds * factor
        return replace(self, steps=tuple(steps), settle_seconds=self.settle_seconds * factor)


def _number(where, key, value, low, high):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ProfileError(f"{where}: {key} must be a number, not {value!r}")
    if not low <= value <= high:
        raise ProfileError(f"{where}: {key} = {value} is outside {low} to {high}")
    return float(value)


def _direction(where, raw, previous, prefix):
    values = {}
    for key, (low, high) in LINK_KEYS.items():
        directed = prefix + key[0].upper() + key[1:]
        if directed in raw:
            values[key] = _number(where, directed, raw[directed], low, high)
        elif key in raw:
            values[key] = _number(where, key, raw[key], low, high)
    merged = replace(
        previous,
        **{
            {"rateKbit": "rate_kbit", "delayMs": "delay_ms", "jitterMs": "jitter_ms", "lossPercent": "loss_percent"}[k]: v
            for k, v in values.items()
        },
    )
    if merged.jitter_ms > merged.delay_ms:
        raise ProfileError(f"{where}: {prefix} jitter {merged.jitter_ms} ms is larger than its delay {merged.delay_ms} ms")
    return merged


def _signals(where, raw):
    if not isinstance(raw, dict):
        raise ProfileError(f"{where}: signals maps subject names to signals")
    out = []
    for subject, sig in raw.items():
        if sig not in SIGNALS:
            raise ProfileError(f"{where}: the signal for {subject} is {sig!r}, not one of {', '.join(SIGNALS)}")
        out.append((subject, sig))
    return tuple(out)


def _ports(where, raw):
    if not isinstance(raw, list) or len(raw) > MAX_PORTS:
        raise ProfileError(f"{where}: dropPorts is a list of at most {MAX_PORTS} TCP ports")
    for port in raw:
        if isinstance(port, bool) or not isinstance(port, int) or not 1 <= port <= 65535:
            raise ProfileError(f"{where}: dropPorts holds {port!r}, not a TCP port")
    return tuple(raw)


def parse(document, source="profile"):
    """A Profile from the decoded JSON document; ProfileError when it is not one."""
    if not isinstance(document, dict):
        raise ProfileError(f"{source}: a profile is a JSON object")
    unknown = set(document) - PROFILE_KEYS
    if unknown:
        raise ProfileError(f"{source}: unknown keys {sorted(unknown)}")
    raw_steps = document.get("steps")
    if not isinstance(raw_steps, list) or not raw_steps:
        raise ProfileError(f"{source}: steps must be a non-empty list")
    if len(raw_steps) > MAX_STEPS:
        raise ProfileError(f"{source}: more than {MAX_STEPS} steps")
    settle = _number(source, "settleSeconds", document.get("settleSeconds", DEFAULT_SETTLE_SECONDS), 0, MAX_SECONDS)
    queue = _number(source, "queueMs", document.get("queueMs", DEFAULT_QUEUE_MS), 1, 60_000)
    up, down = Direction(), Direction()
    steps, t = [], 0.0
    for i, raw in enumerate(raw_steps):
        where = f"{source}: step {i + 1}"
        if not isinstance(raw, dict):
            raise ProfileError(f"{where}: a step is a JSON object")
        unknown = set(raw) - STEP_KEYS
        if unknown:
            raise ProfileError(f"{where}: unknown keys {sorted(unknown)}")
        if "seconds" not in raw:
            raise ProfileError(f"{where}: seconds is missing")
        seconds = _number(where, "seconds", raw["seconds"], 0, MAX_SECONDS)
        if seconds <= 0:
            raise ProfileError(f"{where}: seconds must be above 0")
        blackout = raw.get("blackout", False)
        if not isinstance(blackout, bool):
            raise ProfileError(f"{where}: blackout must be true or false")
        up = _direction(where, raw, up, "up")
        down = _direction(where, raw, down, "down")
        signals = _signals(where, raw.get("signals", {}))
        drop_ports = _ports(where, raw.get("dropPorts", []))
        label = raw.get("label", f"step {i + 1}")
        if not isinstance(label, str):
            raise ProfileError(f"{where}: label must be a text")
        steps.append(Step(label=label, start=t, seconds=seconds, up=up, down=down, blackout=blackout,
                          signals=signals, drop_ports=drop_ports))
        t += seconds
    if t > MAX_SECONDS:
        raise ProfileError(f"{source}: the timeline is longer than {MAX_SECONDS} s")
    name = document.get("name", source)
    description = document.get("description", "")
    if not isinstance(name, str) or not isinstance(description, str):
        raise ProfileError(f"{source}: name and description are texts")
    return Profile(name=name, description=description, settle_seconds=settle, queue_ms=queue, steps=tuple(steps))


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except OSError as e:
        raise ProfileError(f"{path}: {e.strerror}") from e
    except json.JSONDecodeError as e:
        raise ProfileError(f"{path}: not JSON ({e})") from e
    return parse(document, source=str(path))


def describe(direction):
    """A short text of one direction's link: "1000 kbit/s, 20±0 ms, 2 % loss"."""
    rate = f"{direction.rate_kbit:g} kbit/s" if direction.rate_kbit > 0 else "unshaped"
    parts = [rate]
    if direction.delay_ms or direction.jitter_ms:
        parts.append(f"{direction.delay_ms:g}±{direction.jitter_ms:g} ms")
    if direction.loss_percent:
        parts.append(f"{direction.loss_percent:g} % loss")
    return ", ".join(parts)
