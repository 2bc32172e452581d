"""vantrel-qc against vantrel and against figures worked out here.

It must write what vantrel writes, byte for byte, and for a measured image
only qc.json and thumbnail.jpg besides; refuse a result document that would
be its own qc.json; write qc.json as docs/qc.schema.json describes it, with
figures that follow from the pixels by the documented formulas; and size its
thumbnail by the documented rule.

Usage: qc_test.py VANTREL VANTREL_QC SOURCE_DIR SEED_WRITER
SEED_WRITER is vantrel-write-seed-images, whose Qt-written JPEG, WebP, TIFF
and deep PNG files join the inputs. Needs Debian's python3-jsonschema."""

import collections
import concurrent.futures
import copy
import fractions
import itertools
import io
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import jsonschema
import PIL.Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402

VANTREL = QC = SOURCE = SEED_WRITER = None
SCOPES = ("histogram", "waveform", "vectorscope")
# None: no --scopes at all.
SCOPE_CHOICES = [None] + [",".join(c) for n in (1, 2, 3) for c in itertools.combinations(SCOPES, n)]
QUALITY_FILES = {"qc.json", "thumbnail.jpg"}
VALIDATOR = None


def run(tool, input_path, output, output_dir, scopes=None, cwd=None):
    arguments = [tool, "--input", input_path, "--output", output, "--output-dir", output_dir]
    if scopes is not None:
        arguments += ["--scopes", scopes]
    environment = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    return subprocess.run(arguments, env=environment, cwd=cwd, capture_output=True, timeout=120).returncode


def files_in(directory):
    """Every file below directory, by its path there, with its bytes."""
    found = {}
    for parent, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


def is_problem_report(document_bytes):
    rows = json.loads(document_bytes)["data"]["Vantrel"]["value"]
    return any("Status" in row for row in rows)


def assert_schema_valid(test, qc_bytes):
    errors = [f"{list(e.absolute_path)}: {e.message[:300]}" for e in VALIDATOR.iter_errors(json.loads(qc_bytes))]
    test.assertEqual(errors, [])


def run_qc(test, input_path, output_dir, scopes=None):
    """vantrel-qc into output_dir with the document named result; returns the
    exit status and the files written, the qc.json among them checked against
    the schema."""
    status = run(QC, input_path, os.path.join(output_dir, "result"), output_dir, scopes)
    written = files_in(output_dir)
    if "qc.json" in written:
        assert_schema_valid(test, written["qc.json"])
    return status, written


# Reference arithmetic: C's lround and the documented rounding take halves
# away from zero on the exact value, which Python's round() does not.

def lround(value):
    exact = fractions.Fraction(value)
    whole = math.floor(abs(exact) + fractions.Fraction(1, 2))
    return whole if exact >= 0 else -whole


def rounded(value, decimals):
    scale = 10 ** decimals
    return float(fractions.Fraction(lround(fractions.Fraction(value) * scale), scale))


def clamped(value):
    return min(max(value, 0), 255)


def luma_level(r, g, b):
    return clamped(lround((g * 0.7152 + r * 0.2126) + b * 0.0722))


def chroma_cell(r, g, b):
    """(Cr row, Cb column) of the vectorscope."""
    r, g, b = r / 255.0, g / 255.0, b / 255.0
    y = (g * 0.7152 + r * 0.2126) + b * 0.0722
    return clamped(lround(((r - y) / 1.5748 + 0.5) * 255.0)), clamped(lround(((b - y) / 1.8556 + 0.5) * 255.0))


def percentile(histogram, total, percent):
    """The smallest level whose cumulative weight reaches percent % of total."""
    cumulative = 0
    for level, count in enumerate(histogram):
        cumulative += count
        if cumulative * 100 >= percent * total:
            return level
    raise AssertionError("a histogram that does not reach its total")


def whole_pixels(weight):
    """A weight in alpha units (255 a pixel) as the nearest whole pixel."""
    return (2 * weight + 255) // 510


