# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import os
import sys
import tempfile
import time
import unittest

from linklab import figures, netlab, profile, series, subjects


def lines(times, **columns):
    """Stats lines at the given times; each column a function of the time."""
    return [(t, {k: f(t) for k, f in columns.items()}) for t in times]


def every(start, end, step=0.5):
    n = int(round((end - start) / step))
    return [start + i * step for i in range(n)]


# 40 s at 2000 kbit/s, then 40 s at 500; 10 s of settling.
PROFILE = profile.parse({"settleSeconds": 10, "steps": [
    {"label": "fast", "seconds": 40, "rateKbit": 2000},
    {"label": "slow", "seconds": 40, "rateKbit": 500},
]})


class PhaseFiguresTest(unittest.TestCase):
    def setUp(self):
        t = every(0, 80)
        # The camera's limit is 1000 kbit/s (125000 B/s) until 47 s, then 400 kbit/s.
        self.publisher = lines(t, cameraBandwidth=lambda t: 125000 if t < 47 else 50000,
                               publishVideoBytesPerSecond=lambda t: 100000 if t < 40 else 50000,
                               sendQueueDrops=lambda t: 0 if t < 50 else 2 * (t - 50))
        # Latency 50 ms in the fast step (1000 ms while it settles), 300 ms in the slow one;
        # a stall of 3 s from 60 s on; lost pictures counted from 40 s.
        self.viewer = lines(t, latencyMs=lambda t: [1000, 1000] if t < 10 else [50, 50] if t < 40 else [300],
                            stallMs=lambda t: 0 if t < 60 else min(3000, (t - 60) * 1000),
                            framesLost=lambda t: 0 if t < 40 else (t - 40) * 6,
                            playVideoBytesPerSecond=lambda t: 90000)

    def test_each_step_after_its_settling(self):
        fast, slow = figures.phase_figures(PROFILE, "up", self.publisher, self.viewer)
        self.assertEqual((fast.window_start, fast.window_end), (10, 40))
        self.assertEqual((fast.latency_p50_ms, fast.latency_p95_ms), (50, 50), "settling samples are left out")
        self.assertEqual(fast.latency_samples, 120)
        self.assertEqual(slow.latency_p50_ms, 300)
        self.assertEqual(fast.stall_seconds, 0)
        self.assertEqual(slow.stall_seconds, 3)
        self.assertAlmostEqual(fast.utilisation, 0.4)  # 800 of 2000 kbit/s
        self.assertAlmostEqual(slow.utilisation, 0.8)
        self.assertEqual(fast.utilisation_of, "published")
        self.assertEqual(fast.drops_per_minute, 0)
        self.assertAlmostEqual(slow.drops_per_minute, 2 * 29.5 / 0.5, places=5)  # from 50 s to the last line
        self.assertAlmostEqual(slow.lost_per_minute, (79.5 - 50) * 6 / 0.5, places=5)
        self.assertEqual((fast.lines_seen, fast.lines_expected), (60, 60))
        self.assertEqual(fast.encoder_above, "no drop")
        self.assertEqual((slow.encoder_above, slow.encoder_above_seconds), ("seconds", 7))

    def test_time_the_encoder_stays_above_the_link_after_a_drop(self):
        cases = [
            ("under at 7 s", lambda t: 125000 if t < 47 else 50000, "seconds", 7),
            ("already under", lambda t: 50000, "seconds", 0),
            ("at the link's rate counts as under", lambda t: 125000 if t < 45 else 62500, "seconds", 5),
            ("never", lambda t: 125000, "never", None),
            ("no limit is never under", lambda t: 0, "never", None),
        ]
        for what, bandwidth, kind, seconds in cases:
            with self.subTest(what):
                publisher = lines(every(0, 80), cameraBandwidth=bandwidth)
                slow = figures.phase_figures(PROFILE, "up", publisher, self.viewer)[1]
                self.assertEqual((slow.encoder_above, slow.encoder_above_seconds), (kind, seconds))
        slow = figures.phase_figures(PROFILE, "up", lines(every(0, 80), publishVideoBytesPerSecond=lambda t: 1),
                                     self.viewer)[1]
        self.assertEqual(slow.encoder_above, "unknown", "a publisher that does not report its camera")

    def test_falls_back_to_the_received_rate_and_leaves_unknown_figures_empty(self):
        fast = figures.phase_figures(PROFILE, "up", [], self.viewer)[0]
        self.assertEqual(fast.utilisation_of, "received")
        self.assertAlmostEqual(fast.utilisation, 0.36)
        self.assertIsNone(fast.drops_per_minute)
        quiet = figures.phase_figures(PROFILE, "up", [], [])[0]
        self.assertIsNone(quiet.latency_p50_ms)
        self.assertIsNone(quiet.stall_seconds)
        self.assertIsNone(quiet.utilisation)
        self.assertIn("fast", figures.table([fast, quiet]))

    def test_recovery_is_the_first_new_picture_after_a_blackout(self):
        p = profile.parse({"settleSeconds": 5, "steps": [
            {"label": "before", "seconds": 20, "rateKbit": 1500},
            {"label": "dark", "seconds": 8, "blackout": True},
            {"label": "after", "seconds": 20}]})
        shown = lambda t: t * 30 if t < 20 else 600 if t < 31.5 else 600 + (t - 31.5) * 30
        viewer = lines(every(0, 48), framesShown=shown)
        before, dark, after = figures.phase_figures(p, "up", [], viewer)
        self.assertIsNone(before.recovery_seconds)
        self.assertEqual(dark.recovery_seconds, 4)
        self.assertIsNone(dark.utilisation, "no utilisation while nothing can pass")


