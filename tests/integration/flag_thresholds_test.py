"""The summary's default flag thresholds against real photographs and
photographic cut-outs.

Every photograph of tests/fixtures/photos and every cut-out of
tests/fixtures/cutouts (a photograph whose background is transparent), and
two mistakes made from each (photo_variants.py, cutout_variants.py:
darkened to 35 %, brightened until a fifth of the visible picture is white),
are measured by vantrel-qc into an output tree, which `vantrel-report
summary` then summarises at its default thresholds. In each set those must
let at most one original in ten raise any flag but `transparent` (which
every cut-out raises), and catch every mistake: each darkened one
underexposed, each brightened one overexposed or highlights-clipped
(docs/qc-thresholds.md tells why the defaults are what they are). Three
copies of each cut-out whose colour under alpha 0 is black, white or noise
must raise the cut-out's own flags: what cannot be seen raises nothing. The
summary's quality columns must be those of each image's qc.json, its shares
100 x count / visible_pixels written with four decimals.

Usage: flag_thresholds_test.py VANTREL_QC VANTREL_REPORT SOURCE_DIR
Needs Debian's python3-numpy and python3-pil."""

import concurrent.futures
import csv
import fractions
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cutout_variants  # noqa: E402
import photo_variants  # noqa: E402

QC = REPORT = SOURCE = None
SETS = ("photographs", "cut-outs")
MISTAKES = {"darkened": {"underexposed"}, "brightened": {"overexposed", "highlights-clipped"}}
# Summary column: where qc.json keeps the value, or the count of the share.
QC_VALUES = {
    "luma_mean": ("luma", "mean"),
    "luma_p01": ("luma", "p01"),
    "luma_p99": ("luma", "p99"),
    "chroma_mean": ("chroma", "mean"),
}
QC_SHARES = {
    "below_16_pct": ("luma", "below_16"),
    "above_235_pct": ("luma", "above_235"),
    "all_255_pct": ("all_channels_255",),
    "all_0_pct": ("all_channels_0",),
}
SHARE_TEXT = re.compile(r"\A[0-9]+\.[0-9]{4}\Z")


def member(document, keys):
    for key in keys:
        document = document[key]
    return document


def share_texts(count, pixels):
    """100 x count / pixels with four decimals: one text, or at an exact tie
    the two neighbours, since either way of breaking it is four decimals."""
    scaled = fractions.Fraction(100 * count, pixels) * 10000
    half = fractions.Fraction(1, 2)
    return {f"{v // 10000}.{v % 10000:04d}" for v in (math.ceil(scaled - half), math.floor(scaled + half))}


def measure(image, directory):
    os.makedirs(directory)
    return subprocess.run([QC, "--input", image, "--output", os.path.join(directory, "result.json"),
                           "--output-dir", directory], capture_output=True, timeout=120).returncode


