# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import json
import unittest
from pathlib import Path

from linklab import profile, subjects

LAB = Path(__file__).resolve().parent.parent


class ProfileTest(unittest.TestCase):
    def test_steps_inherit_what_they_leave_out_and_directed_keys_win(self):
        p = profile.parse({"settleSeconds": 10, "steps": [
            {"seconds": 30, "rateKbit": 2500, "delayMs": 20, "upLossPercent": 2},
            {"seconds": 5, "blackout": True},
            {"seconds": 40, "downRateKbit": 800, "jitterMs": 5},
        ]})
        first, dark, last = p.steps
        self.assertEqual((first.up.rate_kbit, first.down.rate_kbit), (2500, 2500))
        self.assertEqual((first.up.loss_percent, first.down.loss_percent), (2, 0))
        self.assertTrue(dark.blackout)
        self.assertEqual(dark.up, first.up, "a blackout keeps the link's other settings")
        self.assertFalse(last.blackout, "a blackout holds for its own step only")
        self.assertEqual((last.up.rate_kbit, last.down.rate_kbit), (2500, 800))
        self.assertEqual((last.up.delay_ms, last.up.jitter_ms, last.up.loss_percent), (20, 5, 2))
        self.assertEqual([(s.start, s.end) for s in p.steps], [(0, 30), (30, 35), (35, 75)])
        self.assertEqual(p.seconds, 75)
        # Long steps are measured after settling; one no longer than the settling time whole.
        self.assertEqual([(a, b) for _, a, b in p.windows()], [(10, 30), (30, 35), (45, 75)])
        self.assertEqual(p.step_at(34.9).label, "step 2")
        self.assertEqual(p.step_at(1000).label, "step 3")
        self.assertTrue(p.needs_wire)
        self.assertFalse(profile.parse({"steps": [{"seconds": 1, "rateKbit": 100, "lossPercent": 5}]}).needs_wire)

    def test_refuses_what_cannot_be_run_and_says_where(self):
        cases = [
            ([], "a profile is a JSON object"),
            ({"steps": []}, "non-empty list"),
            ({"steps": [{"rateKbit": 1}]}, "step 1: seconds is missing"),
            ({"steps": [{"seconds": 0}]}, "step 1: seconds must be above 0"),
            ({"steps": [{"seconds": 1}, {"seconds": 1, "rate": 5}]}, "step 2: unknown keys ['rate']"),
            ({"steps": [{"seconds": 1, "rateKbit": -1}]}, "rateKbit = -1 is outside"),
            ({"steps": [{"seconds": 1, "lossPercent": 101}]}, "lossPercent = 101 is outside"),
            ({"steps": [{"seconds": 1, "delayMs": True}]}, "delayMs must be a number"),
            ({"steps": [{"seconds": 1, "delayMs": "20"}]}, "delayMs must be a number"),
            ({"steps": [{"seconds": 1, "delayMs": 10, "upJitterMs": 20}]}, "up jitter 20.0 ms is larger"),
            ({"steps": [{"seconds": 1, "blackout": 1}]}, "blackout must be true or false"),
            ({"steps": [{"seconds": 1}], "settle": 3}, "unknown keys ['settle']"),
        ]
        for document, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(profile.ProfileError) as e:
                    profile.parse(document, source="p.json")
                self.assertIn(text, str(e.exception))

    def test_scaling_keeps_the_shape(self):
        p = profile.load(LAB / "profiles" / "steps.json").scaled(0.25)
        self.assertEqual([(s.start, s.seconds) for s in p.steps], [(0, 30), (30, 30), (60, 30), (90, 30)])
        self.assertEqual(p.settle_seconds, 3.75)


class ShippedFilesTest(unittest.TestCase):
    def test_every_profile_and_subject_set_loads(self):
        for path in sorted((LAB / "profiles").glob("*.json")):
            with self.subTest(path=path.name):
                self.assertGreater(profile.load(path).seconds, 0)
        for path in sorted((LAB / "subjects").glob("*.json")):
            with self.subTest(path=path.name):
                s = subjects.load(path)
                self.assertTrue(s.paths)
                values = {k: "x" for k in subjects.PLACEHOLDERS}
                values["lab_files"] = str(LAB / "subjects" / "files")
                for spec in s.subjects:
                    for part in subjects.expand(spec.command + list(spec.env.values()) + spec.dirs, values):
                        if part.startswith(values["lab_files"]):
                            self.assertTrue(Path(part).exists(), f"{spec.name} names {part}, which is not there")

    def test_each_short_form_has_the_links_of_its_full_form(self):
        for short in sorted((LAB / "profiles").glob("*-short.json")):
            with self.subTest(path=short.name):
                full = profile.load(short.with_name(short.name.replace("-short", "")))
                brief = profile.load(short)
                self.assertEqual([(s.up, s.down, s.blackout) for s in brief.steps],
                                 [(s.up, s.down, s.blackout) for s in full.steps])
                self.assertLess(brief.seconds, full.seconds)


class SubjectSetTest(unittest.TestCase):
    def test_refuses_sets_the_lab_could_not_run(self):
        good = {"name": "a", "side": "visitor", "command": ["x"]}
        cases = [
            ({"subjects": [{"name": "a", "side": "moon", "command": ["x"]}]}, "needs a name and a side"),
            ({"subjects": [good, good]}, "the name a is taken"),
            ({"subjects": [{"name": "a", "side": "visitor"}]}, "command must be a non-empty list"),
            ({"subjects": [{"name": "a", "side": "visitor", "builtin": "apache"}]}, "the only builtin"),
            ({"subjects": [good], "paths": [{"direction": "up", "publisher": "a", "viewer": "b"}]}, "a path has"),
        ]
        for document, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(subjects.SubjectError) as e:
                    subjects.parse(document)
                self.assertIn(text, str(e.exception))
        with self.assertRaises(subjects.SubjectError):
            subjects.expand(["{kivora_chek}"], {"kivora_check": "k"})


if __name__ == "__main__":
    unittest.main()
