# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import io
import json
import os
import sys
import tempfile
import time
import unittest
from pathlib import Path

from linklab import cli, logcheck, netlab, resources, subjects


def sample(minute, rss_mib, cpu, threads=20, fds=40):
    return (minute * 60.0, {"uptimeSeconds": minute * 60.0, "rssKb": rss_mib * 1024, "hwmKb": rss_mib * 1024 + 512,
                            "cpuSeconds": cpu, "threads": threads, "fds": fds})


class SummaryTest(unittest.TestCase):
    def test_the_long_runs_goals(self):
        # Memory climbs in the warm-up, then stays within 3 % of its value at 5 min;
        # CPU: 0.25 s a second after the warm-up.
        rows = [sample(m, 60 + 10 * m if m <= 5 else 110 + (m % 3), 15 * m) for m in range(0, 31)]
        run = resources.summary(rows, [(1800, {"event": "exit", "status": -15, "signal": "SIGTERM", "crashed": False})])
        self.assertEqual(run.base_rss_mib, 110)
        self.assertEqual((run.min_rss_mib, run.max_rss_mib), (110, 112))
        self.assertAlmostEqual(run.rss_spread, 2 / 110)
        self.assertAlmostEqual(run.cpu_cores, 0.25)
        self.assertEqual((run.threads, run.fds), ((20, 20), (40, 40)))
        met = {goal: ok for goal, ok, _ in run.goals()}
        self.assertTrue(all(met.values()), met)
        self.assertIn("the lab's stop", resources.text(run))

    def test_what_misses_a_goal(self):
        cases = [
            ("memory that grows", [sample(m, 100 + m, m) for m in range(0, 31)],
             "memory flat within 10 % after the warm-up"),
            ("more than 150 MB", [sample(m, 150, m) for m in range(0, 31)], "resident memory at most 150 MB"),
            ("a thread more", [sample(m, 100, m, threads=20 + (m == 20)) for m in range(0, 31)], "threads constant"),
            ("descriptors that leak", [sample(m, 100, m, fds=40 + m) for m in range(0, 31)], "file descriptors constant"),
        ]
        for what, rows, missed in cases:
            with self.subTest(what):
                goals = {goal: ok for goal, ok, _ in resources.summary(rows).goals()}
                self.assertFalse(goals[missed])
                self.assertEqual([g for g, ok in goals.items() if not ok], [missed])
        crash = resources.summary([sample(6, 100, 1)], [(0, {"event": "exit", "status": -11, "signal": "SIGSEGV",
                                                             "crashed": True})])
        self.assertFalse(dict((g, ok) for g, ok, _ in crash.goals())["no crash"])


class SamplerTest(unittest.TestCase):
    def run_sampled(self, code):
        out = io.StringIO()
        status = resources.sampled([sys.executable, "-c", code], interval=0.2, out=out, first_after=0.2)
        return status, [json.loads(line) for line in out.getvalue().splitlines()]

    def test_samples_a_child_and_reports_how_it_ended(self):
        status, lines = self.run_sampled("import time\nx = bytearray(40_000_000)\nx[::4096] = b'1' * len(x[::4096])\n"
                                         "time.sleep(1.5)")
        self.assertEqual(status, 0)
        stats = [o for o in lines if o["type"] == "stats"]
        self.assertGreaterEqual(len(stats), 3)
        self.assertGreater(max(o["rssKb"] for o in stats), 35_000, "the child's 40 MB, not the sampler's")
        self.assertTrue(all(o["threads"] >= 1 and o["fds"] >= 3 for o in stats))
        self.assertEqual(lines[-1]["event"], "exit")
        self.assertFalse(lines[-1]["crashed"])
        status, lines = self.run_sampled("import os, signal\nos.kill(os.getpid(), signal.SIGSEGV)")
        self.assertEqual(status, 128 + 11)
        self.assertEqual((lines[-1]["signal"], lines[-1]["crashed"]), ("SIGSEGV", True))

    def test_names_the_threads_and_descriptors_that_came_and_went(self):
        # The child starts a named thread and opens a file after its first samples, then closes the file.
        status, lines = self.run_sampled(
            "import threading, time\n"
            "time.sleep(0.7)\n"
            "t = threading.Thread(target=time.sleep, args=(1.0,), name='lab-probe')\n"
            "t.start()\n"
            "f = open('/dev/zero')\n"
            "time.sleep(0.7)\n"
            "f.close()\n"
            "t.join()\n"
            "time.sleep(0.7)\n")
        self.assertEqual(status, 0)
        changes = [o for o in lines if o.get("event") == "resourcesChanged"]
        added = [fd for o in changes for fd in o["fdsAdded"]]
        gone = [fd for o in changes for fd in o["fdsGone"]]
        self.assertIn("/dev/zero", added)
        self.assertIn("/dev/zero", gone)
        self.assertTrue(any(o["threadsAdded"] for o in changes), changes)
        self.assertTrue(any(o["threadsGone"] for o in changes), changes)
        stats = [(o["uptimeSeconds"], o) for o in lines if o["type"] == "stats"]
        events = [(o["uptimeSeconds"], o) for o in changes]
        self.assertIn("descriptor +/dev/zero", resources.text(resources.summary(stats, events, warm_up=0)))


HEADER = "#Date: 2026-12-24 9:5:7.42\nkivora-video version: 0.1.0 running in Qt LNX 6.4.2, publisherID: \n"
ENTRY = "09:05:07.043 [DEBUG] VideoComponent: startup\n"


