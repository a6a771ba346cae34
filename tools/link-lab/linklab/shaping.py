# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""The shaping check: the lab's own link measured with plain traffic between
its namespaces. Rates by a TCP transfer, delay and jitter by datagrams that
carry their send time (the namespaces share the monotonic clock), loss by
counting datagrams, and a blackout by a TCP stream that must stall and then
go on where it stopped, neither reset nor refused.
"""

import json
import os
import subprocess
import sys
import time
import uuid
from dataclasses import dataclass
from pathlib import Path

from . import netlab
from .profile import Direction, Step

PROBE_PORT = 5201
# TCP payload in a full frame: 1500 bytes less 20 of IP, 20 of TCP and 12 of
# timestamps; tbf counts the 14 bytes of Ethernet header as well.
MSS = 1448
FRAME = MSS + 52 + 14
RATE_TOLERANCE = 0.03
DELAY_SLACK_MS = 10.0  # what the user-space wire may add beyond the set delay on a busy machine
SKIP = 77  # CTest's code for a skipped test

LAB_DIR = Path(__file__).resolve().parent.parent


@dataclass
class Finding:
    what: str
    ok: bool
    detail: str


def step(up=None, down=None, blackout=False):
    return Step(label="check", start=0, seconds=1, up=up or Direction(), down=down or Direction(), blackout=blackout)


class Probes:
    def __init__(self, link, log):
        self._link = link
        self._log = log

    def start(self, side, *args):
        cmd = self._link.exec_args(side, [sys.executable, "-m", "linklab.probe", *args])
        self._log("$ " + " ".join(cmd))
        return subprocess.Popen(cmd, cwd=LAB_DIR, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)

    def wait_ready(self, p):
        line = p.stdout.readline()
        if not line:
            raise netlab.LabError(f"a probe ended before it was ready: {p.stderr.read().strip()}")

    def result(self, p, timeout=60):
        out, err = p.communicate(timeout=timeout)
        lines = [l for l in out.splitlines() if l.strip()]
        if p.returncode != 0 or not lines:
            raise netlab.LabError(f"a probe failed (exit {p.returncode}): {err.strip()}")
        self._log(f"  probe: {lines[-1]}")
        return json.loads(lines[-1])

    def pair(self, receiver_side, receiver_args, sender_side, sender_args, ready=True):
        receiver = self.start(receiver_side, *receiver_args)
        if ready:
            self.wait_ready(receiver)
        sender = self.start(sender_side, *sender_args)
        return self.result(receiver), self.result(sender)


def other(side):
    return "facility" if side == "visitor" else "visitor"


def address(side):
    return netlab.VISITOR_ADDRESS if side == "visitor" else netlab.FACILITY_ADDRESS


def check_rates(link, probes, seconds):
    findings = []
    for direction, kbit in (("up", 2500), ("up", 500), ("down", 1000)):
        shaped = Direction(rate_kbit=kbit)
        link.apply(step(up=shaped) if direction == "up" else step(down=shaped))
        sender = "visitor" if direction == "up" else "facility"
        got, _ = probes.pair(other(sender), ["tcp-sink", "--port", str(PROBE_PORT)], sender,
                             ["tcp-source", "--host", address(other(sender)), "--port", str(PROBE_PORT),
                              "--seconds", str(seconds)], ready=False)
        wire = got.get("payloadKbit", 0) * FRAME / MSS
        ok = abs(wire / kbit - 1) <= RATE_TOLERANCE
        findings.append(Finding(f"rate {direction} {kbit} kbit/s", ok,
                                f"measured {wire:.0f} kbit/s on the wire ({got.get('payloadKbit', 0):.0f} of TCP "
                                f"payload), {100 * (wire / kbit - 1):+.1f} %"))
    return findings


def one_way(probes, sender, count, interval_ms):
    got, _ = probes.pair(other(sender), ["udp-recv", "--port", str(PROBE_PORT)], sender,
                         ["udp-send", "--host", address(other(sender)), "--port", str(PROBE_PORT),
                          "--count", str(count), "--interval-ms", str(interval_ms)])
    return got


def check_delays(link, probes):
    findings = []
    link.apply(step(up=Direction(delay_ms=30), down=Direction(delay_ms=10)))
    for direction, sender, want in (("up", "visitor", 30), ("down", "facility", 10)):
        got = one_way(probes, sender, 100, 10)
        ok = got["received"] == 100 and want - 0.5 <= got["medianMs"] <= want + DELAY_SLACK_MS
        findings.append(Finding(f"delay {direction} {want} ms", ok,
                                f"one way: median {got['medianMs']:.1f} ms, min {got['minMs']:.1f}, "
                                f"max {got['maxMs']:.1f} ({got['received']} of 100 arrived)"))
    link.apply(step(up=Direction(delay_ms=50, jitter_ms=20)))
    got = one_way(probes, "visitor", 200, 10)
    spread = got["p95Ms"] - got["p5Ms"]
    ok = (got["received"] == 200 and got["minMs"] >= 30 - 0.5 and got["maxMs"] <= 70 + DELAY_SLACK_MS
          and spread >= 20)
    findings.append(Finding("jitter up 50±20 ms", ok,
                            f"one way: min {got['minMs']:.1f} ms, p5 {got['p5Ms']:.1f}, median {got['medianMs']:.1f}, "
                            f"p95 {got['p95Ms']:.1f}, max {got['maxMs']:.1f}"))
    return findings


def check_loss(link, probes):
    findings = []
    link.apply(step(up=Direction(loss_percent=10), down=Direction(loss_percent=4)))
    count = 2000
    for direction, sender, want, low, high in (("up", "visitor", 10, 7, 13), ("down", "facility", 4, 2, 6)):
        before = link.dropped()[direction]
        got = one_way(probes, sender, count, 0.5)
        dropped = link.dropped()[direction] - before
        lost = 100 * (count - got["received"]) / count
        # Every datagram that did not arrive was dropped by the loss rule, and by nothing else.
        ok = low <= lost <= high and got["received"] + dropped == count
        findings.append(Finding(f"loss {direction} {want} %", ok,
                                f"{count - got['received']} of {count} lost ({lost:.1f} %), "
                                f"{dropped} dropped by the rule"))
    return findings


def check_blackout(link, probes, blackout_seconds):
    link.apply(step())
    receiver = probes.start("facility", "trickle-recv", "--port", str(PROBE_PORT))
    probes.wait_ready(receiver)
    sender = probes.start("visitor", "trickle-send", "--host", netlab.FACILITY_ADDRESS, "--port", str(PROBE_PORT),
                          "--seconds", str(blackout_seconds + 5))
    time.sleep(2)
    link.apply(step(blackout=True))
    time.sleep(blackout_seconds)
    dropped = link.dropped()
    back = time.monotonic()
    link.apply(step())
    got, sent = probes.result(receiver), probes.result(sender)
    recovery = got["gapEndMonotonic"] - back if got["gapEndMonotonic"] else None
    ok = (got["ending"] == "eof" and got["inOrder"] and sent["error"] is None and got["received"] == sent["sent"]
          and got["longestGapS"] >= blackout_seconds - 0.2 and dropped["up"] > 0)
    detail = (f"stream stalled {got['longestGapS']:.2f} s and went on "
              f"{recovery:.2f} s after the link returned; " if recovery is not None else "no stall seen; ")
    detail += (f"{got['received']} of {sent['sent']} messages in order: {got['inOrder']}, ended by {got['ending']}, "
               f"sender error: {sent['error']}; dropped {dropped['up']} up, {dropped['down']} down")
    return [Finding(f"blackout {blackout_seconds:g} s drops, TCP stalls and recovers", ok, detail)]


def run_check(log, rate_seconds=3.0, blackout_seconds=3.0):
    """Runs every check on a fresh lab; the findings, or SKIP with the reason."""
    if os.geteuid() != 0:
        return SKIP, "skipped: the link lab needs root (network namespaces and taps)"
    missing = netlab.missing_tools(wire=True)
    if missing:
        return SKIP, "skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)"
    link = netlab.Link(uuid.uuid4().hex[:6], log, wire=True, queue_ms=100)
    findings = []
    try:
        link.up()
        probes = Probes(link, log)
        findings += check_rates(link, probes, rate_seconds)
        findings += check_delays(link, probes)
        findings += check_loss(link, probes)
        findings += check_blackout(link, probes, blackout_seconds)
    finally:
        with netlab.shielded():
            link.down()
    return findings, None
