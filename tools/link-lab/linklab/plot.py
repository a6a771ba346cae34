# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""The run as a PNG: rates against the link, glass-to-glass latency of
pictures and of sound, and losses, freezes and the silence the sound output
inserted, on one time axis with the profile's steps marked."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import NullFormatter  # noqa: E402

BLACKOUT_COLOUR = "#444444"
WINDOW_COLOUR = "#e8f0ff"


def _series(lines, key, scale=1.0):
    xs, ys = [], []
    for t, o in lines:
        v = o.get(key)
        if isinstance(v, (int, float)) and not isinstance(v, bool):
            xs.append(t)
            ys.append(v * scale)
    return xs, ys


def _growth_per_interval(lines, key):
    xs, ys, previous = [], [], None
    for t, o in lines:
        v = o.get(key)
        if isinstance(v, (int, float)) and not isinstance(v, bool):
            if previous is not None:
                xs.append(t)
                ys.append(max(0.0, v - previous))
            previous = v
    return xs, ys


def draw(path, title, profile, direction, publisher, viewer, events=()):
    """publisher and viewer: the path's stats lines; events: (t, subject, line)."""
    fig, (rates, latency, losses) = plt.subplots(3, 1, sharex=True, figsize=(13, 9),
                                                  gridspec_kw={"height_ratios": [3, 3, 2]})
    fig.suptitle(title, fontsize=11)

    for step, a, b in profile.windows():
        for ax in (rates, latency, losses):
            ax.axvline(step.start, color="#999999", linewidth=0.6, linestyle="--")
            if step.outage:
                ax.axvspan(step.start, step.end, color=BLACKOUT_COLOUR, alpha=0.25, linewidth=0)
        rates.axvspan(a, b, color=WINDOW_COLOUR, linewidth=0, zorder=0)
        rates.text((step.start + step.end) / 2, 1.01, step.label, transform=rates.get_xaxis_transform(),
                   ha="center", va="bottom", fontsize=8)

    xs, ys = [], []
    for step in profile.steps:
        rate = (step.up if direction == "up" else step.down).rate_kbit
        xs += [step.start, step.end]
        ys += [rate if rate > 0 else float("nan")] * 2
    rates.plot(xs, ys, color="black", linewidth=2, label=f"link rate ({direction})")
    rates.plot(*_series(publisher, "cameraBandwidth", 8 / 1000), color="tab:orange", linewidth=1.2,
               label="camera's bandwidth limit")
    rates.plot(*_series(publisher, "publishVideoBytesPerSecond", 8 / 1000), color="tab:blue", linewidth=1,
               label="published video")
    rates.plot(*_series(viewer, "playVideoBytesPerSecond", 8 / 1000), color="tab:green", linewidth=1, alpha=0.8,
               label="received video")
    gx, gy = _series(viewer, "goodputBytesPerSecond", 8 / 1000)
    if gx:
        rates.plot(gx, gy, color="tab:gray", linewidth=1, label="bulk TCP goodput")
    dx, dy = [], []
    for t, o in publisher:
        for d in o.get("adapterDecisions", []):
            if isinstance(d, dict) and isinstance(d.get("bitrate"), (int, float)):
                dx.append(t)
                dy.append(d["bitrate"] * 8 / 1000)
    if dx:
        rates.scatter(dx, dy, marker="v", s=30, color="tab:red", zorder=5, label="adapter's decisions")
    rates.set_ylabel("kbit/s")
    rates.set_ylim(bottom=0)
    rates.legend(loc="upper right", fontsize=8)
    rates.grid(alpha=0.3)

    sx, sy, ax_, ay = [], [], [], []
    for t, o in viewer:
        for ms in o.get("latencyMs", []) or []:
            if isinstance(ms, (int, float)):
                sx.append(t)
                sy.append(max(ms, 1))
        for ms in o.get("audioLatencyMs", []) or []:
            if isinstance(ms, (int, float)):
                ax_.append(t)
                ay.append(max(ms, 1))
    if sx:
        latency.scatter(sx, sy, s=5, color="tab:purple", alpha=0.5, linewidths=0, label="each stamped picture")
    if ax_:
        latency.scatter(ax_, ay, s=9, color="tab:cyan", marker="x", linewidths=0.8,
                        label="each timing signal of the sound")
    if sx or ax_:
        sy = sy + ay
        latency.set_yscale("log")
        ticks = [t for t in (10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000)
                 if min(sy) / 2 <= t <= max(sy) * 2]
        latency.set_yticks(ticks, [f"{t:g}" for t in ticks])
        latency.yaxis.set_minor_formatter(NullFormatter())
    latency.axhline(400, color="tab:red", linewidth=0.8, linestyle=":", label="400 ms")
    latency.set_ylabel("glass-to-glass ms")
    latency.legend(loc="upper right", fontsize=8)
    latency.grid(alpha=0.3, which="both")

    lx, ly = _growth_per_interval(publisher, "sendQueueDrops")
    if lx:
        losses.bar(lx, ly, width=0.45, color="tab:red", alpha=0.7, label="send-queue drops per line")
    vx, vy = _growth_per_interval(viewer, "framesLost")
    if vx:
        losses.plot(vx, vy, color="tab:brown", linewidth=0.8, label="pictures lost at the viewer per line")
    from .visible import freezes
    spans = freezes(viewer)
    for i, (a, b) in enumerate(spans):
        losses.axvspan(a, b, color="tab:red", alpha=0.15, linewidth=0,
                       label="frozen (no new picture for a line or more)" if not i else None)
    silence = losses.twinx()
    qx, qy = _growth_per_interval(viewer, "silenceInsertedMs")
    if qx:
        silence.bar(qx, qy, width=0.45, color="tab:cyan", alpha=0.8, label="silence inserted per line (ms, right)")
        silence.set_ylabel("sound ms")
        silence.set_ylim(bottom=0, top=max(100, max(qy) * 1.1))
        silence.legend(loc="upper left", fontsize=8)
    else:
        silence.set_yticks([])
    for t, name, o in events:
        losses.axvline(t, color="tab:gray", linewidth=0.5)
        losses.text(t, 1.0, f"{name}: {o.get('code', o.get('event', ''))}", rotation=90, fontsize=6, va="top",
                    transform=losses.get_xaxis_transform())
    losses.set_ylabel("frames")
    losses.set_xlabel("seconds")
    if lx or vx or spans:
        losses.legend(loc="upper right", fontsize=8)
    losses.grid(alpha=0.3)
    losses.set_xlim(0, profile.seconds)

    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
