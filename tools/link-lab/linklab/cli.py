# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""link-lab: runs programs on both sides of a shaped link between two network
namespaces and measures what reaches the other side."""

import argparse
import collections
import json
import os
import platform
import selectors
import shutil
import signal
import subprocess
import sys
import time
import uuid
from pathlib import Path

from . import bulk, figures, logcheck, netlab, profile as profiles, resources, series, shaping, subjects, timeline, visible

LAB_DIR = Path(__file__).resolve().parent.parent
REPO = LAB_DIR.parent.parent
PROFILES = LAB_DIR / "profiles"
SUBJECTS = LAB_DIR / "subjects"
LAB_FILES = SUBJECTS / "files"
INTERVAL_S = 0.5
FINISH_SECONDS = 15  # how long subjects may take to end on their own after the timeline

DESCRIPTION = """\
The link lab. It makes two network namespaces, the visitor's and the
facility's, joins them by a link shaped as a profile says (rate by tc tbf on
each side's outgoing device; one-way delay and jitter by vde_switch and
wirefilter between two taps; random loss and blackouts by nftables drop rules
on each side's incoming device), runs a set of subjects on both sides, follows
their JSON-lines statistics, and writes a CSV time series, a PNG plot and the
figures of each step. It removes everything it made when it ends, also on
Ctrl-C or a failure. Needs root.

  link-lab run --profile steps --subjects visit,anchor
  link-lab run --profile blackout --subjects visit --runs 20
  link-lab run --profile steps --subjects client --loop 7200      the long run
  link-lab check            the shaping check (exit 77: skipped, with the reason)
  link-lab cleanup          removes what a killed run left behind
  link-lab sampled -- CMD   runs CMD and prints its memory, CPU, threads and descriptors