def expected_quality(width, height, pixels):
    """qc.json's figures of the picture, worked out from 8-bit straight
    (r, g, b) or (r, g, b, a) pixels, each weighing its alpha (255 without)."""
    total = len(pixels)
    weighed = [(p[:3], p[3] if len(p) > 3 else 255) for p in pixels]
    weight = sum(w for _, w in weighed)
    luma_histogram = [0] * 256
    for rgb, w in weighed:
        luma_histogram[luma_level(*rgb)] += w
    luma = {"histogram": [whole_pixels(c) for c in luma_histogram],
            "mean": rounded(fractions.Fraction(sum(level * c for level, c in enumerate(luma_histogram)), weight), 1)}
    for percent in (1, 5, 50, 95, 99):
        luma[f"p{percent:02}"] = percentile(luma_histogram, weight, percent)
    luma["below_16"] = whole_pixels(sum(luma_histogram[:16]))
    luma["above_235"] = whole_pixels(sum(luma_histogram[236:]))

    channels = {}
    for index, name in enumerate("rgb"):
        counts = [0] * 256
        for rgb, w in weighed:
            counts[rgb[index]] += w
        seen = [level for level, c in enumerate(counts) if c > 0]
        channels[name] = {"min": min(seen), "max": max(seen),
                          "p01": percentile(counts, weight, 1), "p99": percentile(counts, weight, 99)}

    cells = collections.Counter()
    for rgb, w in weighed:
        cells[chroma_cell(*rgb)] += w
    by_distance = sorted((math.hypot(column / 255 - 0.5, row / 255 - 0.5), count)
                         for (row, column), count in cells.items() if count > 0)
    chroma_mean = math.fsum(distance * count for distance, count in by_distance) / weight
    cumulative = 0
    for distance, count in by_distance:
        cumulative += count
        if cumulative * 100 >= 99 * weight:
            chroma_p99 = distance
            break

    return {"qc_schema": 2, "width": width, "height": height, "pixels": total,
            "visible_pixels": whole_pixels(weight), "luma": luma, "channels": channels,
            "all_channels_255": whole_pixels(sum(w for rgb, w in weighed if tuple(rgb) == (255, 255, 255))),
            "all_channels_0": whole_pixels(sum(w for rgb, w in weighed if tuple(rgb) == (0, 0, 0))),
            "chroma": {"mean": rounded(chroma_mean, 4), "p99": rounded(chroma_p99, 4)}}


