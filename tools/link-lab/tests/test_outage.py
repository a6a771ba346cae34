# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import unittest

from linklab import figures, netlab, profile, timeline

# 20 s of visit, 8 s of blackout, 30 s after.
PROFILE = profile.parse({"settleSeconds": 5, "steps": [
    {"label": "before", "seconds": 20, "rateKbit": 1500},
    {"label": "dark", "seconds": 8, "blackout": True},
    {"label": "after", "seconds": 30}]})
DARK = PROFILE.steps[1]


def every(start, end, step=0.5):
    return [start + i * step for i in range(int(round((end - start) / step)))]


def viewer(back_at, single_at=None):
    """A viewer's lines: pictures every line but in the dark and until back_at;
    one lone picture at single_at; stalled from a second into the dark."""
    out, shown = [], 0
    for t in every(0, 58):
        fresh = t < 20 or t >= back_at or t == single_at
        shown = shown + 15 if fresh else shown
        out.append((t, {"framesShown": shown, "latencyMs": [40] if fresh else [],
                        "stalled": 21 <= t < back_at + 0.5 and t != single_at}))
    return out


def quality(t, source, change, level):
    name = f"{source}VideoQualityEvent"
    return (t, {"event": "visitEvent", "name": name,
                "text": f'[VideoQualityEvent type="{name}" changeType="{change}" qualityLevel={level}]'})


class TimelineTest(unittest.TestCase):
    def setUp(self):
        # The no-video judgement at 24 s, the ping's time-out a second later,
        # the reconnection's SYN at 27 s in the dark, its retries 1 and 3 s
        # later; the second retry, 2 s after the link's return, is answered.
        self.events = [
            quality(24, "publish", "DEGRADATION", 1),
            quality(24, "remote", "DEGRADATION", 2),
            (25, {"event": "connectionLost"}),
            (30.2, {"event": "status", "source": "connection", "code": "NetConnection.Connect.Success"}),
            quality(46.2, "remote", "IMPROVEMENT", 4),
        ]
        base = 1_000_000.0
        text = "\n".join([
            f"{base + 27:.6f} IP 10.203.0.1.40000 > 10.203.0.2.1935: Flags [S], seq 1, win 64240, length 0",
            f"{base + 28:.6f} IP 10.203.0.1.40000 > 10.203.0.2.1935: Flags [S], seq 1, win 64240, length 0",
            f"{base + 30:.6f} IP 10.203.0.1.40000 > 10.203.0.2.1935: Flags [S], seq 1, win 64240, length 0",
            f"{base + 30.04:.6f} IP 10.203.0.2.1935 > 10.203.0.1.40000: Flags [S.], seq 9, ack 2, length 0",
            f"{base + 30.05:.6f} IP 10.203.0.1.40000 > 10.203.0.2.1935: Flags [.], ack 1, length 0",
            "tcpdump: listening on link0",
        ])
        self.syns = timeline.parse_syns(text, lambda ms: ms / 1000 - base)

    def build(self, up, down):
        facility_events = [(30.1, {"event": "visitor", "what": "connected"})]
        return timeline.build(DARK, down, self.events, up, facility_events, self.syns, horizon=30)

    def test_the_steps_from_the_stall_to_both_streams_flowing(self):
        t = self.build(up=viewer(back_at=31), down=viewer(back_at=30.5))
        self.assertEqual(len(self.syns), 4, "SYNs and the SYN-ACK; the handshake's ACK is no SYN")
        self.assertEqual((t.rel(t.stall_up), t.rel(t.no_video)), (1, 4))
        self.assertEqual([t.rel(x) for x in t.connection_lost], [5])
        self.assertEqual(len(t.attempts), 1)
        self.assertEqual([t.rel(x) for x in t.attempts[0].syns], [7, 8, 10])
        self.assertAlmostEqual(t.rel(t.attempts[0].synack), 10.04, places=3)
        self.assertAlmostEqual(t.through, 2, places=3, msg="the SYN that got through left 2 s after the link came back")
        self.assertEqual((t.recovery_up, t.recovery_down, t.recovery), (3, 2.5, 3))
        self.assertEqual([round(t.rel(x), 3) for x in t.facility_connects], [10.1])
        self.assertEqual([(t.rel(a), round(t.rel(b), 3)) for a, b in t.bulletin], [(4, 26.2)])
        self.assertEqual([t.rel(b) for b in t.blinks], [4])
        text = timeline.text(t)
        self.assertIn("SYNs at 7.0, 8.0, 10.0 s", text)
        self.assertIn("both 3.0 s", text)

    def test_a_lone_picture_is_not_a_recovery_and_a_stream_that_never_returns_is_none(self):
        t = self.build(up=viewer(back_at=40, single_at=29), down=viewer(back_at=1000))
        self.assertEqual(t.recovery_up, 12)
        self.assertIsNone(t.recovery_down)
        self.assertIsNone(t.recovery)
        self.assertIn("down never", timeline.text(t))

    def test_across_runs(self):
        runs = [(f"run-{i}", self.build(up=viewer(back_at=28 + i), down=viewer(back_at=28 + i))) for i in (2, 3, 6)]
        runs.append(("run-9", self.build(up=viewer(back_at=1000), down=viewer(back_at=30))))
        a = timeline.across(runs, goal_seconds=4)
        self.assertEqual((a["runs"], a["recovered"], a["withinGoal"]), (4, 3, 2))
        self.assertEqual((a["recoveryMin"], a["recoveryMedian"], a["recoveryMax"]), (2, 3, 6))
        self.assertEqual(a["attemptsStartedInside"], 4)
        self.assertEqual(a["connectionLostMedian"], 5)
        self.assertEqual(a["retryWaitMedian"], 2)
        text, _ = timeline.across_text(runs)
        self.assertIn("recovered (both streams): 3 of 4", text)


