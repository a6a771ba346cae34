# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""The subjects of a run: the programs on each side of the link, given as a
JSON file of commands, and what they print.

    {"name": "ours", "description": "...",
     "subjects": [
       {"name": "server", "side": "facility", "builtin": "nginx-rtmp"},
       {"name": "viewer", "side": "facility", "command": ["{kivora_check}", "play", ...]},
       {"name": "visitor", "side": "visitor", "command": ["{kivora_check}", "publish", ...]}],
     "paths": [{"direction": "up", "publisher": "visitor", "viewer": "viewer"}]}

Subjects start in their order, each in its side's namespace; one with
"waitPort" (a TCP port or a list of them) is ready once something listens on
each of them in its namespace. "env" adds environment variables, "dirs"
makes folders (mode 0700) before the start, and "keep" names files, as
globs under the subject's own temporary folder (its TMPDIR, made for it),
that the lab keeps in NAME.kept/ while the subject runs, even when the
subject removes its temporary folder at its end (a hard link made as soon
as a file appears: it holds everything written to the file up to its
close). "logFiles" names log files, as globs under the run's folder, that
the lab checks after the run (see logcheck). A "paths" entry names the subject whose published video crosses
the link in that direction and the one that watches it: the figures are
taken from their statistics lines (see the README for the line format).
Placeholders in commands, env and dirs: {kivora_check}, {kivora_facility},
{kivora_video}, {stamped_frames}, {link_lab}, {lab_files}, {python},
{seconds}, {visitor_address}, {facility_address}, {run_dir}.
"""

import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import netlab

SIDES = ("visitor", "facility")
RTMP_PORT = 1935
NGINX_RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"
READY_SECONDS = 15
STOP_SECONDS = 5
MAX_LINE = 1 << 20  # a longer line is not a statistics line
PLACEHOLDERS = ("kivora_check", "kivora_facility", "kivora_video", "stamped_frames", "link_lab", "lab_files", "python",
                "seconds", "visitor_address", "facility_address", "run_dir")
KEYS = {"name", "side", "command", "builtin", "waitPort", "startDelaySeconds", "env", "dirs", "keep", "logFiles"}
# The launch URI's password is masked wherever the lab writes a command down.
PASSWORD = re.compile(r"(visitorPassword=)[^&\s]*")


def masked(text):
    return PASSWORD.sub(r"\1****", text)


class SubjectError(ValueError):
    pass


@dataclass
class SubjectSpec:
    name: str
    side: str
    command: list = field(default_factory=list)
    builtin: str = None
    wait_ports: tuple = ()
    start_delay: float = 0
    env: dict = field(default_factory=dict)
    dirs: list = field(default_factory=list)
    keep: list = field(default_factory=list)
    log_files: list = field(default_factory=list)


@dataclass
class PathSpec:
    direction: str
    publisher: str
    viewer: str


@dataclass
class SubjectSet:
    name: str
    description: str
    subjects: list
    paths: list


def parse(document, source="subjects"):
    if not isinstance(document, dict) or not isinstance(document.get("subjects"), list):
        raise SubjectError(f"{source}: a subject set is an object with a list of subjects")
    subjects, names = [], set()
    for i, raw in enumerate(document["subjects"]):
        where = f"{source}: subject {i + 1}"
        if not isinstance(raw, dict) or not isinstance(raw.get("name"), str) or raw.get("side") not in SIDES:
            raise SubjectError(f"{where}: needs a name and a side ({' or '.join(SIDES)})")
        unknown = set(raw) - KEYS
        if unknown:
            raise SubjectError(f"{where}: unknown keys {sorted(unknown)}")
        if raw["name"] in names:
            raise SubjectError(f"{where}: the name {raw['name']} is taken")
        names.add(raw["name"])
        builtin = raw.get("builtin")
        command = raw.get("command", [])
        if builtin is not None and builtin != "nginx-rtmp":
            raise SubjectError(f"{where}: the only builtin is nginx-rtmp")
        if builtin is None and not _texts(command, empty=False):
            raise SubjectError(f"{where}: command must be a non-empty list of texts")
        ports = raw.get("waitPort", RTMP_PORT if builtin == "nginx-rtmp" else [])
        ports = [ports] if isinstance(ports, int) and not isinstance(ports, bool) else ports
        if not isinstance(ports, list) or not all(isinstance(p, int) and not isinstance(p, bool) and 0 < p < 65536
                                                  for p in ports):
            raise SubjectError(f"{where}: waitPort is a TCP port or a list of them")
        env = raw.get("env", {})
        if not isinstance(env, dict) or not all(isinstance(k, str) and isinstance(v, str) for k, v in env.items()):
            raise SubjectError(f"{where}: env maps names to texts")
        for key in ("dirs", "keep", "logFiles"):
            if not _texts(raw.get(key, [])):
                raise SubjectError(f"{where}: {key} is a list of texts")
        if any(os.path.isabs(g) or ".." in Path(g).parts for g in raw.get("keep", []) + raw.get("logFiles", [])):
            raise SubjectError(f"{where}: keep and logFiles are globs inside the subject's folders")
        subjects.append(SubjectSpec(name=raw["name"], side=raw["side"], command=command, builtin=builtin,
                                    wait_ports=tuple(ports), start_delay=float(raw.get("startDelaySeconds", 0)),
                                    env=env, dirs=raw.get("dirs", []), keep=raw.get("keep", []),
                                    log_files=raw.get("logFiles", [])))
    paths = []
    for raw in document.get("paths", []):
        if (not isinstance(raw, dict) or raw.get("direction") not in ("up", "down")
                or raw.get("publisher") not in names or raw.get("viewer") not in names):
            raise SubjectError(f"{source}: a path has a direction (up or down), a publisher and a viewer among "
                               f"the subjects")
        paths.append(PathSpec(raw["direction"], raw["publisher"], raw["viewer"]))
    return SubjectSet(name=document.get("name", source), description=document.get("description", ""),
                      subjects=subjects, paths=paths)


def _texts(value, empty=True):
    return isinstance(value, list) and (empty or value) and all(isinstance(c, str) for c in value)


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return parse(json.load(f), source=str(path))
    except OSError as e:
        raise SubjectError(f"{path}: {e.strerror}") from e
    except json.JSONDecodeError as e:
        raise SubjectError(f"{path}: not JSON ({e})") from e


def expand(command, values):
    try:
        return [part.format(**values) for part in command]
    except (KeyError, IndexError, ValueError) as e:
        raise SubjectError(f"unknown placeholder in {command}: {e}") from e


def nginx_command(run_dir):
    """Writes an nginx configuration with one live application, "live", on the
    facility's RTMP port, and gives the command that runs it in the foreground."""
    d = Path(run_dir) / "nginx"
    d.mkdir(parents=True, exist_ok=True)
    (d / "nginx.conf").write_text(
        f"load_module {NGINX_RTMP_MODULE};\n"
        "worker_processes 1;\n"
        f"error_log {d}/error.log info;\n"
        f"pid {d}/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        f"rtmp {{ server {{ listen 0.0.0.0:{RTMP_PORT}; chunk_size 4096;\n"
        "    application live { live on; } } }\n")
    return ["nginx", "-p", str(d), "-e", f"{d}/error.log", "-c", str(d / "nginx.conf"), "-g", "daemon off;"]


class Running:
    """A subject's process in its namespace and the lines it printed: each
    statistics or event line as (time on the run's timeline, object)."""

    def __init__(self, spec, args, out_dir, log, env=None):
        self.spec = spec
        self.args = args
        self.stats = []
        self.events = []
        self._buffer = b""
        self._log = log
        self._raw = open(Path(out_dir) / f"{spec.name}.out", "wb")
        self._err = open(Path(out_dir) / f"{spec.name}.err", "wb")
        self.keeper = Keeper(Path(out_dir) / f"{spec.name}.tmp", Path(out_dir) / f"{spec.name}.kept",
                             spec.keep) if spec.keep else None
        environment = dict(os.environ, **(env or {}))
        if self.keeper:
            environment["TMPDIR"] = str(self.keeper.source)
        log(f"starting {spec.name}: " + masked(" ".join(f"{k}={v}" for k, v in (env or {}).items()) + " " +
                                               " ".join(args)).strip())
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self._err, stdin=subprocess.DEVNULL,
                                        start_new_session=True, env=environment)
        fd = self.process.stdout.fileno()
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)

    @property
    def fileno(self):
        return self.process.stdout.fileno()

    def read(self, to_timeline):
        """Takes what the subject printed; to_timeline turns wall-clock ms into timeline seconds.
        False once its output has ended."""
        if self.process.stdout.closed:
            return False
        try:
            data = os.read(self.fileno, 65536)
        except BlockingIOError:
            return True
        if not data:
            self._take(b"", to_timeline, final=True)
            return False
        self._raw.write(data)
        self._raw.flush()
        self._take(data, to_timeline)
        return True

    def _take(self, data, to_timeline, final=False):
        self._buffer += data
        lines = self._buffer.split(b"\n")
        self._buffer = b"" if final else lines.pop()
        if len(self._buffer) > MAX_LINE:
            self._buffer = b""
        for line in lines:
            line = line.strip()
            if not line.startswith(b"{"):
                continue
            try:
                o = json.loads(line)
            except ValueError:
                continue
            if not isinstance(o, dict):
                continue
            wall = o.get("wallMs")
            t = to_timeline(wall) if isinstance(wall, (int, float)) else to_timeline(time.time() * 1000)
            if o.get("type") == "stats":
                self.stats.append((t, o))
            elif o.get("type") == "event":
                self.events.append((t, o))

    def running(self):
        return self.process.poll() is None

    def signal(self, name):
        """Sends the subject's process group a signal by its name ("STOP")."""
        self._log(f"signal {name} to {self.spec.name}")
        try:
            os.killpg(self.process.pid, getattr(signal, f"SIG{name}"))
        except ProcessLookupError:
            self._log(f"{self.spec.name} has ended; no {name}")

    def stop(self):
        """Ends the subject's process group (its own, made at its start) if it still runs."""
        if self.process.poll() is None:
            self._log(f"stopping {self.spec.name}")
            try:
                # A frozen subject would never see the TERM.
                os.killpg(self.process.pid, signal.SIGCONT)
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()

    def close(self):
        """Closes the pipe of the subject's output and its files once nothing more is read."""
        if self.keeper:
            self.keeper.take()
        self.process.stdout.close()
        self._raw.close()
        self._err.close()


class Keeper:
    """Keeps the files that match globs under a folder as hard links in
    another, as soon as they appear (take() looks)."""

    def __init__(self, source, target, globs):
        self.source = Path(source)
        self.target = Path(target)
        self.globs = list(globs)
        # What an earlier run in the same folder kept is not this run's.
        for folder in (self.source, self.target):
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
        self._kept = set()

    def take(self):
        for g in self.globs:
            try:
                found = list(self.source.glob(g))
            except FileNotFoundError:
                continue  # a folder on the way went while it was read: the subject cleans up as it ends
            for p in found:
                if p in self._kept or not p.is_file():
                    continue
                name = "_".join(p.relative_to(self.source).parts)
                try:
                    os.link(p, self.target / name)
                    self._kept.add(p)
                except FileExistsError:
                    self._kept.add(p)
                except OSError:
                    pass  # gone again before it could be linked; the next look tries again
        return sorted(self.target.iterdir())


def listening(link, side, port, log):
    out = netlab.run(log, link.exec_args(side, ["ss", "-Hltn", f"sport = :{port}"]), check=False)
    return bool(out.strip())


def start_all(subject_set, link, values, out_dir, log):
    """Starts the subjects in their order; each one with a port is waited for."""
    started = []
    try:
        for spec in subject_set.subjects:
            time.sleep(spec.start_delay)
            command = nginx_command(out_dir) if spec.builtin == "nginx-rtmp" else expand(spec.command, values)
            for d in expand(spec.dirs, values):
                Path(d).mkdir(parents=True, exist_ok=True)
                os.chmod(d, 0o700)
            env = dict(zip(spec.env, expand(list(spec.env.values()), values)))
            r = Running(spec, link.exec_args(spec.side, command), out_dir, log, env)
            started.append(r)
            for port in spec.wait_ports:
                deadline = time.monotonic() + READY_SECONDS
                while not listening(link, spec.side, port, log):
                    if not r.running() or time.monotonic() > deadline:
                        raise SubjectError(f"{spec.name} is not listening on port {port}; see "
                                           f"{out_dir}/{spec.name}.err")
                    time.sleep(0.1)
    except BaseException:
        for r in reversed(started):
            r.stop()
            r.close()
        raise
    return started
