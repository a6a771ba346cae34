# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""Whether a client's log file is whole: its header, one entry a line in
the client's line format (lines that belong to an entry's text, such as a
call stack, follow it), valid UTF-8 without NUL bytes, and a last line that
ends with its line feed.
"""

import re
from dataclasses import dataclass, asdict, field
from pathlib import Path

NAME = re.compile(r"^TolmakAppLog\.\d{8}\.log$")
DATE = re.compile(r"^#Date: \d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\.\d{1,3}$")
ENTRY = re.compile(r"^\d{2}:\d{2}:\d{2}\.\d{3} \[(FATAL|ERROR|WARN|INFO|DEBUG)\] [A-Za-z_][\w:]*: ")
MAX_EXAMPLES = 5


@dataclass
class LogFile:
    path: str
    bytes: int = 0
    lines: int = 0
    entries: int = 0
    headers: int = 0  # a header is written each time the file is opened
    continuations: int = 0  # lines of an entry's text after its first
    complete: bool = False  # ends with a line feed
    utf8: bool = True
    nul: bool = False
    dated_name: bool = False
    header_first: bool = False
    levels: dict = field(default_factory=dict)
    strays: list = field(default_factory=list)  # lines before any entry or header that fit neither

    @property
    def whole(self):
        return self.complete and self.utf8 and not self.nul and self.header_first and not self.strays

    def as_dict(self):
        d = asdict(self)
        d["whole"] = self.whole
        return d

    def text(self):
        verdict = "whole" if self.whole else "NOT whole"
        why = []
        if not self.complete:
            why.append("the last line has no line feed")
        if not self.utf8:
            why.append("not UTF-8")
        if self.nul:
            why.append("NUL bytes")
        if not self.header_first:
            why.append("no header first")
        if self.strays:
            why.append(f"{len(self.strays)} stray lines, e.g. {self.strays[0]!r}")
        return (f"{Path(self.path).name}: {verdict}{' (' + '; '.join(why) + ')' if why else ''}; {self.bytes} bytes, "
                f"{self.entries} entries, {self.headers} header(s), {self.continuations} continuation lines, "
                f"levels {dict(sorted(self.levels.items()))}")


def check(path):
    path = Path(path)
    data = path.read_bytes()
    f = LogFile(path=str(path), bytes=len(data), dated_name=bool(NAME.match(path.name)))
    f.complete = data.endswith(b"\n")
    f.nul = b"\0" in data
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        f.utf8 = False
        text = data.decode("utf-8", errors="replace")
    lines = text.split("\n")
    if f.complete:
        lines.pop()
    f.lines = len(lines)
    in_entry = False
    for i, line in enumerate(lines):
        if DATE.match(line) and i + 1 < len(lines) and " version: " in lines[i + 1]:
            f.headers += 1
            f.header_first = f.header_first or i == 0
            in_entry = False
            continue
        if i > 0 and DATE.match(lines[i - 1]) and " version: " in line:
            continue
        m = ENTRY.match(line)
        if m:
            f.entries += 1
            f.levels[m.group(1)] = f.levels.get(m.group(1), 0) + 1
            in_entry = True
        elif in_entry:
            f.continuations += 1
        elif len(f.strays) < MAX_EXAMPLES:
            f.strays.append(line[:120])
    return f


def check_all(folder, globs):
    """Every file under folder that one of the globs matches, checked, in name order."""
    seen = set()
    for g in globs:
        seen.update(p for p in Path(folder).glob(g) if p.is_file())
    return [check(p) for p in sorted(seen)]
