# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import json
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from linklab import cli, figures, profile, visible

from .test_figures import every, lines

# 40 s at 2000 kbit/s, then 40 s at 500; 10 s of settling.
PROFILE = profile.parse({"settleSeconds": 10, "steps": [
    {"label": "fast", "seconds": 40, "rateKbit": 2000},
    {"label": "slow", "seconds": 40, "rateKbit": 500},
]})


def viewer_with_freeze(frozen_from, frozen_to, end=80):
    """Pictures in every line (50 ms late, 900 ms late for the 3 s after a freeze) but none from
    frozen_from to frozen_to; sound 120 ms late with a timing signal every other line."""
    out = []
    for t in every(0, end):
        o = {"framesShown": int(t * 30) if t < frozen_from else int((frozen_from - 0.5) * 30) if t < frozen_to
             else int(t * 30) - 100, "audioLatencyMs": [120] if int(t * 2) % 2 == 0 else []}
        if not frozen_from <= t < frozen_to:
            o["latencyMs"] = [900, 900] if frozen_to <= t < frozen_to + 3 else [50, 50]
        o["silenceInsertedMs"] = 0 if t < frozen_from else 400
        out.append((t, o))
    return out


class WholeStepTest(unittest.TestCase):
    def test_the_freeze_after_a_drop_counts_although_it_is_in_the_settling_time(self):
        # The link drops at 40 s and the picture freezes from 41 s to 46.5 s:
        # inside the slow step's first 10 s, which the settled window leaves out.
        viewer = viewer_with_freeze(41, 46.5)
        fast, slow = visible.step_figures(PROFILE, "up", [], viewer)
        self.assertEqual(fast.longest_freeze_s, 0)
        self.assertAlmostEqual(slow.longest_freeze_s, 46.5 - 40.5)  # from the last line with pictures
        self.assertEqual(slow.above_late_s, 3.0)
        self.assertEqual(slow.video_p99_ms, 900, "the late pictures after the freeze are in the whole step")
        self.assertEqual(slow.settled_video_p95_ms, 50, "and not in its settled window")
        self.assertEqual(slow.silence_ms, 400)
        self.assertAlmostEqual(slow.silence_ms_per_minute, 600)
        self.assertEqual(fast.silence_ms, 0)

    def test_a_freeze_across_a_step_edge_counts_in_each_step_for_its_part(self):
        fast, slow = visible.step_figures(PROFILE, "up", [], viewer_with_freeze(37, 43))
        self.assertAlmostEqual(fast.longest_freeze_s, 40 - 36.5)
        self.assertAlmostEqual(slow.longest_freeze_s, 43 - 40)
        _, slow = visible.step_figures(PROFILE, "up", [], viewer_with_freeze(70, 90))
        self.assertAlmostEqual(slow.longest_freeze_s, 79.5 - 69.5, msg="one still under way at the end runs to it")

    def test_a_line_without_pictures_is_a_freeze_and_a_missing_line_is_none(self):
        viewer = [(t, {"latencyMs": [40]} if t != 20 else {"latencyMs": []}) for t in every(0, 80) if t != 30]
        fast, _ = visible.step_figures(PROFILE, "up", [], viewer)
        self.assertEqual(fast.longest_freeze_s, 1.0)
        self.assertEqual(visible.freezes(viewer), [(19.5, 20.5)])

    def test_sound_figures_and_lip_sync(self):
        viewer = [(t, {"latencyMs": [200], "audioLatencyMs": [150 if t < 40 else 400 + t]}) for t in every(0, 80)]
        fast, slow = visible.step_figures(PROFILE, "down", [], viewer)
        self.assertEqual((fast.sound_p50_ms, fast.sound_p95_ms), (150, 150))
        self.assertEqual(fast.sound_samples, 80)
        self.assertEqual((fast.lip_sync_p5_ms, fast.lip_sync_p95_ms), (50, 50), "sound 50 ms ahead")
        self.assertEqual(fast.lip_sync_outside_s, 40.0)
        self.assertLess(slow.lip_sync_p95_ms, -200, "sound far behind")
        self.assertEqual(slow.sound_p99_ms, 400 + 79.5)

    def test_rates_over_the_whole_step_and_the_bulk_transfers_goodput(self):
        publisher = lines(every(0, 80), publishVideoBytesPerSecond=lambda t: 100000 if t < 45 else 25000)
        _, slow = visible.step_figures(PROFILE, "up", publisher, [])
        self.assertAlmostEqual(slow.video_kbit, (5 * 800 + 35 * 200) / 40)
        self.assertAlmostEqual(slow.utilisation, slow.video_kbit / 500)
        self.assertIsNone(slow.longest_freeze_s, "a viewer without pictures has no freeze figure")
        sink = lines(every(0, 80), goodputBytesPerSecond=lambda t: 237500 if t < 40 else 58750)
        fast, slow_bulk = visible.step_figures(PROFILE, "up", [], sink)
        self.assertAlmostEqual(fast.goodput_kbit, 1900)
        self.assertIn("1900", visible.table([fast, slow_bulk]))
        text = visible.against_bulk({"up": [slow.as_dict()]}, {"up": [slow_bulk.as_dict()]})
        self.assertIn(f"{slow.video_kbit / 470:.2f}", text)

    def test_the_table_shows_whole_steps_beside_the_settled_window(self):
        rows = visible.table(visible.step_figures(PROFILE, "up", [], viewer_with_freeze(41, 46.5))).splitlines()
        self.assertIn("settled p95", rows[0])
        self.assertIn("6.0", rows[2])