"""


class Stop(Exception):
    """A signal asked the lab to stop."""


def _raise_stop(signum, _frame):
    raise Stop(signal.Signals(signum).name)


def _find(name, folder, suffix=".json"):
    p = Path(name)
    if p.exists():
        return p
    candidate = folder / f"{name}{suffix}"
    if candidate.exists():
        return candidate
    raise SystemExit(f"link-lab: no {name} (nor {candidate})")


def _need_root(what):
    if os.geteuid() != 0:
        raise SystemExit(f"link-lab: {what} needs root (network namespaces, taps, nftables)")


def timeline_runner(prof, link, running, log, on_step, on_tick=lambda: None):
    """Applies the steps at their times and reads the subjects' lines until
    the timeline ends. Returns the wall-clock start of the timeline (ms)."""
    sel = selectors.DefaultSelector()
    for r in running:
        sel.register(r.fileno, selectors.EVENT_READ, r)
    t0 = time.monotonic()
    wall0_ms = time.time() * 1000

    def to_timeline(wall_ms):
        return (wall_ms - wall0_ms) / 1000

    next_step = 1
    open_streams = len(running)
    while True:
        now = time.monotonic() - t0
        while next_step < len(prof.steps) and now >= prof.steps[next_step].start:
            on_step(prof.steps[next_step - 1], prof.steps[next_step], now)
            next_step += 1
        if now >= prof.seconds:
            break
        on_tick()
        deadline = prof.steps[next_step].start if next_step < len(prof.steps) else prof.seconds
        for key, _ in sel.select(timeout=max(0.0, min(deadline - now, INTERVAL_S))):
            if not key.data.read(to_timeline):
                sel.unregister(key.fd)
                open_streams -= 1
                log(f"{key.data.spec.name} ended its output (exit {key.data.process.poll()})")
    # Let finite subjects end on their own, then stop the rest.
    end = time.monotonic() + FINISH_SECONDS
    while open_streams and time.monotonic() < end and any(r.running() for r in running):
        on_tick()
        for key, _ in sel.select(timeout=0.2):
            if not key.data.read(to_timeline):
                sel.unregister(key.fd)
                open_streams -= 1
    for r in running:
        r.stop()
        drained = time.monotonic() + 2
        while r.read(to_timeline) and time.monotonic() < drained:
            time.sleep(0.01)
        r.close()
    sel.close()
    return wall0_ms


def run_one(prof, subject_set, out_dir, build, link_kind, log_echo):
    """One run of the profile with one subject set in its own namespace pair; its figures per path."""
    out_dir.mkdir(parents=True, exist_ok=True)
    log = netlab.Log(out_dir / "lab.log", echo=log_echo)
    wire = link_kind == "vde" or (link_kind == "auto" and prof.needs_wire)
    missing = netlab.missing_tools(wire)
    if missing:
        raise SystemExit("link-lab: missing " + ", ".join(missing) + "; scripts/install-deps.sh installs them")
    run_id = uuid.uuid4().hex[:6]
    link = netlab.Link(run_id, log, wire=wire, queue_ms=prof.queue_ms)
    log(f"run {run_id}: profile {prof.name} ({prof.seconds:g} s), subjects {subject_set.name}, "
        f"link {'vde' if wire else 'veth'}")
    values = {
        "kivora_check": str(build / "tools/kivora-check/kivora-check"),
        "kivora_facility": str(build / "tools/facility/kivora-facility"),
        "kivora_video": str(build / "src/views/kivora-video"),
        "stamped_frames": str(build / "tools/link-lab/kivora-stamped-frames"),
        "link_lab": str(LAB_DIR / "link-lab"),
        "lab_files": str(LAB_FILES),
        "python": sys.executable,
        "seconds": str(int(prof.seconds + 1)),
        "visitor_address": netlab.VISITOR_ADDRESS,
        "facility_address": netlab.FACILITY_ADDRESS,
        "run_dir": str(out_dir),
    }
    step_log = []
    running = []
    capture = out_dir / "syns.txt"
    try:
        link.up()
        link.apply(prof.steps[0])
        if any(s.outage for s in prof.steps):
            link.capture_syns(capture)
        running = subjects.start_all(subject_set, link, values, out_dir, log)
        by_name = {r.spec.name: r for r in running}

        def signals(step):
            for name, sig in step.signals:
                by_name[name].signal(sig)

        def on_step(before, step, now):
            dropped = link.dropped()
            step_log.append({"step": before.label, "droppedUp": dropped["up"], "droppedDown": dropped["down"]})
            log(f"t={now:.2f}: step {step.label}: up {profiles.describe(step.up)}; down "
                f"{profiles.describe(step.down)}{'; BLACKOUT' if step.blackout else ''}"
                f"{'; dropping ports ' + ','.join(map(str, step.drop_ports)) if step.drop_ports else ''}")
            link.apply(step)
            signals(step)

        def on_tick():
            for r in running:
                if r.keeper:
                    r.keeper.take()

        log(f"t=0: step {prof.steps[0].label}: up {profiles.describe(prof.steps[0].up)}; down "
            f"{profiles.describe(prof.steps[0].down)}")
        signals(prof.steps[0])
        wall0_ms = timeline_runner(prof, link, running, log, on_step, on_tick)
        (out_dir / "timeline-start.json").write_text(json.dumps({"wallMs": wall0_ms}) + "\n")
        dropped = link.dropped()
        step_log.append({"step": prof.steps[-1].label, "droppedUp": dropped["up"], "droppedDown": dropped["down"]})
    finally:
        with netlab.shielded():
            for r in reversed(running):
                r.stop()
                r.close()
            link.down()
            log("link taken down")
        write_outputs(prof, subject_set, running, out_dir, step_log)
        log.close()
    syns = timeline.parse_syns(capture.read_text(), lambda ms: (ms - wall0_ms) / 1000) if capture.exists() else []
    return summarise(prof, subject_set, running, out_dir, syns)


def check_signals(prof, subject_set):
    names = {s.name for s in subject_set.subjects}
    for step in prof.steps:
        for name, _ in step.signals:
            if name not in names:
                raise profiles.ProfileError(f"{prof.name}: step {step.label} signals {name}, which is no subject of "
                                            f"{subject_set.name}")


def subject_events(running, keep=lambda o: True):
    """(t, subject, line) of every event line, in time order; lines of one time keep their order."""
    return sorted(((t, r.spec.name, o) for r in running for t, o in r.events if keep(o)), key=lambda e: e[:2])


def write_outputs(prof, subject_set, running, out_dir, step_log):
    by_name = {r.spec.name: r.stats for r in running}
    table, columns = series.rows(prof, by_name, INTERVAL_S)
    series.write_csv(out_dir / "series.csv", table, columns)
    events = subject_events(running)
    series.write_events(out_dir / "events.csv", events)
    (out_dir / "drops.json").write_text(json.dumps(step_log, indent=1))


def summarise(prof, subject_set, running, out_dir, syns=()):
    from . import plot

    by_name = {r.spec.name: r for r in running}
    results = {}
    exits = "exit: " + ", ".join(f"{r.spec.name} {r.process.returncode}" for r in running)
    for path in subject_set.paths:
        pub, view = by_name[path.publisher].stats, by_name[path.viewer].stats
        figs = figures.phase_figures(prof, path.direction, pub, view, INTERVAL_S)
        whole = visible.step_figures(prof, path.direction, pub, view, INTERVAL_S)
        png = out_dir / f"plot-{path.direction}.png"
        events = subject_events(running, lambda o: o.get("level") in ("error", "warning")
                                or "Closed" in str(o.get("code", "")) or o.get("event") in ("connectionLost", "exit"))
        plot.draw(png, f"{prof.name} · {subject_set.name} · {path.publisher} → {path.viewer} ({path.direction}) · "
                       f"{os.cpu_count()} cores", prof, path.direction, pub, view, events)
        results[path.direction] = {"steps": [f.as_dict() for f in whole], "figures": [f.as_dict() for f in figs],
                                   "plot": str(png), "publisher": path.publisher, "viewer": path.viewer}
        settled = "" if any(f.goodput_kbit is not None for f in whole) else (
            f"\nin each step's settled window ({prof.settle_seconds:g} s after its start left out):\n"
            + figures.table(figs) + "\n")
        (out_dir / f"summary-{path.direction}.txt").write_text(
            "whole steps, transitions included:\n" + visible.table(whole) + "\n" + settled + exits + "\n")
    extra = {}
    outages = [s for s in prof.steps if s.outage]
    visit = visit_roles(subject_set)
    if outages and visit:
        client, server = by_name[visit[0]], by_name[visit[1]]
        lines = []
        extra["outages"] = []
        for i, step in enumerate(outages):
            following = prof.steps[prof.steps.index(step) + 1:]
            horizon = following[0].seconds if following else 0
            t = timeline.build(step, client.stats, client.events, server.stats, server.events, syns, horizon)
            extra["outages"].append(t.as_dict())
            lines.append(timeline.text(t))
        (out_dir / "timeline.txt").write_text("\n".join(lines) + "\n")
    logs = []
    for r in running:
        globs = list(r.spec.log_files)
        if r.keeper:
            globs.append(f"{r.keeper.target.name}/*")
        logs += [(r.spec.name, f) for f in logcheck.check_all(out_dir, globs)]
    if logs:
        extra["logs"] = [dict(subject=name, **f.as_dict()) for name, f in logs]
        (out_dir / "logs.txt").write_text("\n".join(f"{name}: {f.text()}" for name, f in logs) + "\n")
    for r in running:
        if any("rssKb" in o for _, o in r.stats):
            run = resources.summary(r.stats, r.events)
            png = out_dir / f"resources-{r.spec.name}.png"
            marks = [(t, o.get("command", "")) for t, o in by_name[visit[1]].events
                     if o.get("event") == "command"] if visit else []
            resources.draw(png, f"{prof.name} · {subject_set.name} · {r.spec.name}: resources over "
                                f"{run.seconds / 60:.0f} min · {os.cpu_count()} cores", r.stats, marks)
            extra.setdefault("resources", {})[r.spec.name] = dict(run.as_dict(), plot=str(png))
            (out_dir / f"resources-{r.spec.name}.txt").write_text(resources.text(run) + "\n")
    (out_dir / "summary.json").write_text(json.dumps({"profile": prof.name, "subjects": subject_set.name,
                                                      "paths": results, **extra}, indent=1))
    return results


def visit_roles(subject_set):
    """(client, server) of a visit: the up path's publisher and viewer, when the down path runs the other way."""
    up = next((p for p in subject_set.paths if p.direction == "up"), None)
    down = next((p for p in subject_set.paths if p.direction == "down"), None)
    if up and down and up.publisher == down.viewer and up.viewer == down.publisher:
        return up.publisher, up.viewer
    return None


