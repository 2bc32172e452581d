"""vantrel-qc's figures of the visible picture, against those worked out in
Python from the pixels (visible_figures.py), on every photograph of
tests/fixtures/photos, every cut-out and drawing of tests/fixtures/cutouts,
the copies made of them (darkened and brightened; for a cut-out also black,
white and noise under alpha 0, grey with alpha, a palette with alpha and a
16-bit copy), and small images whose
figures are worked out by hand: a fully transparent one, pixels at partial
alpha, 16-bit alpha either side of the middle between two 8-bit values.

Every figure that describes the picture must be the visible picture's
(visible_pixels, luma, channels, all_channels_255, all_channels_0, chroma),
and the colour under alpha 0 must change nothing else in qc.json either
but source.effective_bits, which counts the bits of every stored colour.

Usage: visible_figures_test.py VANTREL_QC SOURCE_DIR
Needs Debian's python3-numpy and python3-pil."""

import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cutout_variants  # noqa: E402
import imagegen  # noqa: E402
import photo_variants  # noqa: E402
import visible_figures  # noqa: E402

QC = SOURCE = None


def measure(image, directory):
    """qc.json of the image, or None when vantrel-qc failed."""
    os.makedirs(directory)
    run = subprocess.run([QC, "--input", image, "--output", os.path.join(directory, "result.json"),
                          "--output-dir", directory], capture_output=True, timeout=120)
    if run.returncode != 0:
        return None
    with open(os.path.join(directory, "qc.json")) as f:
        return json.load(f)


def rgba_array(width, height, pixel):
    return numpy.array([[pixel(x, y) for x in range(width)] for y in range(height)], dtype=numpy.int64)


# Small images whose figures follow by hand: (label, width, height, pixel
# (x, y) -> 8-bit (r, g, b, a), the members expected).
HAND_WORKED = [
    # Nothing visible: every figure 0, whatever the colours.
    ("fully transparent", 7, 5, lambda x, y: (x * 40, 255, y * 60, 0),
     {"visible_pixels": 0, "luma": {"mean": 0, "p01": 0, "p50": 0, "p99": 0, "below_16": 0, "above_235": 0},
      "channels": {"r": {"min": 0, "max": 0, "p01": 0, "p99": 0}}, "all_channels_255": 0, "all_channels_0": 0,
      "chroma": {"mean": 0, "p99": 0}}),
    # One white pixel seen among black ones that are not.
    ("one visible pixel", 4, 4, lambda x, y: (255, 255, 255, 255) if (x, y) == (2, 1) else (0, 0, 0, 0),
     {"visible_pixels": 1, "luma": {"mean": 255.0, "p01": 255, "p99": 255, "below_16": 0, "above_235": 1},
      "channels": {"g": {"min": 255, "max": 255, "p01": 255, "p99": 255}},
      "all_channels_255": 1, "all_channels_0": 0, "chroma": {"p99": 0.0028}}),
    # Black at full alpha, white at a third: W = 340, the mean 255 x 85 / 340
    # = 63.75, p50 still black (255 of 340 is over half), p99 white.
    ("partial alpha", 2, 1, lambda x, y: ((0, 0, 0, 255), (255, 255, 255, 85))[x],
     {"visible_pixels": 1, "luma": {"mean": 63.8, "p50": 0, "p95": 255, "below_16": 1, "above_235": 0},
      "channels": {"b": {"min": 0, "max": 255, "p01": 0, "p99": 255}},
      "all_channels_255": 0, "all_channels_0": 1}),
    # Two pixels at alpha 127 and 128 make one visible pixel (255 / 255), not
    # two nor none.
    ("two halves", 3, 1, lambda x, y: ((200, 200, 200, 127), (200, 200, 200, 128), (9, 9, 9, 0))[x],
     {"visible_pixels": 1, "luma": {"mean": 200.0, "p01": 200, "p99": 200},
      "channels": {"r": {"min": 200, "max": 200}}}),
]

# 16-bit alpha: 128 reduces to 0 and 129 to 1, 65406 to 254 and 65407 to
# 255; the colours sit 128 either side of the middle between two 8-bit
# values, where a truncating reduction reads the lower one.
DEEP_ALPHA = (128, 129, 65406, 65407, 65535)


def deep_pixel(x, y):
    value = 257 * (40 + 30 * x) + (128 if y % 2 else -128)
    return (value, 65535 - value, 257 * 17 * y, DEEP_ALPHA[x])


def picture_and_layout(qc):
    """qc.json less what the file says of itself beyond its layout: the
    copies are written anew, without the original's profile, and the bits
    their stored colours use may change with the colour under alpha 0."""
    layout = {name: qc["source"][name] for name in ("format", "bits_per_channel", "channels", "orientation")}
    return {**qc, "source": layout}


def expected_members(expected, actual):
    """Only the members of `actual` that `expected` names, to compare whole."""
    if isinstance(expected, dict) and isinstance(actual, dict):
        return {name: expected_members(value, actual.get(name)) for name, value in expected.items()}
    return actual


class FiguresOfTheVisiblePicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        made = os.path.join(cls.temp.name, "made")
        os.makedirs(made)
        # label -> (file measured, figures expected); label -> its cut-out's label
        cls.cases = {}
        cls.copies_of = {}
        for name, photo in photo_variants.fixture_photos(SOURCE):
            cls.cases[name] = photo
            for kind, path in photo_variants.write_variants(photo, made, name).items():
                cls.cases[f"{name}-{kind}"] = path
        cls.deep = {}
        for group in cutout_variants.GROUPS:
            for name, cutout in cutout_variants.fixture_cutouts(SOURCE, group):
                cls.cases[name] = cutout
                copies = cutout_variants.write_exposures(cutout, made, name)
                copies.update(cutout_variants.write_formats(cutout, made, name))
                for kind, path in copies.items():
                    cls.cases[f"{name}-{kind}"] = path
                for kind, path in cutout_variants.write_backgrounds(cutout, made, name).items():
                    cls.cases[f"{name}-{kind}"] = path
                    cls.copies_of[f"{name}-{kind}"] = name
                path, samples = cutout_variants.write_deep(cutout, made, name)
                cls.cases[f"{name}-deep"] = path
                cls.deep[f"{name}-deep"] = (name, visible_figures.reduce_16_bit(samples))
        cls.expected = {label: visible_figures.figures_of_file(path) for label, path in cls.cases.items()
                        if label not in cls.deep}
        for label, (_, pixels) in cls.deep.items():
            cls.expected[label] = visible_figures.figures(pixels)

        cls.hand = {}
        for label, width, height, pixel, members in HAND_WORKED:
            path = os.path.join(made, f"{label}.png")
            with open(path, "wb") as f:
                f.write(imagegen.png_bytes(width, height, pixel, alpha=True))
            cls.cases[label] = path
            cls.hand[label] = members
            cls.expected[label] = visible_figures.figures(rgba_array(width, height, pixel))
        path = os.path.join(made, "deep alpha.png")
        with open(path, "wb") as f:
            f.write(imagegen.png_bytes(len(DEEP_ALPHA), 2, deep_pixel, alpha=True, depth=16))
        cls.cases["deep alpha"] = path
        cls.expected["deep alpha"] = visible_figures.figures(
            visible_figures.reduce_16_bit(rgba_array(len(DEEP_ALPHA), 2, deep_pixel)))

        labels = sorted(cls.cases)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            documents = pool.map(lambda n: measure(cls.cases[n], os.path.join(cls.temp.name, "out", n)), labels)
            cls.measured = dict(zip(labels, documents))

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def assert_same_figures(self, expected, actual):
        found = visible_figures.differences(expected, actual)
        if found:
            self.fail(f"{len(found)} figures differ; (member, expected, measured) of the first: {found[:12]}")

    def test_every_image_is_measured(self):
        self.assertEqual([label for label, qc in self.measured.items() if qc is None], [])
        self.assertGreaterEqual(sum(label in self.copies_of for label in self.cases), 3 * 40)

    def test_every_figure_is_that_of_the_visible_picture(self):
        for label, expected in sorted(self.expected.items()):
            qc = self.measured[label]
            with self.subTest(image=label):
                self.assertIsNotNone(qc)
                self.assert_same_figures(expected, qc)

    def test_hand_worked_figures(self):
        # The same figures as worked out by hand: the Python reckoning and
        # vantrel-qc are each held to them.
        for label, members in self.hand.items():
            for source, document in (("visible_figures.py", self.expected[label]),
                                     ("vantrel-qc", self.measured[label])):
                with self.subTest(image=label, source=source):
                    self.assertIsNotNone(document)
                    self.assertEqual(expected_members(members, document), members)
        qc = self.measured["fully transparent"]
        self.assertEqual(qc["luma"]["histogram"], [0] * 256)
        self.assertEqual(qc["pixels"], 35)

    def test_deep_alpha_reduces_to_the_nearest_8_bit_value(self):
        # Weights 0, 1, 254, 255, 255 in each of two rows.
        qc = self.measured["deep alpha"]
        self.assertEqual(qc.get("visible_pixels"), round((1 + 254 + 255 + 255) * 2 / 255))
        self.assertEqual(qc["channels"]["r"]["min"], 40 + 30)

    def test_the_colour_under_alpha_0_changes_nothing(self):
        for label, cutout in sorted(self.copies_of.items()):
            with self.subTest(image=label):
                self.assert_same_figures(picture_and_layout(self.measured[cutout]),
                                         picture_and_layout(self.measured[label]))

    def test_a_deep_copy_reads_as_its_cut_out(self):
        for label, (cutout, pixels) in sorted(self.deep.items()):
            with self.subTest(image=label):
                self.assertTrue((pixels == visible_figures.pixels_of_file(self.cases[cutout])).all())
                self.assert_same_figures(expected_members(self.expected[cutout], self.measured[cutout]),
                                         self.measured[label])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    QC, SOURCE = (os.path.abspath(a) for a in sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