class LogCheckTest(unittest.TestCase):
    def check(self, text, name="TolmakAppLog.20261224.log"):
        with tempfile.TemporaryDirectory() as d:
            p = Path(d) / name
            p.write_bytes(text if isinstance(text, bytes) else text.encode())
            return logcheck.check(p)

    def test_whole_and_broken_files(self):
        stack = "09:05:08.000 [ERROR] VideoComponent: Error boom\n    at one\n    at two\n"
        cases = [
            ("a run's file", HEADER + ENTRY + stack, True, dict(entries=2, continuations=2, headers=1)),
            ("two runs of one day", HEADER + ENTRY + HEADER + ENTRY, True, dict(entries=2, headers=2)),
            ("cut in the middle of a line", HEADER + ENTRY + ENTRY[:20], False, dict(complete=False)),
            ("no header", ENTRY, False, dict(header_first=False)),
            ("NUL bytes", HEADER + ENTRY + "\0\0\0\n", False, dict(nul=True)),
            ("not UTF-8", (HEADER + ENTRY).encode() + b"\xff\xfe\n", False, dict(utf8=False)),
        ]
        for what, text, whole, fields in cases:
            with self.subTest(what):
                f = self.check(text)
                self.assertEqual(f.whole, whole, f.text())
                for k, v in fields.items():
                    self.assertEqual(getattr(f, k), v, k)
        self.assertTrue(self.check(HEADER + ENTRY).dated_name)
        self.assertFalse(self.check(HEADER + ENTRY, name="other.log").dated_name)


class KeeperTest(unittest.TestCase):
    def test_a_kept_file_holds_what_was_written_after_its_folder_went(self):
        with tempfile.TemporaryDirectory() as d:
            keeper = subjects.Keeper(Path(d) / "tmp", Path(d) / "kept", ["*/logs/*.log"])
            logs = keeper.source / "check-x1" / "logs"
            logs.mkdir(parents=True)
            (keeper.source / "check-x1" / "store.ini").write_text("not kept")
            with open(logs / "a.log", "w") as f:
                f.write("first\n")
                f.flush()
                self.assertEqual([p.name for p in keeper.take()], ["check-x1_logs_a.log"])
                import shutil
                shutil.rmtree(keeper.source / "check-x1")
                f.write("last\n")
            self.assertEqual((keeper.target / "check-x1_logs_a.log").read_text(), "first\nlast\n")
            again = subjects.Keeper(Path(d) / "tmp", Path(d) / "kept", ["*"])
            self.assertEqual(again.take(), [], "a new run starts without the files of the one before")

    def test_a_folder_that_goes_while_it_is_read_is_passed_over(self):
        # The subject removes its temporary folders as it ends, maybe while
        # glob walks them; what was kept stays, and the look ends normally.
        from unittest import mock
        with tempfile.TemporaryDirectory() as d:
            keeper = subjects.Keeper(Path(d) / "tmp", Path(d) / "kept", ["*/logs/*.log"])
            logs = keeper.source / "check-x1" / "logs"
            logs.mkdir(parents=True)
            (logs / "a.log").write_text("kept\n")
            self.assertEqual([p.name for p in keeper.take()], ["check-x1_logs_a.log"])
            with mock.patch.object(Path, "glob", side_effect=FileNotFoundError("logs")):
                self.assertEqual([p.name for p in keeper.take()], ["check-x1_logs_a.log"])


class EventOrderTest(unittest.TestCase):
    def test_events_of_one_time_keep_their_order(self):
        class R:
            def __init__(self, name, events):
                self.spec = subjects.SubjectSpec(name=name, side="visitor")
                self.events = events
        running = [R("b", [(1.0, {"event": "x"}), (1.0, {"event": "y"})]), R("a", [(1.0, {"event": "z"}),
                                                                                   (0.5, {"event": "w"})])]
        self.assertEqual([(t, n, o["event"]) for t, n, o in cli.subject_events(running)],
                         [(0.5, "a", "w"), (1.0, "a", "z"), (1.0, "b", "x"), (1.0, "b", "y")])


class SubjectOptionsTest(unittest.TestCase):
    def test_env_dirs_keep_and_the_masked_password(self):
        with tempfile.TemporaryDirectory() as d:
            log_path = Path(d) / "lab.log"
            log = netlab.Log(log_path)
            spec = subjects.parse({"subjects": [{
                "name": "v", "side": "visitor", "env": {"KIVORA_X": "{run_dir}/x"}, "keep": ["*.txt"],
                "command": [sys.executable, "-c",
                            "import os, pathlib; pathlib.Path(os.environ['TMPDIR'], 'a.txt').write_text("
                            "os.environ['KIVORA_X'])", "kivora://h/s?visitorLogin=a&visitorPassword=secret"]}]}).subjects[0]
            env = dict(zip(spec.env, subjects.expand(list(spec.env.values()), {"run_dir": d})))
            r = subjects.Running(spec, spec.command, d, log, env)
            r.process.wait(30)
            r.close()
            log.close()
            self.assertEqual((Path(d) / "v.kept" / "a.txt").read_text(), f"{d}/x")
            self.assertNotIn("secret", log_path.read_text())
            self.assertIn("visitorPassword=****", log_path.read_text())
        cases = [({"waitPort": "1935"}, "waitPort is a TCP port"), ({"env": {"A": 1}}, "env maps names"),
                 ({"keep": ["/etc/*"]}, "globs inside"), ({"logFiles": ["../x"]}, "globs inside"),
                 ({"dirs": "x"}, "dirs is a list")]
        for extra, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(subjects.SubjectError) as e:
                    subjects.parse({"subjects": [dict(name="a", side="visitor", command=["x"], **extra)]})
                self.assertIn(text, str(e.exception))


if __name__ == "__main__":
    unittest.main()