class DefaultThresholdsOnPhotographs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        variants = os.path.join(cls.temp.name, "variants")
        cls.tree = os.path.join(cls.temp.name, "tree")
        os.makedirs(variants)
        # Listed name -> (set, kind, the file measured, the original's listed name).
        cls.images = {}
        for name, photo in photo_variants.fixture_photos(SOURCE):
            cls.images[f"{name}.jpg"] = ("photographs", "original", photo, f"{name}.jpg")
            for kind, path in photo_variants.write_variants(photo, variants, name).items():
                cls.images[os.path.basename(path)] = ("photographs", kind, path, f"{name}.jpg")
        for name, cutout in cutout_variants.fixture_cutouts(SOURCE):
            cls.images[f"{name}.png"] = ("cut-outs", "original", cutout, f"{name}.png")
            copies = cutout_variants.write_exposures(cutout, variants, name)
            copies.update(cutout_variants.write_backgrounds(cutout, variants, name))
            for kind, path in copies.items():
                cls.images[os.path.basename(path)] = ("cut-outs", kind, path, f"{name}.png")
        names = sorted(cls.images)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            statuses = list(pool.map(lambda n: measure(cls.images[n][2], os.path.join(cls.tree, n)), names))
        cls.failed_runs = [n for n, status in zip(names, statuses) if status != 0]
        listed = b"".join(os.fsencode(n) + b"\0" for n in names)
        for list_name in ("images.list", "outputs.list"):
            with open(os.path.join(cls.tree, list_name), "wb") as f:
                f.write(listed)
        cls.summary = subprocess.run([REPORT, "summary", cls.tree], capture_output=True, timeout=120)
        cls.csv_rows = cls.json_rows = {}
        if cls.summary.returncode == 0:
            with open(os.path.join(cls.tree, "summary.csv"), newline="", encoding="utf-8") as f:
                cls.csv_rows = {row["path"]: row for row in csv.DictReader(f)}
            with open(os.path.join(cls.tree, "summary.jsonl"), encoding="utf-8") as f:
                # Number tokens as written, to see their decimals.
                cls.json_rows = {row["path"]: row for row in (json.loads(line, parse_float=str) for line in f)}

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def qc_document(self, name):
        with open(os.path.join(self.tree, name, "qc.json")) as f:
            return json.load(f)

    def flags(self, name):
        return set(filter(None, self.csv_rows[name]["flags"].split(";")))

    def of_kind(self, set_name, kind):
        return sorted(n for n, (s, k, _, _) in self.images.items() if (s, k) == (set_name, kind))

    def test_summary_of_every_image_measured(self):
        self.assertEqual(self.failed_runs, [])
        self.assertEqual(self.summary.returncode, 0, self.summary.stderr)
        self.assertEqual(set(self.csv_rows), set(self.images))
        self.assertEqual(set(self.json_rows), set(self.images))
        for name in self.images:
            self.assertEqual(self.csv_rows[name]["status"], "ok", name)

    def test_at_most_one_original_in_ten_raises_a_flag(self):
        for set_name in SETS:
            with self.subTest(set=set_name):
                originals = self.of_kind(set_name, "original")
                flagged = [n for n in originals if self.flags(n) - {"transparent"}]
                self.assertGreaterEqual(len(originals), 30)
                self.assertLessEqual(10 * len(flagged), len(originals),
                                     f"flagged: {[(n, sorted(self.flags(n))) for n in flagged]}")

    def test_every_mistake_is_flagged(self):
        for set_name in SETS:
            for kind, any_of in MISTAKES.items():
                for name in self.of_kind(set_name, kind):
                    with self.subTest(image=name):
                        self.assertTrue(self.flags(name) & any_of, f"flags: {self.flags(name)}")

    def test_the_colour_under_alpha_0_raises_nothing(self):
        copies = [n for n, (_, kind, _, _) in self.images.items() if kind in cutout_variants.BACKGROUNDS]
        self.assertEqual(len(copies), 3 * len(self.of_kind("cut-outs", "original")))
        for name in sorted(copies):
            original = self.images[name][3]
            with self.subTest(image=name):
                self.assertIn("transparent", self.flags(name))
                self.assertEqual(self.flags(name), self.flags(original))

    def test_quality_columns_are_those_of_qc_json(self):
        for name in self.images:
            qc = self.qc_document(name)
            csv_row, json_row = self.csv_rows[name], self.json_rows[name]
            with self.subTest(image=name):
                self.assertEqual(json_row["flags"], csv_row["flags"])
                for column, keys in QC_VALUES.items():
                    self.assertEqual(float(csv_row[column]), member(qc, keys), column)
                    self.assertEqual(float(json_row[column]), member(qc, keys), column)
                for column, keys in QC_SHARES.items():
                    expected = share_texts(member(qc, keys), qc.get("visible_pixels", qc["pixels"]))
                    self.assertIn(csv_row[column], expected, column)
                    self.assertIn(json_row[column], expected, column)

    def test_every_share_is_written_with_four_decimals(self):
        shares = [c for c in next(iter(self.csv_rows.values())) if c.endswith("_pct")]
        self.assertTrue(set(QC_SHARES) <= set(shares), shares)
        for name in self.images:
            for column in shares:
                with self.subTest(image=name, column=column):
                    self.assertRegex(self.csv_rows[name][column], SHARE_TEXT)
                    # A str only when the token was a JSON number with a fraction.
                    self.assertIsInstance(self.json_rows[name][column], str)
                    self.assertRegex(self.json_rows[name][column], SHARE_TEXT)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    QC, REPORT, SOURCE = (os.path.abspath(a) for a in sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
