#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
"""A flood of bulletins against the whole client, measured from outside.

Runs kivora-facility with the demo's visit and kivora-video with synthetic
devices on its own display (offscreen, or a private Xvfb with --xvfb), waits
for the visit's streams, then writes COUNT "message" commands to the
facility's standard input at RATE a second: each one replaces the client's
system bulletin. Throughout, the client's resident memory is read from
/proc/PID/status every 50 ms, and every 100 ms a hand-over (the launch URI,
as a second instance would send it) goes to the client's instance socket and
the time to its one-byte answer is taken. Prints the resident memory before
the flood, its peak, what it is AFTER seconds after the last command, and
the hand-over answer times.

Usage: bulletin_flood.py BUILD_DIR [--count N] [--rate N] [--after S] [--xvfb] [--client PATH]
"""

import argparse
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def invocation(arguments):
    payload = b"".join(struct.pack(">I", len(a.encode())) + a.encode() for a in arguments)
    return struct.pack(">I", len(payload)) + payload


def hand_over_ms(path, message, timeout=15.0):
    """The time to the first instance's answer, in ms; None without one."""
    start = time.monotonic()
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(path)
            s.sendall(message)
            if not s.recv(1):
                return None
    except OSError:
        return None
    return (time.monotonic() - start) * 1000


class Lines:
    """A process's output, gathered line by line on a thread of its own."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self._lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def find(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                for line in self.lines:
                    if line.startswith(prefix):
                        return line[len(prefix):]
            time.sleep(0.05)
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--rate", type=int, default=4000)
    parser.add_argument("--after", type=float, default=25)
    parser.add_argument("--xvfb", action="store_true", help="a private Xvfb display in place of offscreen")
    parser.add_argument("--client", help="another kivora-video than the build's")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    facility_program = os.path.join(build, "tools/facility/kivora-facility")
    client_program = options.client or os.path.join(build, "src/views/kivora-video")
    run = tempfile.mkdtemp(prefix="bulletin-flood-")
    os.makedirs(os.path.join(run, "runtime"), mode=0o700)
    processes = []
    env = dict(os.environ)
    try:
        if options.xvfb:
            read_end, write_end = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
                                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(xvfb)
            os.close(write_end)
            display = os.read(read_end, 64).decode().strip()
            env.update(DISPLAY=":" + display, QT_QPA_PLATFORM="xcb", LIBGL_ALWAYS_SOFTWARE="1")
        else:
            env.update(QT_QPA_PLATFORM="offscreen")
        env.pop("WAYLAND_DISPLAY", None)

        facility = subprocess.Popen([facility_program, "--port", "0", "--visit",
                                     os.path.join(ROOT, "tools/facility/examples/demo-visit.json")],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                    cwd=run)
        processes.append(facility)
        out = Lines(facility.stdout)
        uri = out.find("launch uri ", 30)
        settings = out.find("settings service on ", 5)
        if not uri or not settings:
            sys.exit("bulletin_flood: the facility did not start")

        instance = os.path.join(run, "instance")
        env.update(XDG_DATA_HOME=os.path.join(run, "data"), XDG_RUNTIME_DIR=os.path.join(run, "runtime"),
                   KIVORA_INSTANCE_KEY=instance,
                   KIVORA_CONNECTIVITY_PROBE=settings + "mobile/KivoraMobileSettingsService?wsdl")
        client = subprocess.Popen([client_program, "--synthetic-devices", "on", uri], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env, cwd=run)
        processes.append(client)
        if out.find("visitor playing ", 90) is None or out.find("visitor publishing ", 30) is None:
            sys.exit("bulletin_flood: the visit did not start")
        time.sleep(5)

        samples = []  # (seconds, kB)
        answers = []  # (seconds, ms or None)
        stop = threading.Event()
        begin = time.monotonic()

        def sample():
            while not stop.is_set():
                samples.append((time.monotonic() - begin, rss_kb(client.pid)))
                time.sleep(0.05)

        def probe():
            message = invocation([uri])
            while not stop.is_set():
                at = time.monotonic() - begin
                answers.append((at, hand_over_ms(instance, message)))
                time.sleep(0.1)

        threads = [threading.Thread(target=sample), threading.Thread(target=probe)]
        for t in threads:
            t.start()
        time.sleep(3)
        flood_start = time.monotonic() - begin
        batch = max(1, options.rate // 100)
        sent = 0
        next_at = time.monotonic()
        while sent < options.count:
            lines = "".join(f"message Flood bulletin {sent + i + 1} of {options.count}\n"
                            for i in range(min(batch, options.count - sent)))
            facility.stdin.write(lines.encode())
            facility.stdin.flush()
            sent += min(batch, options.count - sent)
            next_at += batch / options.rate
            time.sleep(max(0.0, next_at - time.monotonic()))
        flood_end = time.monotonic() - begin
        time.sleep(options.after)
        stop.set()
        for t in threads:
            t.join()

        before = [kb for at, kb in samples if at < flood_start]
        baseline = statistics.median(before) if before else 0
        peak = max(kb for _, kb in samples)
        after = [kb for at, kb in samples if at >= flood_end + options.after - 1]
        after_kb = statistics.median(after) if after else samples[-1][1]
        during = [ms for at, ms in answers if at >= flood_start]
        answered = [ms for ms in during if ms is not None]
        print(f"flood: {options.count} messages at {options.rate}/s took {flood_end - flood_start:.1f} s "
              f"({'Xvfb' if options.xvfb else 'offscreen'})")
        print(f"resident memory: before {baseline / 1024:.1f} MB, peak {peak / 1024:.1f} MB, "
              f"{options.after:.0f} s after {after_kb / 1024:.1f} MB ({(after_kb / baseline - 1) * 100:+.1f} %)")
        if answered:
            print(f"hand-overs from the flood's start: {len(during)}, answered {len(answered)}; "
                  f"answer time median {statistics.median(answered):.1f} ms, max {max(answered):.1f} ms")
        else:
            print(f"hand-overs from the flood's start: {len(during)}, none answered")
        print(f"client still running: {client.poll() is None}")
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
        for p in reversed(processes):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


if __name__ == "__main__":
    main()