def report(out_dir, results):
    for direction, r in results.items():
        print(f"-- {direction}: {r['publisher']} -> {r['viewer']}; plot {r['plot']}")
        print((out_dir / f"summary-{direction}.txt").read_text(), flush=True)
    for name in ("timeline.txt", "logs.txt", *sorted(p.name for p in out_dir.glob("resources-*.txt"))):
        if (out_dir / name).exists():
            print(f"-- {name}")
            print((out_dir / name).read_text(), flush=True)


def cmd_run(a):
    _need_root("a run")
    prof = profiles.load(_find(a.profile, PROFILES))
    if a.scale != 1:
        prof = prof.scaled(a.scale)
    if a.loop:
        prof = prof.looped(a.loop)
    sets = [subjects.load(_find(s, SUBJECTS)) for s in a.subjects.split(",")]
    for s in sets:
        check_signals(prof, s)
    build = Path(a.build).resolve()
    stamp = time.strftime("%Y%m%d-%H%M%S")
    base = (Path(a.out) if a.out else REPO / "link-lab-runs" / f"{stamp}-{prof.name}").resolve()
    print(f"link-lab: profile {prof.name}, {prof.seconds:g} s; machine {platform.node()}, {os.cpu_count()} cores, "
          f"kernel {platform.release()}", flush=True)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _raise_stop)
    outcome = collections.OrderedDict()
    try:
        for s in sets:
            runs = []
            for i in range(a.runs):
                out_dir = base / s.name / (f"run-{i + 1:02d}" if a.runs > 1 else "")
                print(f"== {s.name}{f' run {i + 1} of {a.runs}' if a.runs > 1 else ''}: {s.description} -> {out_dir}",
                      flush=True)
                results = run_one(prof, s, out_dir, build, a.link, a.verbose)
                report(out_dir, results)
                runs.append((out_dir, results))
            outcome[s.name] = runs[0][1]
            if a.runs > 1:
                print(repeated(prof, s, base / s.name, [d for d, _ in runs]), flush=True)
    except Stop as e:
        print(f"link-lab: stopped by {e}; everything it made is removed", file=sys.stderr)
        return 130
    except (netlab.LabError, subjects.SubjectError, profiles.ProfileError) as e:
        print(f"link-lab: {e}", file=sys.stderr)
        return 1
    if len(outcome) > 1:
        text = compare(prof, outcome)
        (base / "compare.txt").write_text(text + "\n")
        print(text)
    return 0