class QuantileTest(unittest.TestCase):
    def test_nearest_rank(self):
        self.assertIsNone(figures.quantile([], 0.5))
        self.assertEqual(figures.quantile([5], 0.95), 5)
        self.assertEqual(figures.quantile([4, 1, 3, 2], 0.5), 2)
        self.assertEqual(figures.quantile(list(range(1, 101)), 0.95), 95)


class SeriesTest(unittest.TestCase):
    def test_rows_hold_each_subjects_last_line_and_the_latencies_of_the_interval(self):
        p = profile.parse({"steps": [{"seconds": 2, "rateKbit": 100}, {"seconds": 1, "blackout": True}]})
        viewer = [(0.2, {"framesShown": 3, "latencyMs": [10, 30], "stalled": False}),
                  (0.4, {"framesShown": 6, "latencyMs": [20]}),
                  (1.6, {"framesShown": 9, "latencyMs": [90], "stalled": True})]
        table, columns = series.rows(p, {"viewer": viewer}, 0.5)
        self.assertEqual([r["t"] for r in table], [0, 0.5, 1, 1.5, 2, 2.5, 3])
        self.assertIn("viewer.latencyP50Ms", columns)
        by_t = {r["t"]: r for r in table}
        self.assertEqual(by_t[0]["viewer.framesShown"], "")
        self.assertEqual(by_t[0.5]["viewer.framesShown"], 6)
        self.assertEqual((by_t[0.5]["viewer.latencyP50Ms"], by_t[0.5]["viewer.latencyMaxMs"]), (20, 30))
        self.assertEqual(by_t[1.5]["viewer.latencyCount"], 0)
        self.assertEqual(by_t[1.5]["viewer.framesShown"], 6)
        self.assertEqual(by_t[2]["viewer.framesShown"], 9)
        self.assertEqual((by_t[2]["viewer.stalled"], by_t[1]["viewer.stalled"]), (1, 0))
        self.assertEqual(by_t[2.5]["blackout"], 1)
        self.assertEqual(by_t[2.5]["viewer.lineAgeS"], 0.9)
        self.assertNotIn("viewer.adapterDecisions", columns)

    def test_the_adapters_decisions_of_each_interval_as_text(self):
        p = profile.parse({"steps": [{"seconds": 1}]})
        visitor = [(0.3, {"adapterDecisions": [{"action": "downscale", "bitrate": 40000, "loss": 0.125},
                                               {"action": "upscale", "bitrate": 42000, "accepted": False}]}),
                   (0.8, {"adapterDecisions": []})]
        table, columns = series.rows(p, {"visitor": visitor}, 0.5)
        self.assertIn("visitor.adapterDecisions", columns)
        self.assertEqual([r["visitor.adapterDecisions"] for r in table],
                         ["", "downscale 40000 B/s loss 0.125; upscale 42000 B/s refused", ""])


class SubjectLinesTest(unittest.TestCase):
    def test_lines_in_pieces_and_other_output_are_taken_apart(self):
        script = (
            "import sys, time\n"
            "w = sys.stdout.write\n"
            "w('starting\\n{\"type\":\"stats\",\"wallMs\":1000005'); sys.stdout.flush(); time.sleep(0.2)\n"
            "w('000,\"framesShown\":3}\\n{\"type\":\"event\",\"wallMs\":1000006000,\"event\":\"status\"}\\n')\n"
            "w('{\"type\":\"stats\",\"wallMs\":1000007000,\"framesShown\":\\n{not json}\\n[1,2]\\n{\"type\":\"other\"}\\n')\n"
            "w('{\"type\":\"stats\",\"wallMs\":1000008000,\"framesShown\":5}')\n")
        with tempfile.TemporaryDirectory() as d:
            spec = subjects.SubjectSpec(name="fake", side="visitor")
            r = subjects.Running(spec, [sys.executable, "-c", script], d, netlab.Log())
            deadline = time.monotonic() + 30
            while r.read(lambda ms: (ms - 1_000_000_000) / 1000) and time.monotonic() < deadline:
                time.sleep(0.05)
            r.stop()
            r.close()
            self.assertEqual(r.stats, [(5.0, {"type": "stats", "wallMs": 1000005000, "framesShown": 3}),
                                       (8.0, {"type": "stats", "wallMs": 1000008000, "framesShown": 5})])
            self.assertEqual([t for t, _ in r.events], [6.0])
            with open(os.path.join(d, "fake.out"), "rb") as f:
                self.assertIn(b"starting", f.read())


if __name__ == "__main__":
    unittest.main()
