# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""A bulk TCP transfer through the link, the yardstick of what one TCP
stream carries there: a sender that writes as fast as the socket takes, and
a sink that reads and prints its goodput as statistics lines
({"type": "stats", "wallMs", "goodputBytesPerSecond", "bytesReceived"},
the rate over the last second)."""

import collections
import json
import socket
import time

CHUNK = 64 * 1024
RETRY_SECONDS = 0.5


def _line(o):
    print(json.dumps(o), flush=True)


def sink(address, port, seconds, interval_s):
    listener = socket.create_server((address, port))
    listener.settimeout(interval_s)
    end = time.monotonic() + seconds
    total, conns, marks = 0, [], collections.deque()
    next_line = time.monotonic()
    while time.monotonic() < end:
        try:
            c, _ = listener.accept()
            c.setblocking(False)
            conns.append(c)
        except (socket.timeout, BlockingIOError):
            pass
        for c in list(conns):
            while True:
                try:
                    data = c.recv(CHUNK)
                except BlockingIOError:
                    break
                except OSError:
                    data = b""
                if not data:
                    conns.remove(c)
                    c.close()
                    break
                total += len(data)
        now = time.monotonic()
        if now >= next_line:
            marks.append((now, total))
            while len(marks) > 1 and now - marks[0][0] > 1.0 + interval_s / 2:
                marks.popleft()
            span = now - marks[0][0]
            _line({"type": "stats", "wallMs": round(time.time() * 1000), "bytesReceived": total,
                   "goodputBytesPerSecond": (total - marks[0][1]) / span if span > 0 else 0})
            next_line = now + interval_s
        time.sleep(0.01)
    return 0


def send(host, port, seconds):
    end = time.monotonic() + seconds
    payload = b"\0" * CHUNK
    while time.monotonic() < end:
        try:
            with socket.create_connection((host, port), timeout=5) as s:
                s.settimeout(1.0)
                while time.monotonic() < end:
                    try:
                        s.sendall(payload)
                    except socket.timeout:
                        continue
        except OSError:
            time.sleep(RETRY_SECONDS)
    return 0