def repeated(prof, subject_set, folder, run_dirs):
    """The figures of several runs of one set: the outages' timelines side by side, and each step's recovery."""
    out = []
    per_outage = collections.defaultdict(list)
    logs = []
    for d in run_dirs:
        summary = json.loads((d / "summary.json").read_text())
        for i, o in enumerate(summary.get("outages", [])):
            per_outage[i].append((d.name, timeline.Timeline(**{
                k: v for k, v in o.items() if k in timeline.Timeline.__dataclass_fields__ and k != "attempts"},
                attempts=[timeline.Attempt(**x) for x in o.get("attempts", [])])))
        logs += [(d.name, lf) for lf in summary.get("logs", [])]
    figures_json = {}
    for i, timelines in per_outage.items():
        text, agg = timeline.across_text(timelines)
        png = folder / f"timeline-{i + 1}.png"
        timeline.draw(png, f"{prof.name} · {subject_set.name} · outage {i + 1}: {len(timelines)} runs · "
                           f"{os.cpu_count()} cores", timelines)
        out.append(f"-- outage {i + 1} over {len(timelines)} runs; plot {png}\n{text}")
        figures_json[f"outage{i + 1}"] = agg
    if logs:
        whole = sum(1 for _, lf in logs if lf.get("whole"))
        out.append(f"-- log files: {whole} of {len(logs)} whole" +
                   "".join(f"\n  {name} {lf['subject']}: {Path(lf['path']).name} NOT whole"
                           for name, lf in logs if not lf.get("whole")))
    text = "\n".join(out)
    (folder / "runs-summary.txt").write_text(text + "\n")
    (folder / "runs-summary.json").write_text(json.dumps(figures_json, indent=1))
    return text


