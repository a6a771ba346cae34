# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""Small traffic probes that the shaping check runs inside the lab's
namespaces: `python3 -m linklab.probe KIND ...` prints one JSON object.

Both namespaces share the machine's monotonic clock, so a datagram that
carries its send time gives its one-way delay directly.
"""

import argparse
import json
import socket
import statistics
import struct
import sys
import time

DATAGRAM = struct.Struct("!Iq")  # sequence, send time in monotonic nanoseconds
MESSAGE = struct.Struct("!Iq48x")  # the same in a 64-byte message on a TCP stream
CONNECT_SECONDS = 10
SOURCE_BUFFER = 4096


def connect(host, port):
    deadline = time.monotonic() + CONNECT_SECONDS
    while True:
        try:
            s = socket.create_connection((host, port), timeout=CONNECT_SECONDS)
            s.settimeout(None)
            return s
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def listen(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    s.listen(1)
    return s


def tcp_sink(a):
    """Takes one connection's data to its end: the payload rate after the first second."""
    with listen(a.port) as l:
        l.settimeout(a.seconds)
        c, _ = l.accept()
    c.settimeout(a.seconds)
    total, first, marks = 0, None, []
    while True:
        data = c.recv(65536)
        if not data:
            break
        now = time.monotonic()
        first = first if first is not None else now
        total += len(data)
        marks.append((now - first, total))
    window = [m for m in marks if m[0] >= a.skip]
    result = {"bytes": total, "seconds": marks[-1][0] if marks else 0}
    if a.trace:
        result["trace"] = [(round(t, 2), n) for t, n in marks[:: max(1, len(marks) // 40)]]
    if len(window) >= 2 and window[-1][0] > window[0][0]:
        result["payloadKbit"] = (window[-1][1] - window[0][1]) * 8 / (window[-1][0] - window[0][0]) / 1000
    return result


def tcp_source(a):
    s = connect(a.host, a.port)
    # A small send buffer keeps what is in flight under the shaper's queue, so
    # that the transfer runs at the link's rate without losses to recover from.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SOURCE_BUFFER)
    buf = b"x" * 65536
    end = time.monotonic() + a.seconds
    sent = 0
    while time.monotonic() < end:
        s.sendall(buf)
        sent += len(buf)
    s.close()
    return {"bytes": sent}


def udp_send(a):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    pad = b"\0" * max(0, a.size - DATAGRAM.size)
    next_at = time.monotonic()
    for seq in range(a.count):
        s.sendto(DATAGRAM.pack(seq, time.monotonic_ns()) + pad, (a.host, a.port))
        next_at += a.interval_ms / 1000
        time.sleep(max(0.0, next_at - time.monotonic()))
    return {"sent": a.count}


def udp_recv(a):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", a.port))
    print(json.dumps({"ready": True}), flush=True)
    s.settimeout(a.seconds)
    delays, seen = [], set()
    try:
        s.settimeout(a.seconds)
        while True:
            data = s.recv(65536)
            now = time.monotonic_ns()
            seq, sent = DATAGRAM.unpack_from(data)
            seen.add(seq)
            delays.append((now - sent) / 1e6)
            s.settimeout(a.idle)
    except socket.timeout:
        pass
    result = {"received": len(delays), "distinct": len(seen)}
    if delays:
        d = sorted(delays)
        result.update(
            minMs=d[0], maxMs=d[-1], medianMs=statistics.median(d),
            p5Ms=d[int(0.05 * (len(d) - 1))], p95Ms=d[int(0.95 * (len(d) - 1))],
        )
    return result


def trickle_send(a):
    """Writes a numbered message every interval for a while; what went wrong, if anything."""
    s = connect(a.host, a.port)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    end = time.monotonic() + a.seconds
    seq, error = 0, None
    try:
        while time.monotonic() < end:
            s.sendall(MESSAGE.pack(seq, time.monotonic_ns()))
            seq += 1
            time.sleep(a.interval_ms / 1000)
        s.shutdown(socket.SHUT_WR)
        s.recv(1)  # the receiver's close
    except OSError as e:
        error = type(e).__name__
    s.close()
    return {"sent": seq, "error": error}


def trickle_recv(a):
    """Reads the numbered messages: the longest gap between arrivals and how the stream ended."""
    with listen(a.port) as l:
        print(json.dumps({"ready": True}), flush=True)
        l.settimeout(a.seconds)
        c, _ = l.accept()
    c.settimeout(a.seconds)
    buf, expected, in_order = b"", 0, True
    arrivals, ending = [], "eof"
    try:
        while True:
            data = c.recv(65536)
            if not data:
                break
            now = time.monotonic()
            buf += data
            while len(buf) >= MESSAGE.size:
                seq, _ = MESSAGE.unpack_from(buf)
                buf = buf[MESSAGE.size:]
                in_order = in_order and seq == expected
                expected += 1
                arrivals.append(now)
    except ConnectionResetError:
        ending = "reset"
    except socket.timeout:
        ending = "timeout"
    c.close()
    gap, gap_end = 0.0, None
    for before, after in zip(arrivals, arrivals[1:]):
        if after - before > gap:
            gap, gap_end = after - before, after
    return {"received": expected, "inOrder": in_order, "ending": ending, "longestGapS": gap,
            "gapEndMonotonic": gap_end}


def main(argv=None):
    p = argparse.ArgumentParser(prog="linklab.probe")
    sub = p.add_subparsers(dest="kind", required=True)
    k = sub.add_parser("tcp-sink")
    k.add_argument("--port", type=int, required=True)
    k.add_argument("--seconds", type=float, default=30)
    k.add_argument("--skip", type=float, default=1.0, help="seconds of the start left out of the rate")
    k.add_argument("--trace", action="store_true")
    k = sub.add_parser("tcp-source")
    k.add_argument("--host", required=True)
    k.add_argument("--port", type=int, required=True)
    k.add_argument("--seconds", type=float, required=True)
    k = sub.add_parser("udp-send")
    k.add_argument("--host", required=True)
    k.add_argument("--port", type=int, required=True)
    k.add_argument("--count", type=int, required=True)
    k.add_argument("--interval-ms", type=float, default=1)
    k.add_argument("--size", type=int, default=100)
    k = sub.add_parser("udp-recv")
    k.add_argument("--port", type=int, required=True)
    k.add_argument("--seconds", type=float, default=10, help="wait for the first datagram")
    k.add_argument("--idle", type=float, default=0.5, help="end after this long without one")
    k = sub.add_parser("trickle-send")
    k.add_argument("--host", required=True)
    k.add_argument("--port", type=int, required=True)
    k.add_argument("--seconds", type=float, required=True)
    k.add_argument("--interval-ms", type=float, default=20)
    k = sub.add_parser("trickle-recv")
    k.add_argument("--port", type=int, required=True)
    k.add_argument("--seconds", type=float, default=30)
    a = p.parse_args(argv)
    kinds = {"tcp-sink": tcp_sink, "tcp-source": tcp_source, "udp-send": udp_send, "udp-recv": udp_recv,
             "trickle-send": trickle_send, "trickle-recv": trickle_recv}
    print(json.dumps(kinds[a.kind](a)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
