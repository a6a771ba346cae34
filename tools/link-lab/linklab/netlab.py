# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

"""The lab's link: two network namespaces, the visitor's and the facility's,
joined by a veth pair, or by two taps through vde_switch and wirefilter when
delay or jitter is wanted (this kernel has no netem). The rate is a tbf on
each side's outgoing device; loss and blackouts are nftables rules on each
side's incoming device, so that a packet leaves its sender and vanishes on
the way, as on a real link, and is never refused.

Everything the lab makes is written down in a state file under STATE_ROOT as
it is made, so that `link-lab cleanup` can remove what a killed run left.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

STATE_ROOT = Path("/run/link-lab")
DEVICE = "link0"
VISITOR_ADDRESS = "10.203.0.1"
FACILITY_ADDRESS = "10.203.0.2"
PREFIX_LENGTH = 24
VISITOR_MAC = "02:6b:76:00:00:01"
FACILITY_MAC = "02:6b:76:00:00:02"
NFT_TABLE = "linklab"
MIN_BURST_BYTES = 3028  # two full frames
BURST_SECONDS = 0.005
WAIT_SECONDS = 10

TOOLS = {
    "ip": "iproute2",
    "tc": "iproute2",
    "ss": "iproute2",
    "nft": "nftables",
    "vde_switch": "vde-switch",
    "wirefilter": "vde-wirefilter",
}
# Used when present: the SYNs of reconnections around an outage.
OPTIONAL_TOOLS = {"tcpdump": "tcpdump"}


class shielded:
    """Ignores the stopping signals while the lab takes down what it made, so
    that a second Ctrl-C cannot leave half of it behind."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __enter__(self):
        self._saved = [signal.signal(s, signal.SIG_IGN) for s in self.SIGNALS]

    def __exit__(self, *exc):
        for s, handler in zip(self.SIGNALS, self._saved):
            signal.signal(s, handler)
        return False


class LabError(RuntimeError):
    """Something the lab needs failed; the text says what."""


def missing_tools(wire):
    """The tools (with their Debian packages) this machine lacks for a lab with or without the wire."""
    wanted = [t for t in TOOLS if wire or t not in ("vde_switch", "wirefilter")]
    return [f"{t} ({TOOLS[t]})" for t in wanted if shutil.which(t) is None]


class Log:
    """The run's log of commands and what the lab did, with times."""

    def __init__(self, path=None, echo=False):
        self._file = open(path, "w", encoding="utf-8") if path else None
        self._echo = echo
        self._start = time.monotonic()

    def __call__(self, text):
        line = f"[{time.monotonic() - self._start:9.3f}] {text}"
        if self._file:
            self._file.write(line + "\n")
            self._file.flush()
        if self._echo:
            print(line, flush=True)

    def close(self):
        if self._file:
            self._file.close()
            self._file = None


def run(log, args, check=True, input=None):
    """Runs a command to its end; its output as text. LabError when it fails and check is set."""
    log("$ " + " ".join(args))
    p = subprocess.run(args, input=input, capture_output=True, text=True)
    if p.returncode != 0:
        text = (p.stderr or p.stdout).strip()
        log(f"  exit {p.returncode}: {text}")
        if check:
            raise LabError(f"{' '.join(args[:6])}...: exit {p.returncode}: {text}")
    return p.stdout


def pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def process_name(pid):
    """The name of a live process; None when there is none (a zombie has ended)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # pid (comm) state ...: the name may hold blanks and brackets, the state follows the last ")".
    name, state = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:][:1]
    return None if state in ("Z", "X") else name


def stop_pid(pid, name, log, grace=3.0):
    """Ends a process the lab started, by its id, when it still runs under its name."""
    if process_name(pid) != name:
        return
    log(f"stopping {name} ({pid})")
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and process_name(pid) == name:
        time.sleep(0.05)
    if process_name(pid) == name:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class State:
    """What a run made, on disk as it is made."""

    def __init__(self, run_id):
        self.path = STATE_ROOT / f"{run_id}.json"
        self.dir = STATE_ROOT / run_id
        self.data = {"owner": os.getpid(), "namespaces": [], "processes": []}

    def save(self):
        STATE_ROOT.mkdir(parents=True, exist_ok=True)
        tmp = self.path.with_suffix(".tmp")
        tmp.write_text(json.dumps(self.data))
        tmp.replace(self.path)

    def add(self, kind, value):
        self.data[kind].append(value)
        self.save()

    def remove(self):
        for p in (self.path, self.path.with_suffix(".tmp")):
            try:
                p.unlink()
            except FileNotFoundError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def take_down(data, log):
    """Removes what a state file lists: its processes, then its namespaces
    with every process left in them (which the run started there)."""
    for p in reversed(data.get("processes", [])):
        stop_pid(p["pid"], p["name"], log)
    for ns in reversed(data.get("namespaces", [])):
        if not Path(f"/run/netns/{ns}").exists():
            continue
        pids = run(log, ["ip", "netns", "pids", ns], check=False).split()
        for pid in pids:
            name = process_name(int(pid))
            if name:
                stop_pid(int(pid), name, log, grace=2.0)
        run(log, ["ip", "netns", "del", ns], check=False)


def cleanup_stale(log, force=False):
    """Takes down what runs whose owner has gone left behind (all runs with force). Returns their ids."""
    done = []
    if not STATE_ROOT.exists():
        return done
    for path in sorted(STATE_ROOT.glob("*.json")):
        try:
            data = json.loads(path.read_text())
        except (OSError, json.JSONDecodeError):
            continue
        if not force and pid_alive(int(data.get("owner", 0))):
            continue
        take_down(data, log)
        run_id = path.stem
        for p in (path, path.with_suffix(".tmp")):
            try:
                p.unlink()
            except FileNotFoundError:
                pass
        shutil.rmtree(STATE_ROOT / run_id, ignore_errors=True)
        done.append(run_id)
    return done


class WireControl:
    """The management socket of a wirefilter: one command at a time, each answered by a status line."""

    def __init__(self, path, log):
        self._log = log
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(5)
        self._sock.connect(str(path))
        self._read_until(b"$ ")

    def _read_until(self, marker):
        data = b""
        while not data.rstrip().endswith(marker.strip()):
            chunk = self._sock.recv(4096)
            if not chunk:
                raise LabError("the wirefilter closed its management socket")
            data += chunk
        return data.decode(errors="replace")

    def command(self, text):
        self._log(f"wirefilter: {text}")
        self._sock.sendall(text.encode() + b"\n")
        answer = self._read_until(b"$ ")
        # Every answer ends with a status line: "1000 Success" or an error code and its text.
        status = [line for line in answer.splitlines() if line[:4].isdigit()]
        if not status or not status[-1].startswith("1000"):
            raise LabError(f"wirefilter refused {text!r}: {status[-1] if status else answer.strip()}")
        return answer

    def close(self):
        self._sock.close()


class Link:
    """The two namespaces and the link between them; up() makes them, apply() sets a step, down() removes all."""

    def __init__(self, run_id, log, wire, queue_ms):
        self.run_id = run_id
        self.visitor_ns = f"kll-{run_id}-v"
        self.facility_ns = f"kll-{run_id}-f"
        self.wire = wire
        self.queue_ms = queue_ms
        self._log = log
        self._state = State(run_id)
        self._control = None
        self._shaped = {self.visitor_ns: False, self.facility_ns: False}

    # -- making and removing

    def up(self):
        self._state.save()
        self._state.dir.mkdir(parents=True, exist_ok=True)
        for ns in (self.visitor_ns, self.facility_ns):
            run(self._log, ["ip", "netns", "add", ns])
            self._state.add("namespaces", ns)
            run(self._log, ["ip", "-n", ns, "link", "set", "lo", "up"])
            # No IPv6 on the link: its neighbour and router chatter would only blur the figures.
            for conf in ("all", "default"):
                run(self._log, ["ip", "netns", "exec", ns, "sysctl", "-qw", f"net.ipv6.conf.{conf}.disable_ipv6=1"])
        if self.wire:
            self._wire_up()
        else:
            run(self._log, ["ip", "link", "add", DEVICE, "netns", self.visitor_ns, "type", "veth",
                            "peer", "name", DEVICE, "netns", self.facility_ns])
        for ns, address, mac, peer, peer_mac in (
            (self.visitor_ns, VISITOR_ADDRESS, VISITOR_MAC, FACILITY_ADDRESS, FACILITY_MAC),
            (self.facility_ns, FACILITY_ADDRESS, FACILITY_MAC, VISITOR_ADDRESS, VISITOR_MAC),
        ):
            run(self._log, ["ip", "-n", ns, "link", "set", DEVICE, "address", mac])
            # One frame per packet, as on a wire: the shaper's queue then holds
            # frames, not 64 KiB bursts that it would cut up and overflow with.
            run(self._log, ["ip", "-n", ns, "link", "set", DEVICE, "gso_max_segs", "1"])
            run(self._log, ["ip", "-n", ns, "addr", "add", f"{address}/{PREFIX_LENGTH}", "dev", DEVICE])
            run(self._log, ["ip", "-n", ns, "link", "set", DEVICE, "up"])
            # Fixed neighbours: a blackout must not turn into a neighbour-discovery failure.
            run(self._log, ["ip", "-n", ns, "neigh", "replace", peer, "lladdr", peer_mac, "dev", DEVICE,
                            "nud", "permanent"])
            run(self._log, ["ip", "netns", "exec", ns, "nft", "-f", "-"],
                input=self._nft_rules(loss_percent=0, blackout=False))

    def _wire_up(self):
        d = self._state.dir
        for ns, side in ((self.visitor_ns, "v"), (self.facility_ns, "f")):
            pidfile = d / f"switch-{side}.pid"
            run(self._log, ["ip", "netns", "exec", ns, "vde_switch", "--daemon", "--hub", "--sock", str(d / f"switch-{side}"),
                            "--mgmt", str(d / f"switch-{side}.mgmt"), "--pidfile", str(pidfile), "--tap", DEVICE])
            self._state.add("processes", {"pid": self._read_pid(pidfile), "name": "vde_switch"})
            self._wait(lambda ns=ns: DEVICE in run(self._log, ["ip", "-n", ns, "-o", "link"], check=False),
                       f"the tap {DEVICE} in {ns}")
        pidfile = d / "wire.pid"
        # Left is the visitor's switch: "LR" is up, "RL" is down.
        run(self._log, ["wirefilter", "--daemon", "--pidfile", str(pidfile), "-v", f"{d / 'switch-v'}:{d / 'switch-f'}",
                        "-M", str(d / "wire.mgmt")])
        self._state.add("processes", {"pid": self._read_pid(pidfile), "name": "wirefilter"})
        self._wait(lambda: (d / "wire.mgmt").exists(), "the wirefilter's management socket")
        self._control = WireControl(d / "wire.mgmt", self._log)

    def _read_pid(self, pidfile):
        self._wait(lambda: pidfile.exists() and pidfile.read_text().strip().isdigit(), str(pidfile))
        return int(pidfile.read_text().strip())

    def _wait(self, condition, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            if time.monotonic() > deadline:
                raise LabError(f"no {what} within {WAIT_SECONDS} s")
            time.sleep(0.05)

    def down(self):
        self.stop_capture()
        if self._control:
            self._control.close()
            self._control = None
        take_down(self._state.data, self._log)
        self._state.remove()

    # -- a step

    @staticmethod
    def _nft_rules(loss_percent, blackout, drop_ports=(), port_match="dport"):
        """A side's table: what arrives on its link device is dropped at random
        (loss), all of it (blackout), or when it is to or from one of the
        dropped TCP ports (port_match: "dport" on the facility's side, where
        its services listen, "sport" on the visitor's); the table is replaced
        whole, atomically."""
        rules = []
        if blackout:
            rules.append("counter drop")
        else:
            if drop_ports:
                ports = ", ".join(str(p) for p in drop_ports)
                rules.append(f"tcp {port_match} {{ {ports} }} counter drop")
            if loss_percent > 0:
                rules.append(f"numgen random mod 10000 < {round(loss_percent * 100)} counter drop")
        body = "".join(f"add rule netdev {NFT_TABLE} ingress {r}\n" for r in rules)
        return (f"table netdev {NFT_TABLE} {{\n"
                f"  chain ingress {{ type filter hook ingress device \"{DEVICE}\" priority filter; policy accept; }}\n"
                f"}}\n"
                f"flush chain netdev {NFT_TABLE} ingress\n" + body)

    def _shape(self, ns, rate_kbit):
        if rate_kbit > 0:
            burst = max(MIN_BURST_BYTES, round(rate_kbit * 1000 / 8 * BURST_SECONDS))
            run(self._log, ["tc", "-n", ns, "qdisc", "replace", "dev", DEVICE, "root", "tbf", "rate", f"{rate_kbit:g}kbit",
                            "burst", str(burst), "latency", f"{self.queue_ms:g}ms"])
            self._shaped[ns] = True
        elif self._shaped[ns]:
            run(self._log, ["tc", "-n", ns, "qdisc", "del", "dev", DEVICE, "root"])
            self._shaped[ns] = False

    def apply(self, step):
        """Sets the link as the step says: the blackout and loss first, since they act at once."""
        run(self._log, ["ip", "netns", "exec", self.facility_ns, "nft", "-f", "-"],
            input=self._nft_rules(step.up.loss_percent, step.blackout, step.drop_ports, "dport"))
        run(self._log, ["ip", "netns", "exec", self.visitor_ns, "nft", "-f", "-"],
            input=self._nft_rules(step.down.loss_percent, step.blackout, step.drop_ports, "sport"))
        self._shape(self.visitor_ns, step.up.rate_kbit)
        self._shape(self.facility_ns, step.down.rate_kbit)
        if self.wire:
            for direction, d in (("LR", step.up), ("RL", step.down)):
                self._control.command(f"delay {direction}{d.delay_ms:g}+{d.jitter_ms:g}")
        elif step.up.needs_wire or step.down.needs_wire:
            raise LabError("delay and jitter need the wire (vde), and this link is a veth pair")

    def dropped(self):
        """Packets the nft rules dropped so far on each side's incoming device: {"up": n, "down": n}."""
        out = {}
        for key, ns in (("up", self.facility_ns), ("down", self.visitor_ns)):
            text = run(self._log, ["ip", "netns", "exec", ns, "nft", "-j", "list", "table", "netdev", NFT_TABLE],
                       check=False)
            n = 0
            try:
                for item in json.loads(text).get("nftables", []):
                    for expr in item.get("rule", {}).get("expr", []):
                        if "counter" in expr:
                            n += expr["counter"].get("packets", 0)
            except json.JSONDecodeError:
                pass
            out[key] = n
        return out

    def capture_syns(self, path):
        """Starts tcpdump on the visitor's link device for every SYN and SYN-ACK
        (a tap sees a packet before the drop rules do); False without tcpdump."""
        if shutil.which("tcpdump") is None:
            self._log("no tcpdump: the SYNs of reconnections are not captured")
            return False
        self._capture_out = open(path, "w")
        self._capture = subprocess.Popen(
            ["ip", "netns", "exec", self.visitor_ns, "tcpdump", "-i", DEVICE, "-n", "-tt", "-l",
             "tcp[tcpflags] & tcp-syn != 0"], stdout=self._capture_out, stderr=subprocess.DEVNULL)
        self._state.add("processes", {"pid": self._capture.pid, "name": "tcpdump"})
        self._log(f"capturing SYNs into {path}")
        return True

    def stop_capture(self):
        capture = getattr(self, "_capture", None)
        if capture is None:
            return
        if capture.poll() is None:
            capture.terminate()
            try:
                capture.wait(5)
            except subprocess.TimeoutExpired:
                capture.kill()
                capture.wait()
        self._capture_out.close()
        self._capture = None

    def exec_args(self, side, args):
        """A command that runs args in the side's namespace ("visitor" or "facility")."""
        ns = self.visitor_ns if side == "visitor" else self.facility_ns
        return ["ip", "netns", "exec", ns] + list(args)

    def namespace(self, side):
        return self.visitor_ns if side == "visitor" else self.facility_ns