def compare(prof, outcome):
    """Each step's whole-step p95 latency and longest freeze side by side, one column group per subject
    set; with visit and tcp-bulk, the visit's video rate as a fraction of the bulk transfer's goodput."""
    text = _compare_latency(prof, outcome)
    if "visit" in outcome and "tcp-bulk" in outcome:
        steps = {name: {d: r.get("steps", []) for d, r in outcome[name].items()} for name in ("visit", "tcp-bulk")}
        text += "\n\nour video rate against one bulk TCP stream (whole steps):\n" + visible.against_bulk(
            steps["visit"], steps["tcp-bulk"])
    return text


def _compare_latency(prof, outcome):
    """Each set's whole-step p95 and longest freeze of its up path (or its only one), the settled p95 beside."""
    names = [n for n in outcome if any(f.get("video_samples") for r in outcome[n].values()
                                       for f in r.get("steps", []))] or list(outcome)
    lines = ["step".ljust(18) + "".join(f"{n + ' p95 ms':>16}{n + ' settled':>16}{n + ' freeze s':>16}"
                                          for n in names)]
    for i, step in enumerate(prof.steps):
        row = step.label.ljust(18)
        for n in names:
            up = outcome[n].get("up") or next(iter(outcome[n].values()), None)
            f = up["steps"][i] if up and up.get("steps") else {}
            p95, settled, freeze = f.get("video_p95_ms"), f.get("settled_video_p95_ms"), f.get("longest_freeze_s")
            row += (f"{'-' if p95 is None else f'{p95:.0f}':>16}{'-' if settled is None else f'{settled:.0f}':>16}"
                    f"{'-' if freeze is None else f'{freeze:.1f}':>16}")
        lines.append(row)
    return "\n".join(lines)


