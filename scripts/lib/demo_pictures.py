#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
"""Names the demo's pictures after what they show and lists them.

Usage: demo_pictures.py TRACE PICTURE_FOLDER
       demo_pictures.py --follow TRACE PID

TRACE is the client's screen trace (kivora-video --screen-trace): one JSON
object a line, those with "picture" naming a file NN.png in PICTURE_FOLDER.
Each such file becomes NN-WHAT.png; the list, one picture a line with the
time and what is on screen, goes to PICTURE_FOLDER/index.txt.

With --follow it prints each picture's line of that list as the trace names
it, while the client (process PID) runs, and the last ones once it ended.
"""

import datetime
import json
import os
import re
import sys
import time

POPUPS = [
    ("Thank you for your visit", "visit-end-popup"),
    ("unable to reach", "time-out-popup"),
    ("There was a problem", "internal-error-popup"),
    ("No upcoming visit", "no-visit-popup"),
    ("don't seem to have a camera", "no-camera-popup"),
]
WAITING_PREFIX = "Visit starts in:"


def slug(text, words=5):
    parts = re.findall(r"[a-z0-9]+", text.lower())
    return "-".join(parts[:words]) or "blank"


def shown_bulletins(state):
    return [b for b in state.get("bulletins", []) if b.get("shown")]


def what(state):
    dialog = state.get("dialog", {})
    if dialog.get("open"):
        for words, name in POPUPS:
            if words in dialog.get("text", ""):
                return name
        return "popup-" + slug(dialog.get("title", ""))
    if state.get("busy") or state.get("title") == "Connecting...":
        return "connecting"
    bulletins = shown_bulletins(state)
    if any(b.get("kind") == "quality" for b in bulletins):
        return "quality-bulletin"
    icon = state.get("qualityIcon", {})
    if icon.get("shown") or icon.get("blinking"):
        return "quality-icon"
    name = slug(bulletins[-1]["text"]) if bulletins else "running"
    if state.get("countdown", "").startswith(WAITING_PREFIX):
        name += "-waiting"
    remote = state.get("remoteVideo") or {}
    if not remote.get("frames") or not remote.get("width"):
        name += "-no-picture"
    return name


def summary(state):
    parts = [state.get("title", "")]
    if state.get("info"):
        parts.append(state["info"])
    if state.get("countdownVisible"):
        parts.append("countdown " + state.get("countdown", ""))
    for b in shown_bulletins(state):
        parts.append('%s "%s"' % (b.get("kind"), b.get("text")))
    icon = state.get("qualityIcon", {})
    if icon.get("blinking") or icon.get("shown"):
        parts.append("quality icon")
    dialog = state.get("dialog", {})
    if dialog.get("open"):
        parts.append('popup "%s": "%s" [%s]' % (dialog.get("title"), dialog.get("text"), dialog.get("confirm")))
    remote = state.get("remoteVideo") or {}
    if remote.get("frames") and remote.get("width"):
        parts.append("other party %dx%d" % (remote.get("videoWidth", 0), remote.get("videoHeight", 0)))
    else:
        parts.append("no picture of the other party")
    return " | ".join(parts)


def named(state):
    """The picture's file name once named, and its line of the list."""
    name = "%s-%s.png" % (os.path.splitext(state["picture"])[0], what(state))
    at = datetime.datetime.fromtimestamp(state["wallMs"] / 1000).strftime("%H:%M:%S")
    return name, "%s  %s  %s" % (name, at, summary(state))


def running(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def follow(trace, pid):
    """Prints each picture's line as the trace names it, until the client ended."""
    position = 0
    while True:
        alive = running(pid)
        try:
            with open(trace, encoding="utf-8") as lines:
                lines.seek(position)
                while True:
                    line = lines.readline()
                    if not line.endswith("\n"):
                        break  # a line still being written
                    position = lines.tell()
                    state = json.loads(line)
                    if state.get("picture"):
                        print(named(state)[1], flush=True)
        except FileNotFoundError:
            pass  # the client has not opened it yet
        if not alive:
            return
        time.sleep(0.5)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--follow":
        try:
            follow(sys.argv[2], int(sys.argv[3]))
        except KeyboardInterrupt:
            pass
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    trace, folder = sys.argv[1], sys.argv[2]
    rows = []
    with open(trace, encoding="utf-8") as lines:
        for line in lines:
            if not line.endswith("\n"):
                break  # a line still being written
            state = json.loads(line)
            if not state.get("picture"):
                continue
            name, row = named(state)
            source = os.path.join(folder, state["picture"])
            if os.path.exists(source):
                os.replace(source, os.path.join(folder, name))
            rows.append(row)
    with open(os.path.join(folder, "index.txt"), "w", encoding="utf-8") as index:
        index.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
