"""The summary's default flag thresholds against real photographs.

Every photograph of tests/fixtures/photos and two mistakes made from each
(photo_variants.py: darkened to 35 %, brightened until a fifth of the frame
is white) are measured by vantrel-qc into an output tree, which
`vantrel-report summary` then summarises at its default thresholds. Those
must let at most one photograph in ten raise an exposure or clipping flag,
and catch every mistake: each darkened one underexposed, each brightened one
overexposed or highlights-clipped (docs/qc-thresholds.md tells why the
defaults are what they are). The summary's quality columns must be those of
each image's qc.json, its shares 100 x count / pixels written with four
decimals.

Usage: flag_thresholds_test.py VANTREL_QC VANTREL_REPORT SOURCE_DIR
Needs Debian's python3-pil."""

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
import photo_variants  # noqa: E402

QC = REPORT = SOURCE = None
EXPOSURE_FLAGS = {"underexposed", "overexposed", "highlights-clipped", "shadows-crushed"}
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
        # Listed name -> (kind, the file measured).
        cls.images = {}
        for name, photo in photo_variants.fixture_photos(SOURCE):
            cls.images[f"{name}.jpg"] = ("original", photo)
            for kind, path in photo_variants.write_variants(photo, variants, name).items():
                cls.images[os.path.basename(path)] = (kind, path)
        names = sorted(cls.images)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            statuses = list(pool.map(lambda n: measure(cls.images[n][1], os.path.join(cls.tree, n)), names))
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

    def of_kind(self, kind):
        return sorted(n for n, (k, _) in self.images.items() if k == kind)

    def test_summary_of_every_image_measured(self):
        self.assertEqual(self.failed_runs, [])
        self.assertEqual(self.summary.returncode, 0, self.summary.stderr)
        self.assertEqual(set(self.csv_rows), set(self.images))
        self.assertEqual(set(self.json_rows), set(self.images))
        for name in self.images:
            self.assertEqual(self.csv_rows[name]["status"], "ok", name)

    def test_at_most_one_photograph_in_ten_raises_an_exposure_or_clipping_flag(self):
        originals = self.of_kind("original")
        flagged = [n for n in originals if self.flags(n) & EXPOSURE_FLAGS]
        self.assertGreaterEqual(len(originals), 30)
        self.assertLessEqual(10 * len(flagged), len(originals), f"flagged: {flagged}")

    def test_every_mistake_is_flagged(self):
        expected = {"darkened": {"underexposed"}, "brightened": {"overexposed", "highlights-clipped"}}
        for kind, any_of in expected.items():
            for name in self.of_kind(kind):
                with self.subTest(image=name):
                    self.assertTrue(self.flags(name) & any_of, f"flags: {self.flags(name)}")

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
                    expected = share_texts(member(qc, keys), qc["pixels"])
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