def cmd_check(a):
    log = netlab.Log(a.log, echo=a.verbose) if a.log else netlab.Log(echo=a.verbose)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _raise_stop)
    try:
        findings, reason = shaping.run_check(log)
    except Stop as e:
        print(f"link-lab check: stopped by {e}", file=sys.stderr)
        return 130
    except netlab.LabError as e:
        print(f"link-lab check: {e}", file=sys.stderr)
        return 1
    if reason:
        print(f"link-lab check: {reason}")
        return findings
    for f in findings:
        print(f"{'ok  ' if f.ok else 'FAIL'} {f.what}: {f.detail}")
    failed = [f for f in findings if not f.ok]
    print(f"{len(findings) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


def cmd_cleanup(a):
    _need_root("cleanup")
    done = netlab.cleanup_stale(netlab.Log(echo=True), force=a.force)
    print(f"link-lab cleanup: {len(done)} run(s) taken down" + (f": {', '.join(done)}" if done else ""))
    return 0


def cmd_anchor_publish(a):
    """Stamped pictures through ffmpeg's libx264 (zerolatency) at a fixed rate
    to an RTMP URL, printing statistics lines from ffmpeg's progress."""
    if not shutil.which("ffmpeg"):
        raise SystemExit("link-lab anchor-publish: no ffmpeg")
    rate = a.kbit * 1000
    frames = subprocess.Popen([a.stamped_frames, "--width", str(a.width), "--height", str(a.height), "--fps",
                               str(a.fps), "--seconds", str(a.seconds)], stdout=subprocess.PIPE)
    ffmpeg = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-nostats", "-probesize", "32", "-fflags", "nobuffer", "-f", "rawvideo",
         "-pix_fmt", "yuv420p", "-s", f"{a.width}x{a.height}", "-r", str(a.fps), "-i", "-",
         "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "main",
         "-b:v", str(rate), "-maxrate", str(rate), "-bufsize", str(rate // 2),
         "-x264-params", f"keyint={a.keyint}:min-keyint={a.keyint}:scenecut=0:log=0",
         "-flush_packets", "1", "-progress", "pipe:1", "-stats_period", str(INTERVAL_S), "-f", "flv", a.url],
        stdin=frames.stdout, stdout=subprocess.PIPE, text=True)
    frames.stdout.close()
    sizes = collections.deque()
    progress = {}
    for line in ffmpeg.stdout:
        key, _, value = line.strip().partition("=")
        progress[key] = value
        if key != "progress":
            continue
        now = time.time()
        size = int(progress.get("total_size", "0") or 0) if progress.get("total_size", "N/A") != "N/A" else 0
        sizes.append((now, size))
        while len(sizes) > 1 and now - sizes[0][0] > 1.0 + INTERVAL_S / 2:
            sizes.popleft()
        span = now - sizes[0][0]
        stats = {"type": "stats", "wallMs": round(now * 1000), "cameraBandwidth": rate // 8,
                 "publishVideoBytesPerSecond": (size - sizes[0][1]) / span if span > 0 else 0,
                 "videoBytesSent": size, "framesSent": int(progress.get("frame", "0") or 0),
                 "encoderDrops": int(progress.get("drop_frames", "0") or 0)}
        print(json.dumps(stats), flush=True)
    status = ffmpeg.wait()
    frames.wait()
    return status


class Replayed:
    """A finished subject read back from its run's files, for summarise."""

    def __init__(self, spec, out_dir, wall0_ms):
        self.spec, self.keeper, self.stats, self.events = spec, None, [], []
        self.process = type("Ended", (), {"returncode": "?"})()
        for raw in (out_dir / f"{spec.name}.out").read_bytes().splitlines():
            try:
                o = json.loads(raw)
            except ValueError:
                continue
            if isinstance(o, dict) and isinstance(o.get("wallMs"), (int, float)):
                t = (o["wallMs"] - wall0_ms) / 1000
                (self.stats if o.get("type") == "stats" else self.events).append((t, o))


def cmd_summarise(a):
    """The figures, tables and plots of finished runs again, from their subjects' output."""
    prof = profiles.load(_find(a.profile, PROFILES))
    if a.scale != 1:
        prof = prof.scaled(a.scale)
    outcome = collections.OrderedDict()
    for folder in a.folders:
        out_dir = Path(folder).resolve()
        s = subjects.load(_find(a.subjects if a.subjects else out_dir.name, SUBJECTS))
        wall0_ms = json.loads((out_dir / "timeline-start.json").read_text())["wallMs"]
        running = [Replayed(spec, out_dir, wall0_ms) for spec in s.subjects if (out_dir / f"{spec.name}.out").exists()]
        results = summarise(prof, s, running, out_dir)
        report(out_dir, results)
        outcome[s.name] = results
    if len(outcome) > 1:
        text = compare(prof, outcome)
        (Path(a.folders[0]).resolve().parent / "compare.txt").write_text(text + "\n")
        print(text)
    return 0


def cmd_bulk_sink(a):
    return bulk.sink(a.address, a.port, a.seconds, INTERVAL_S)


def cmd_bulk_send(a):
    return bulk.send(a.to, a.port, a.seconds)