class ScreenTest(unittest.TestCase):
    def test_the_bulletin_and_the_icon_follow_the_controllers_rules(self):
        cases = [
            ("no video out shows it; the played stream's improvement hides it",
             [quality(1, "publish", "DEGRADATION", 1), quality(9, "remote", "IMPROVEMENT", 4)], [(1, 9)], []),
            ("the played stream's nonexistence shows it too; a second report changes nothing",
             [quality(1, "remote", "DEGRADATION", 1), quality(2, "publish", "DEGRADATION", 1)], [(1, None)], []),
            ("low quality blinks the icon only",
             [quality(1, "remote", "DEGRADATION", 2), quality(6, "remote", "IMPROVEMENT", 4)], [], [1]),
            ("an improvement of the published stream does not hide it",
             [quality(1, "publish", "DEGRADATION", 1), quality(2, "publish", "IMPROVEMENT", 4)], [(1, None)], []),
        ]
        for what, events, spans, blinks in cases:
            with self.subTest(what):
                self.assertEqual(timeline.screen(events), (spans, blinks))


class StepActionsTest(unittest.TestCase):
    def test_signals_and_dropped_ports_hold_for_their_step(self):
        p = profile.parse({"steps": [
            {"seconds": 10, "rateKbit": 1000, "dropPorts": [8080]},
            {"seconds": 8, "signals": {"facility": "STOP"}},
            {"seconds": 10, "signals": {"facility": "CONT"}}]})
        first, frozen, thawed = p.steps
        self.assertEqual((first.drop_ports, frozen.drop_ports), ((8080,), ()))
        self.assertEqual([s.outage for s in p.steps], [False, True, False])
        self.assertEqual(thawed.signals, (("facility", "CONT"),))
        self.assertEqual(frozen.up.rate_kbit, 1000)
        cases = [
            ({"signals": {"facility": "HUP"}}, "not one of STOP, CONT, TERM, KILL"),
            ({"signals": ["facility"]}, "signals maps subject names"),
            ({"dropPorts": [0]}, "not a TCP port"),
            ({"dropPorts": 8080}, "dropPorts is a list"),
        ]
        for extra, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(profile.ProfileError) as e:
                    profile.parse({"steps": [dict(seconds=1, **extra)]})
                self.assertIn(text, str(e.exception))

    def test_the_drop_rules_of_a_step(self):
        rules = netlab.Link._nft_rules(2, False, (8080, 8081), "dport")
        self.assertIn("add rule netdev linklab ingress tcp dport { 8080, 8081 } counter drop", rules)
        self.assertIn("numgen random mod 10000 < 200 counter drop", rules)
        self.assertIn("tcp sport { 8080 } counter drop", netlab.Link._nft_rules(0, False, (8080,), "sport"))
        dark = netlab.Link._nft_rules(2, True, (8080,), "dport")
        self.assertIn("ingress counter drop", dark)
        self.assertNotIn("numgen", dark, "a blackout drops everything; nothing else needs a rule")
        self.assertNotIn("add rule", netlab.Link._nft_rules(0, False), "a clear link has no rules")

    def test_a_looped_profile_repeats_whole_steps_to_the_length(self):
        p = profile.parse({"steps": [{"label": "a", "seconds": 30, "rateKbit": 100},
                                     {"label": "b", "seconds": 20, "rateKbit": 50}]}).looped(120)
        self.assertEqual([s.label for s in p.steps], ["a #1", "b #1", "a #2", "b #2", "a #3", "b #3"])
        self.assertEqual([s.start for s in p.steps], [0, 30, 50, 80, 100, 130])
        self.assertEqual(p.seconds, 150)
        self.assertEqual(p.steps[3].up.rate_kbit, 50)


class AdaptationFiguresTest(unittest.TestCase):
    def test_the_camera_against_the_link_and_the_rules_reach(self):
        p = profile.parse({"settleSeconds": 15, "steps": [{"label": "slow", "seconds": 120, "rateKbit": 500}]})
        decisions = {40: [{"action": "downscale", "bitrate": 50000}], 70: [{"action": "upscale", "bitrate": 52500}],
                     100: [{"action": "upscale", "bitrate": 55125}], 110: [{"action": "bandwidthTest"}]}
        publisher = [(t, {"cameraBandwidth": 60000 if t < 40 else 50000 if t < 70 else 52500,
                          "adapterDecisions": decisions.get(t, []), "testerUpKbps": 400})
                     for t in every(0, 120)]
        f = figures.phase_figures(p, "up", publisher, [])[0]
        self.assertEqual((f.camera_start_kbit, f.camera_end_kbit), (480, 420))
        self.assertEqual(f.decisions, {"downscale": 1, "upscale": 2, "bandwidthTest": 1})
        # 105 s of window: ticks at 30, 60 and 90 s give two raisings and a test.
        self.assertEqual(figures.raisings_within(105), 2)
        self.assertEqual(figures.raisings_within(180), 4)
        self.assertAlmostEqual(f.rule_reach_kbit, 480 * 1.05 ** 2)
        self.assertAlmostEqual(f.tester_kbit, 409.6)
        self.assertIn("1/2/1", figures.adaptation_table([f]))
        other = [(t, {"cameraBandwidth": 40000}) for t in every(0, 120)]
        self.assertIsNone(figures.phase_figures(p, "down", other, [])[0].rule_reach_kbit,
                          "a camera the adapter does not steer has no rule to reach")


if __name__ == "__main__":
    unittest.main()