def effective_bits(values, bits):
    """The fewest bits k at which every value of a bits-bit file survives
    being narrowed to k bits and widened back (each step rounded half up),
    or has its bits - k lowest bits all 0."""
    top = (1 << bits) - 1
    for k in range(1, bits):
        levels = (1 << k) - 1
        if all(v % (1 << (bits - k)) == 0 for v in values):
            return k
        if all((2 * ((2 * v * levels + top) // (2 * top)) * top + levels) // (2 * levels) == v for v in values):
            return k
    return bits


def expected_deep(pixels):
    """The deep figures of (r, g, b[, a]) 16-bit pixels, each weighing its
    alpha reduced to 8 bits (255 without)."""
    weighed = [(p[:3], (p[3] * 255 + 32767) // 65535 if len(p) > 3 else 255) for p in pixels]
    visible = [(rgb, w) for rgb, w in weighed if w > 0]
    weight = sum(w for _, w in visible)
    deep = {"bits": 16}
    for index, name in enumerate("rgb"):
        values = [rgb[index] for rgb, _ in visible]
        deep[name] = {"min": min(values), "max": max(values),
                      "mean": rounded(fractions.Fraction(sum(rgb[index] * w for rgb, w in visible), weight), 2)}
    levels = collections.Counter()
    for (r, g, b), w in visible:
        levels[(2126 * r + 7152 * g + 722 * b + 5000) // 10000] += w
    ordered = sorted(levels.items())

    def percentile_of(percent):
        cumulative = 0
        for level, count in ordered:
            cumulative += count
            if cumulative * 100 >= percent * weight:
                return level

    deep["luma"] = {"p01": percentile_of(1), "p50": percentile_of(50), "p99": percentile_of(99),
                    "mean": rounded(fractions.Fraction(sum(level * c for level, c in ordered), weight), 2)}
    return deep


def picture_part(document):
    """qc.json without what the file says of itself."""
    return {name: value for name, value in document.items() if name not in ("source", "deep")}


def differences(expected, actual, path=""):
    """(member, expected, actual) wherever the two documents differ."""
    if isinstance(expected, dict) and isinstance(actual, dict):
        found = []
        if list(expected) != list(actual):
            found.append((path + " member order", list(expected), list(actual)))
        for name in expected:
            if name in actual:
                found += differences(expected[name], actual[name], f"{path}.{name}" if path else name)
        return found
    if isinstance(expected, list) and isinstance(actual, list) and len(expected) == len(actual):
        return [(f"{path}[{i}]", e, a) for i, (e, a) in enumerate(zip(expected, actual)) if e != a]
    return [] if expected == actual else [(path, expected, actual)]


def jpeg_frame(data):
    """The start-of-frame markers of a JPEG and the first frame's precision,
    height, width and component count."""
    if data[:2] != b"\xff\xd8":
        raise AssertionError("not a JPEG")
    markers, frame, at = [], None, 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            raise AssertionError(f"no marker at {at}")
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            markers.append(marker)
            if frame is None:
                frame = struct.unpack(">BHHB", data[at + 4:at + 10])
        if marker == 0xDA:  # the scan: no frame header follows in a baseline file
            break
        at += 2 + length
    return markers, frame


class QualityControl(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.sample = os.path.join(SOURCE, "samples", "chart.png")
        cls.seeds = os.path.join(cls.temp.name, "seeds")
        subprocess.run([SEED_WRITER, cls.seeds], check=True, capture_output=True, timeout=120)
        with open(os.path.join(SOURCE, "docs", "qc.schema.json"), encoding="utf-8") as schema:
            cls.schema = json.load(schema)
        global VALIDATOR
        VALIDATOR = jsonschema.Draft202012Validator(cls.schema)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def fresh_dir(self, *names):
        path = os.path.join(self.temp.name, *names)
        os.makedirs(path)
        return path

    def image_file(self, name, content):
        path = os.path.join(self.fresh_dir("inputs", name), name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def test_writes_what_vantrel_writes_and_its_own_files_besides(self):
        with open(self.sample, "rb") as f:
            chart = f.read()
        with open(os.path.join(self.seeds, "baseline.jpg"), "rb") as f:
            jpeg = f.read()
        os.makedirs(os.path.join(self.temp.name, "inputs", "folder.png"))
        measured = [
            ("gradient.png", imagegen.png_bytes(37, 23, imagegen.gradient(37, 23))),
            ("alpha.png", imagegen.png_bytes(19, 11, lambda x, y: (x * 13, y * 23, 90, (x * y * 7) % 256), alpha=True)),
            ("deep16.png", imagegen.png_bytes(9, 7, lambda x, y: (x * 7000, y * 9000, 40000, 65535 - x * y), depth=16)),
            ("gradient.bmp", imagegen.bmp_bytes(21, 13, imagegen.gradient(21, 13))),
            ("gradient.tif", imagegen.tiff_bytes(17, 9, imagegen.gradient(17, 9))),
            ("solid.webp", imagegen.solid_webp_bytes(6, 4, (200, 40, 90))),
        ]
        # Mostly problem reports, which do not depend on the scopes; a
        # truncated JPEG may also decode with its missing rows filled in.
        damaged = [
            ("truncated.jpg", jpeg[: len(jpeg) // 2]),
            ("anim.GIF", b"GIF89a"),
            ("picture", chart),
            ("notes.png", b"just some text\n"),
            ("flat.png", imagegen.png_without_pixels(0, 5)),
            ("huge.png", imagegen.png_without_pixels(10000, 10001)),
            ("hollow.png", imagegen.png_without_pixels(100, 100)),
            ("truncated.png", chart[: len(chart) // 2]),
        ]
        # Qt's writers, one file for each decoder path they reach.
        seeds = ["baseline.jpg", "progressive.jpg", "grey.jpg", "turned.jpg", "deep.png", "palette.png",
                 "rgba.bmp", "lossy.webp", "lossless.webp", "lzw.tif", "deep.tif"]
        inputs = ([(path, SCOPE_CHOICES) for path in [self.sample] + [os.path.join(self.seeds, n) for n in seeds]]
                  + [(self.image_file(name, content), SCOPE_CHOICES) for name, content in measured]
                  + [(self.image_file(name, content), [None, "vectorscope"]) for name, content in damaged]
                  + [(os.path.join(self.temp.name, "inputs", name), [None, "vectorscope"])
                     for name in ("missing.png", "folder.png")])
        # Every run first, two at a time; then their files.
        runs = {}
        for input_path, choices in inputs:
            for scopes, tool in itertools.product(choices, (VANTREL, QC)):
                out = self.fresh_dir("same", os.path.basename(input_path), str(scopes), os.path.basename(tool))
                runs[out] = (tool, input_path, os.path.join(out, "result"), out, scopes)
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            statuses = dict(zip(runs, pool.map(lambda arguments: run(*arguments), runs.values())))

        for input_path, choices in inputs:
            name = os.path.basename(input_path)
            quality_bytes = None
            for scopes in choices:
                with self.subTest(input=name, scopes=scopes):
                    plain = os.path.join(self.temp.name, "same", name, str(scopes), os.path.basename(VANTREL))
                    qc = os.path.join(self.temp.name, "same", name, str(scopes), os.path.basename(QC))
                    self.assertEqual((statuses[plain], statuses[qc]), (0, 0))
                    plain_files, qc_files = files_in(plain), files_in(qc)
                    if "qc.json" in qc_files:
                        assert_schema_valid(self, qc_files["qc.json"])
                    self.assertIn("result.json", plain_files)
                    if is_problem_report(plain_files["result.json"]):
                        self.assertEqual(qc_files, plain_files)
                        continue
                    self.assertEqual(set(qc_files), set(plain_files) | QUALITY_FILES)
                    for file_name, content in plain_files.items():
                        self.assertTrue(qc_files[file_name] == content, f"{file_name} differs")
                    # The scopes chosen change nothing in qc.json and the thumbnail.
                    chosen = (qc_files["qc.json"], qc_files["thumbnail.jpg"])
                    if quality_bytes is None:
                        quality_bytes = chosen
                    self.assertTrue(chosen == quality_bytes, "qc.json or thumbnail.jpg depends on --scopes")

    def test_a_refused_output_path_fails_alike(self):
        elsewhere = self.fresh_dir("refused", "elsewhere")
        for tool in (VANTREL, QC):
            with self.subTest(tool=os.path.basename(tool)):
                out = self.fresh_dir("refused", os.path.basename(tool))
                self.assertEqual(run(tool, self.sample, os.path.join(elsewhere, "result"), out), 1)
                self.assertEqual(files_in(out), {})
                self.assertEqual(files_in(elsewhere), {})

    def test_a_stale_qc_json_stays_on_a_problem_report(self):
        out = self.fresh_dir("stale")
        status, first = run_qc(self, self.sample, out)
        self.assertEqual(status, 0)
        status, second = run_qc(self, os.path.join(out, "missing.png"), out)
        self.assertEqual(status, 0)
        self.assertTrue(is_problem_report(second["result.json"]))
        for name in QUALITY_FILES:
            self.assertTrue(second[name] == first[name], f"{name} changed")

    def test_refuses_a_result_document_that_would_be_qc_json(self):
        # (label, the output directory -> (--output, --output-dir, working directory))
        cases = [
            ("named qc", lambda d: (f"{d}/qc", d, None)),
            ("named QC.json", lambda d: (f"{d}/QC.json", d, None)),
            ("named qc.JSON", lambda d: (f"{d}/qc.JSON", d, None)),
            ("through ./", lambda d: (f"{d}/./qc", d, None)),
            ("through sub/..", lambda d: (f"{d}/sub/../qc", d, None)),
            ("output directory spelled with a trailing /.", lambda d: (f"{d}/qc", f"{d}/.", None)),
            ("relative to the working directory", lambda d: ("qc", ".", d)),
        ]
        for label, line in cases:
            with self.subTest(label):
                for tool, expected_status in ((QC, 1), (VANTREL, 0)):
                    out = self.fresh_dir("refusal", label, os.path.basename(tool))
                    os.makedirs(os.path.join(out, "sub"))
                    output, output_dir, cwd = line(out)
                    status = run(tool, self.sample, output, output_dir, cwd=cwd)
                    self.assertEqual(status, expected_status, os.path.basename(tool))
                    written = files_in(out)
                    if tool == QC:
                        self.assertEqual(written, {})
                    else:
                        document = json.loads(next(v for k, v in written.items() if k.lower() == "qc.json"))
                        self.assertIn("result_schema", document)

        # A qc.json in another directory is a name like any other.
        out = self.fresh_dir("refusal", "subdirectory")
        os.makedirs(os.path.join(out, "sub"))
        self.assertEqual(run(QC, self.sample, os.path.join(out, "sub", "qc"), out), 0)
        written = files_in(out)
        self.assertIn("result_schema", json.loads(written[os.path.join("sub", "qc.json")]))
        self.assertIn("qc_schema", json.loads(written["qc.json"]))

    def test_schema_is_a_draft_2020_12_schema(self):
        jsonschema.Draft202012Validator.check_schema(self.schema)
        self.assertEqual(self.schema["$schema"], "https://json-schema.org/draft/2020-12/schema")

    def test_documented_example_is_valid(self):
        with open(os.path.join(SOURCE, "docs", "example-qc.json"), encoding="utf-8") as example:
            self.assertTrue(VALIDATOR.is_valid(json.load(example)))

    def test_broken_documents_are_rejected(self):
        status, written = run_qc(self, self.sample, self.fresh_dir("broken"))
        self.assertEqual(status, 0)
        base = json.loads(written["qc.json"])

        def set_at(path, value):
            def change(document):
                *parents, last = path
                for name in parents:
                    document = document[name]
                document[last] = value
            return change

        def pop_at(*path):
            def change(document):
                *parents, last = path
                for name in parents:
                    document = document[name]
                document.pop(last)
            return change

        cases = [
            ("qc_schema 1", set_at(["qc_schema"], 1)),
            ("visible_pixels missing", pop_at("visible_pixels")),
            ("source missing", pop_at("source")),
            ("source format unknown", set_at(["source", "format"], "gif")),
            ("source bits as a string", set_at(["source", "bits_per_channel"], "8")),
            ("source orientation 9", set_at(["source", "orientation"], 9)),
            ("source icc_srgb as a number", set_at(["source", "icc_srgb"], 1)),
            ("extra member in source", set_at(["source", "gamma"], 2.2)),
            ("deep of 8 bits", set_at(["deep"], {"bits": 8, "r": {"min": 0, "max": 1, "mean": 0.5},
                                                  "g": {"min": 0, "max": 1, "mean": 0.5},
                                                  "b": {"min": 0, "max": 1, "mean": 0.5},
                                                  "luma": {"p01": 0, "p50": 0, "p99": 1, "mean": 0.5}})),
            ("qc_schema missing", pop_at("qc_schema")),
            ("chroma missing", pop_at("chroma")),
            ("luma p50 missing", pop_at("luma", "p50")),
            ("channel g missing", pop_at("channels", "g")),
            ("channel max missing", pop_at("channels", "b", "max")),
            ("chroma p99 missing", pop_at("chroma", "p99")),
            ("extra member at the top", set_at(["tool"], "vantrel-qc")),
            ("extra member in luma", set_at(["luma", "p10"], 3)),
            ("extra channel", set_at(["channels", "a"], base["channels"]["r"])),
            ("extra member in a channel", set_at(["channels", "r", "mean"], 12.5)),
            ("extra member in chroma", set_at(["chroma", "max"], 0.6)),
            ("255 histogram entries", lambda d: d["luma"]["histogram"].pop()),
            ("257 histogram entries", lambda d: d["luma"]["histogram"].append(0)),
            ("histogram entry negative", set_at(["luma", "histogram", 3], -1)),
            ("histogram entry with a fraction", set_at(["luma", "histogram", 3], 600.5)),
            ("histogram entry as a string", set_at(["luma", "histogram", 3], "600")),
            ("width as a string", set_at(["width"], "1280")),
            ("width of zero", set_at(["width"], 0)),
            ("pixels of zero", set_at(["pixels"], 0)),
            ("luma mean as a string", set_at(["luma", "mean"], "125.5")),
            ("luma mean above 255", set_at(["luma", "mean"], 255.1)),
            ("chroma mean as a string", set_at(["chroma", "mean"], "0.241")),
            ("chroma p99 beyond a corner", set_at(["chroma", "p99"], 0.7072)),
            ("chroma mean negative", set_at(["chroma", "mean"], -0.001)),
            ("luma level of 256", set_at(["luma", "p99"], 256)),
            ("channel level of 256", set_at(["channels", "r", "max"], 256)),
            ("channel level negative", set_at(["channels", "g", "min"], -1)),
            ("level with a fraction", set_at(["channels", "g", "p01"], 0.5)),
            ("count as a boolean", set_at(["all_channels_0"], True)),
            ("count null", set_at(["luma", "below_16"], None)),
            ("count over the budget", set_at(["all_channels_255"], 100000001)),
            ("luma not an object", set_at(["luma"], [])),
        ]
        for label, change in cases:
            with self.subTest(label):
                document = copy.deepcopy(base)
                change(document)
                self.assertNotEqual(document, base, "the change must change something")
                self.assertFalse(VALIDATOR.is_valid(document), json.dumps(document)[:400])

    def test_figures_follow_from_the_pixels(self):
        primaries = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 255, 255), (255, 0, 255), (255, 255, 0)]

        def deep(x, y):
            # 16-bit samples near, but not at the middle between, two 8-bit values.
            return tuple(min(65535, max(0, v * 257 + ((x * 37 + y * 11 + c * 53) % 201) - 100))
                         for c, v in enumerate(imagegen.gradient(11, 5)(x, y)))

        # (label, file name, bytes, width, height, 8-bit (r, g, b) at (x, y))
        def png(label, width, height, pixel, **options):
            return (label, "fixture.png", imagegen.png_bytes(width, height, pixel, **options), width, height, pixel)

        cases = [
            png("grey ramp", 256, 2, lambda x, y: (x, x, x)),
            png("solid black", 5, 3, lambda x, y: (0, 0, 0)),
            png("solid white", 5, 3, lambda x, y: (255, 255, 255)),
            png("solid mid grey", 5, 3, lambda x, y: (128, 128, 128)),
            png("solid orange", 5, 3, lambda x, y: (230, 120, 30)),
            png("primaries and secondaries", 6, 2, lambda x, y: primaries[x]),
            png("half black, half white", 10, 4, lambda x, y: (255, 255, 255) if x >= 5 else (0, 0, 0)),
            png("broadcast range edges", 4, 3, lambda x, y: ((15, 16, 235, 236)[x],) * 3),
            png("one dark and one bright pixel in a hundred", 100, 1,
                lambda x, y: (0, 0, 0) if x == 0 else (255, 255, 255) if x == 99 else (128, 64, 200)),
            png("gradient", 37, 23, imagegen.gradient(37, 23)),
            png("alpha", 19, 11, lambda x, y: (x * 13, y * 23, 255 - x * 13, (x * 40 + y * 9) % 256), alpha=True),
            ("16-bit", "fixture.png", imagegen.png_bytes(11, 5, deep, depth=16), 11, 5, imagegen.gradient(11, 5)),
            ("gradient BMP", "fixture.bmp", imagegen.bmp_bytes(21, 13, imagegen.gradient(21, 13)), 21, 13,
             imagegen.gradient(21, 13)),
        ]
        for label, file_name, content, width, height, pixel in cases:
            with self.subTest(label):
                path = self.image_file(label.replace(" ", "-").replace(",", "") + "-" + file_name, content)
                status, written = run_qc(self, path, self.fresh_dir("figures", label))
                self.assertEqual(status, 0)
                pixels = [pixel(x, y) for y in range(height) for x in range(width)]
                expected = expected_quality(width, height, pixels)
                self.assertEqual(differences(expected, picture_part(json.loads(written["qc.json"]))), [])

    def test_deep_figures_and_the_depth_used(self):
        def real(x, y, c):
            return (x * 7919 + y * 104729 + c * 15485863 + (x * y) % 977) % 65536

        def rgba(x, y):
            return tuple(real(x, y, c) for c in range(3)) + ((0, 30000, 65535)[(x + 2 * y) % 3],)

        def widened(x, y):
            return tuple(v * 257 for v in imagegen.gradient(13, 7)(x, y))

        def grey_alpha(x, y):
            return (real(x, y, 0), 65535 if x % 2 else real(x, y, 1))

        # (label, file name, bytes, bits, channels, effective bits, 16-bit (r, g, b[, a]) at (x, y))
        cases = [
            ("PNG RGB", "deep.png", imagegen.png_bytes(13, 7, rgba, depth=16), "rgb", 16,
             lambda x, y: rgba(x, y)[:3]),
            ("PNG RGBA", "deep.png", imagegen.png_bytes(13, 7, rgba, alpha=True, depth=16), "rgba", 16, rgba),
            ("PNG grey", "deep.png", imagegen.png_bytes(13, 7, lambda x, y: (real(x, y, 0),), depth=16, grey=True),
             "grey", 16, lambda x, y: (real(x, y, 0),) * 3),
            ("PNG grey and alpha", "deep.png", imagegen.png_bytes(13, 7, grey_alpha, alpha=True, depth=16, grey=True),
             "grey+alpha", 16, lambda x, y: (grey_alpha(x, y)[0],) * 3 + (grey_alpha(x, y)[1],)),
            ("PNG 8 bits widened", "deep.png", imagegen.png_bytes(13, 7, widened, depth=16), "rgb", 8, widened),
            ("TIFF RGB", "deep.tif", imagegen.tiff_bytes(13, 7, rgba, depth=16), "rgb", 16,
             lambda x, y: rgba(x, y)[:3]),
            ("TIFF RGBA", "deep.tif", imagegen.tiff_bytes(13, 7, rgba, depth=16, channels=4), "rgba", 16, rgba),
            ("TIFF grey", "deep.tif", imagegen.tiff_bytes(13, 7, lambda x, y: (real(x, y, 0),), depth=16, channels=1),
             "grey", 16, lambda x, y: (real(x, y, 0),) * 3),
            ("TIFF 8 bits widened", "deep.tif", imagegen.tiff_bytes(13, 7, widened, depth=16), "rgb", 8, widened),
        ]
        for label, file_name, content, channels, effective, pixel in cases:
            with self.subTest(label):
                path = self.image_file(label.replace(" ", "-") + "-" + file_name, content)
                status, written = run_qc(self, path, self.fresh_dir("deep", label))
                self.assertEqual(status, 0)
                document = json.loads(written["qc.json"])
                pixels = [pixel(x, y) for y in range(7) for x in range(13)]
                self.assertEqual(differences(expected_deep(pixels), document.get("deep")), [])
                source = document["source"]
                self.assertEqual((source["bits_per_channel"], source["channels"], source["effective_bits"]),
                                 (16, channels, effective))
                eight_bit = [tuple((v * 255 + 32767) // 65535 for v in p) for p in pixels]
                self.assertEqual(differences(expected_quality(13, 7, eight_bit), picture_part(document)), [])

    def test_depth_used_by_8_bit_files(self):
        # (label, 8-bit (r, g, b) at (x, y), effective bits)
        cases = [
            ("every level", lambda x, y: ((x + 16 * y) % 256, (x * 3 + y) % 256, (255 - x - y) % 256), 8),
            ("even levels", lambda x, y: (2 * ((x + 16 * y) % 128), 2 * x, 254), 7),
            ("4-bit levels", lambda x, y: (17 * (x % 16), 17 * (y % 16), 17 * ((x + y) % 16)), 4),
            ("black and white", lambda x, y: (255, 255, 255) if (x + y) % 2 else (0, 0, 0), 1),
        ]
        for label, pixel, effective in cases:
            with self.subTest(label):
                path = self.image_file("depth-" + label.replace(" ", "-") + ".png", imagegen.png_bytes(16, 16, pixel))
                status, written = run_qc(self, path, self.fresh_dir("depth", label))
                self.assertEqual(status, 0)
                source = json.loads(written["qc.json"])["source"]
                self.assertEqual((source["bits_per_channel"], source["effective_bits"]), (8, effective))
                self.assertNotIn("deep", json.loads(written["qc.json"]))

    def test_a_palette_tells_no_depth_used(self):
        # Its index depth says how many colours there may be, not how finely
        # each is told.
        image = PIL.Image.new("P", (16, 16))
        image.putpalette([v for i in range(16) for v in (i * 16, 255 - i * 16, 7 * i)])
        image.putdata([(x + y) % 16 for y in range(16) for x in range(16)])
        buffer = io.BytesIO()
        image.save(buffer, "PNG")
        path = self.image_file("palette-depth.png", buffer.getvalue())
        status, written = run_qc(self, path, self.fresh_dir("palette-depth"))
        self.assertEqual(status, 0)
        source = json.loads(written["qc.json"])["source"]
        self.assertEqual((source["channels"], source["effective_bits"]), ("palette", None))

    def test_thumbnail_size(self):
        # (label, input, displayed width and height)
        cases = [(f"{w} x {h}",
                  self.image_file(f"thumb-{w}x{h}.png", imagegen.png_bytes(w, h, imagegen.gradient(w, h))), w, h)
                 for w, h in ((1, 1), (256, 100), (100, 256), (300, 100), (100, 1000), (512, 3), (640, 5),
                              (2000, 1), (257, 257))]
        cases += [("chart", self.sample, 1280, 720),
                  ("JPEG turned a quarter by its orientation", os.path.join(self.seeds, "turned.jpg"), 23, 37)]
        for label, path, width, height in cases:
            with self.subTest(label):
                status, written = run_qc(self, path, self.fresh_dir("thumbnail", label))
                self.assertEqual(status, 0)
                document = json.loads(written["qc.json"])
                self.assertEqual((document["width"], document["height"]), (width, height))
                longer = max(width, height)
                if longer <= 256:
                    expected = (width, height)
                else:
                    half = fractions.Fraction(1, 2)
                    expected = tuple(max(1, math.floor(fractions.Fraction(side * 256, longer) + half))
                                     for side in (width, height))
                markers, frame = jpeg_frame(written["thumbnail.jpg"])
                self.assertEqual(markers, [0xC0], "one baseline frame")
                precision, frame_height, frame_width, components = frame
                self.assertEqual((frame_width, frame_height), expected)
                self.assertEqual((precision, components), (8, 3))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    VANTREL, QC, SOURCE, SEED_WRITER = (os.path.abspath(a) for a in sys.argv[1:5])
    # Anything further names the tests to run.
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