def cmd_sampled(a):
    command = a.command_line[1:] if a.command_line[:1] == ["--"] else a.command_line
    if not command:
        raise SystemExit("link-lab sampled: no command")
    return resources.sampled(command, a.interval)


def main(argv=None):
    p = argparse.ArgumentParser(prog="link-lab", description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run", help="run a profile with one or more subject sets, each in its own namespace pair")
    r.add_argument("--profile", required=True, help=f"a profile file, or a name in {PROFILES}")
    r.add_argument("--subjects", default="ours", help=f"subject sets, comma-separated: files or names in {SUBJECTS}")
    r.add_argument("--out", help="the folder for the runs' files (default: link-lab-runs/DATE-PROFILE)")
    r.add_argument("--build", default=str(REPO / "build"), help="the build folder with the programs")
    r.add_argument("--link", choices=("auto", "veth", "vde"), default="auto",
                   help="veth pair, or taps through vde (auto: vde when the profile has delay or jitter)")
    r.add_argument("--scale", type=float, default=1.0, help="multiply every duration of the profile")
    r.add_argument("--runs", type=int, default=1, help="run each set this many times, each in run-NN/, and compare "
                                                         "the runs' outages")
    r.add_argument("--loop", type=float, default=0, help="repeat the profile's steps until the timeline lasts this many "
                                                          "seconds")
    r.add_argument("--verbose", action="store_true", help="print the lab's log as it goes")
    r.set_defaults(run=cmd_run)
    c = sub.add_parser("check", help="measure the lab's shaping (rate, delay, jitter, loss, blackout)")
    c.add_argument("--log", help="write the commands and probe results to this file")
    c.add_argument("--verbose", action="store_true")
    c.set_defaults(run=cmd_check)
    k = sub.add_parser("cleanup", help="remove what runs whose lab process has gone left behind")
    k.add_argument("--force", action="store_true", help="also runs whose lab process still lives")
    k.set_defaults(run=cmd_cleanup)
    n = sub.add_parser("anchor-publish", help="the fixed-rate anchor: stamped pictures through ffmpeg libx264")
    n.add_argument("--url", required=True)
    n.add_argument("--kbit", type=int, default=1000)
    n.add_argument("--seconds", type=int, required=True)
    n.add_argument("--width", type=int, default=640)
    n.add_argument("--height", type=int, default=480)
    n.add_argument("--fps", type=int, default=30)
    n.add_argument("--keyint", type=int, default=15)
    n.add_argument("--stamped-frames", required=True, help="the kivora-stamped-frames program")
    n.set_defaults(run=cmd_anchor_publish)
    y = sub.add_parser("summarise", help="the figures, tables and plots of finished runs again, from their output")
    y.add_argument("--profile", required=True, help="the profile the runs ran")
    y.add_argument("--subjects", help="the subject set (default: the name of each run's folder)")
    y.add_argument("--scale", type=float, default=1.0)
    y.add_argument("folders", nargs="+", help="run folders (with timeline-start.json and NAME.out)")
    y.set_defaults(run=cmd_summarise)
    b = sub.add_parser("bulk-sink", help="read TCP on a port and print the goodput as statistics lines")
    b.add_argument("--address", default="0.0.0.0", help="the address to listen on (default: all)")
    b.add_argument("--port", type=int, required=True)
    b.add_argument("--seconds", type=float, required=True)
    b.set_defaults(run=cmd_bulk_sink)
    e = sub.add_parser("bulk-send", help="write to a TCP port as fast as the socket takes")
    e.add_argument("--to", required=True)
    e.add_argument("--port", type=int, required=True)
    e.add_argument("--seconds", type=float, required=True)
    e.set_defaults(run=cmd_bulk_send)
    m = sub.add_parser("sampled", help="run a command and print its resources as statistics lines")
    m.add_argument("--interval", type=float, default=60, help="seconds between samples (default 60)")
    m.add_argument("command_line", nargs=argparse.REMAINDER, help="-- COMMAND ARGS...")
    m.set_defaults(run=cmd_sampled)
    a = p.parse_args(argv)
    return a.run(a)