class RecordedDipTest(unittest.TestCase):
    """The visitor's statistics lines from 50 to 95 s of a phone-cell run: the
    link narrowed to 270 kbit/s at 60 s and the other party's picture froze."""

    PROFILE = profile.parse({"settleSeconds": 15, "steps": [
        {"label": "800k", "seconds": 60, "rateKbit": 800},
        {"label": "dip 270k", "seconds": 30, "rateKbit": 270},
        {"label": "800k again", "seconds": 60, "rateKbit": 800}]})

    def setUp(self):
        with open(Path(__file__).parent / "data" / "phone-cell-dip-visitor.jsonl", encoding="utf-8") as f:
            head, *rest = [json.loads(line) for line in f]
        start = head["timelineStartWallMs"]
        self.viewer = [((o["wallMs"] - start) / 1000, o) for o in rest]

    def test_the_freeze_and_the_silence_of_the_dip(self):
        before, dip, after = visible.step_figures(self.PROFILE, "down", [], self.viewer)
        # No picture from the line at 61.3 s to the one at 71.8 s.
        self.assertAlmostEqual(dip.longest_freeze_s, 10.5, places=1)
        self.assertEqual(visible.freezes(self.viewer)[0][1] - visible.freezes(self.viewer)[0][0],
                         dip.longest_freeze_s)
        self.assertEqual(before.longest_freeze_s, 0)
        self.assertEqual(dip.silence_ms, 2650)  # 20 ms before the dip, 2670 at its end
        self.assertEqual(before.silence_ms, 20, "the series starts at 50 s with 20 ms counted")
        self.assertGreaterEqual(dip.above_late_s, 0.5, "the pictures after the freeze came late")
        # The settled window (from 75 s) sees none of it.
        settled = [f for f in figures.phase_figures(self.PROFILE, "down", [], self.viewer)][1]
        self.assertLess(settled.latency_p95_ms, 400)
        self.assertEqual(settled.stall_seconds, 0)


class SummariseTest(unittest.TestCase):
    def test_a_finished_runs_lines_are_read_back_on_its_timeline(self):
        with tempfile.TemporaryDirectory() as d:
            out = Path(d)
            (out / "timeline-start.json").write_text(json.dumps({"wallMs": 1_000_000}))
            (out / "viewer.out").write_text("starting\n" + json.dumps(
                {"type": "stats", "wallMs": 1_002_500, "latencyMs": [30]}) + "\n" + json.dumps(
                {"type": "event", "wallMs": 1_003_000, "event": "status"}) + "\n{broken\n")
            spec = type("Spec", (), {"name": "viewer"})()
            r = cli.Replayed(spec, out, 1_000_000)
            self.assertEqual(r.stats, [(2.5, {"type": "stats", "wallMs": 1_002_500, "latencyMs": [30]})])
            self.assertEqual([t for t, _ in r.events], [3.0])



class BulkTransferTest(unittest.TestCase):
    def test_the_sink_prints_the_goodput_of_what_the_sender_writes(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        lab = [sys.executable, str(cli.LAB_DIR / "link-lab")]
        sink = subprocess.Popen(lab + ["bulk-sink", "--address", "127.0.0.1", "--port", str(port), "--seconds", "3"],
                                stdout=subprocess.PIPE, text=True)
        try:
            sender = subprocess.Popen(lab + ["bulk-send", "--to", "127.0.0.1", "--port", str(port), "--seconds", "2"])
            out, _ = sink.communicate(timeout=60)
            self.assertEqual(sender.wait(timeout=60), 0)
        finally:
            sink.kill()
        stats = [json.loads(line) for line in out.splitlines()]
        self.assertTrue(all(o["type"] == "stats" and "wallMs" in o for o in stats))
        self.assertGreater(max(o["goodputBytesPerSecond"] for o in stats), 1_000_000, "loopback carries megabytes")
        self.assertEqual(stats[-1]["bytesReceived"], max(o["bytesReceived"] for o in stats))


if __name__ == "__main__":
    unittest.main()
