# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""The run's time series: one row every interval of the timeline, with the
link as the profile set it and each subject's figures as its last
statistics line gave them, and the glass-to-glass latencies of the pictures
reported in the interval.
"""

import csv
import json

from .figures import quantile

LINK_COLUMNS = ("upRateKbit", "downRateKbit", "upDelayMs", "downDelayMs", "upJitterMs", "downJitterMs",
                "upLossPercent", "downLossPercent", "blackout")


def link_values(step):
    return {
        "upRateKbit": step.up.rate_kbit, "downRateKbit": step.down.rate_kbit,
        "upDelayMs": step.up.delay_ms, "downDelayMs": step.down.delay_ms,
        "upJitterMs": step.up.jitter_ms, "downJitterMs": step.down.jitter_ms,
        "upLossPercent": step.up.loss_percent, "downLossPercent": step.down.loss_percent,
        "blackout": int(step.blackout),
    }


def numeric_keys(lines):
    keys = set()
    for _, o in lines:
        for k, v in o.items():
            if isinstance(v, (int, float, bool)) and k != "wallMs":
                keys.add(k)
    return sorted(keys)


def decision_text(d):
    """One decision of the bitrate adapter: "downscale 12000 B/s loss 0.12", with "refused" when not accepted."""
    text = f"{d.get('action', '?')} {d.get('bitrate', '?')} B/s"
    if isinstance(d.get("loss"), (int, float)):
        text += f" loss {d['loss']:.3g}"
    return text + ("" if d.get("accepted", True) else " refused")


def rows(profile, subjects, interval_s=0.5):
    """subjects: {name: stats lines}. The rows as dicts, and the column names in order."""
    columns = ["t", "step", *LINK_COLUMNS]
    keys, latency, decisions = {}, {}, {}
    for name, lines in subjects.items():
        keys[name] = numeric_keys(lines)
        latency[name] = any("latencyMs" in o for _, o in lines)
        decisions[name] = any("adapterDecisions" in o for _, o in lines)
        columns += [f"{name}.{k}" for k in keys[name]]
        if latency[name]:
            columns += [f"{name}.latencyP50Ms", f"{name}.latencyMaxMs", f"{name}.latencyCount"]
        if decisions[name]:
            columns.append(f"{name}.adapterDecisions")
        columns.append(f"{name}.lineAgeS")
    # Each subject's lines are walked once: what the last line at or before t said.
    state = {name: {"next": 0, "values": {}, "last": None} for name in subjects}
    out = []
    for i in range(int(profile.seconds / interval_s) + 1):
        t = round(i * interval_s, 3)
        step = profile.step_at(t)
        row = {"t": t, "step": step.label, **link_values(step)}
        for name, lines in subjects.items():
            st = state[name]
            ms, decided = [], []
            while st["next"] < len(lines) and lines[st["next"]][0] <= t:
                tt, o = lines[st["next"]]
                st["next"] += 1
                st["last"] = tt
                for k, v in o.items():
                    if isinstance(v, (int, float)):
                        st["values"][k] = int(v) if isinstance(v, bool) else v
                if tt > t - interval_s:
                    ms += [float(x) for x in o.get("latencyMs", []) if isinstance(x, (int, float))]
                    decided += [decision_text(d) for d in o.get("adapterDecisions", []) if isinstance(d, dict)]
            for k in keys[name]:
                row[f"{name}.{k}"] = st["values"].get(k, "")
            if latency[name]:
                row[f"{name}.latencyP50Ms"] = quantile(ms, 0.5) if ms else ""
                row[f"{name}.latencyMaxMs"] = max(ms) if ms else ""
                row[f"{name}.latencyCount"] = len(ms)
            if decisions[name]:
                row[f"{name}.adapterDecisions"] = "; ".join(decided)
            row[f"{name}.lineAgeS"] = "" if st["last"] is None else round(t - st["last"], 3)
        out.append(row)
    return out, columns


def write_csv(path, table, columns):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.DictWriter(f, fieldnames=columns, extrasaction="ignore")
        w.writeheader()
        for r in table:
            w.writerow({k: (f"{v:.6g}" if isinstance(v, float) else v) for k, v in r.items()})


def write_events(path, events):
    """events: (t, subject name, line object), in time order."""
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["t", "subject", "event", "details"])
        for t, name, o in events:
            details = {k: v for k, v in o.items() if k not in ("type", "event", "wallMs")}
            w.writerow([f"{t:.3f}", name, o.get("event", ""), json.dumps(details, sort_keys=True)])
