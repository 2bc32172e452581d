"""Checks docs/result.schema.json against the documents that real runs of the
tool write: one run for every non-empty set of scopes and one for every
problem report that a file can provoke. The schema must also reject broken
documents, so that it says something.

Usage: validate_schema.py VANTREL_BINARY SOURCE_DIR
Needs Debian's python3-jsonschema (Draft 2020-12)."""

import copy
import itertools
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402

TOOL = None
SOURCE = None

SCOPES = ("histogram", "waveform", "vectorscope")
SCOPE_ROWS = {
    "histogram": ["Histogram Y Scale", "RGB Histogram"],
    "waveform": ["Waveform"],
    "vectorscope": ["Vectorscope"],
}
SCOPE_FILES = {"histogram": "rgb-histogram.png", "waveform": "waveform.png", "vectorscope": "vectorscope.png"}
STATISTICS_ROWS = ["Width", "Height", "Pixels", "Mean R", "Mean G", "Mean B", "Alpha Pixels",
                   "Clipped R", "Clipped G", "Clipped B", "Shadow R", "Shadow G", "Shadow B"]
CONVENTION = "Vantrel Analysis Convention"


def rows_of(document):
    return document["data"]["Vantrel"]["value"]


def row_names(document):
    return [next(iter(row)) for row in rows_of(document)]


def run_tool(input_path, output_dir, scopes=None):
    """Runs the tool into output_dir and returns the parsed document."""
    arguments = [TOOL, "--input", input_path, "--output", os.path.join(output_dir, "result"),
                 "--output-dir", output_dir]
    if scopes is not None:
        arguments += ["--scopes", scopes]
    environment = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    finished = subprocess.run(arguments, env=environment, capture_output=True, timeout=120)
    if finished.returncode != 0:
        raise AssertionError(f"{arguments} exited with {finished.returncode}")
    with open(os.path.join(output_dir, "result.json"), encoding="utf-8") as document:
        return json.load(document)


class ResultSchema(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, "docs", "result.schema.json"), encoding="utf-8") as schema:
            cls.schema = json.load(schema)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)
        cls.temp = tempfile.TemporaryDirectory()
        cls.sample = os.path.join(SOURCE, "samples", "chart.png")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def fresh_dir(self, name):
        path = os.path.join(self.temp.name, name)
        os.makedirs(path)
        return path

    def assertValid(self, document):
        errors = [f"{list(e.absolute_path)}: {e.message[:300]}" for e in self.validator.iter_errors(document)]
        self.assertEqual(errors, [])

    def test_schema_is_a_draft_2020_12_schema(self):
        jsonschema.Draft202012Validator.check_schema(self.schema)
        self.assertEqual(self.schema["$schema"], "https://json-schema.org/draft/2020-12/schema")

    def test_documented_example_is_valid(self):
        with open(os.path.join(SOURCE, "docs", "example-result.json"), encoding="utf-8") as example:
            self.assertValid(json.load(example))

    def test_readme_examples_are_valid(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
            blocks = [json.loads(block) for block in re.findall(r"```json\n(.*?)\n```", readme.read(), re.S)]
        with open(os.path.join(SOURCE, "docs", "example-result.json"), encoding="utf-8") as example:
            self.assertIn(json.load(example), blocks, "the README shows the example document")
        for block in blocks:
            with self.subTest(rows=row_names(block)):
                self.assertValid(block)

    def test_each_scope_set_gives_a_valid_document(self):
        for size in (1, 2, 3):
            for chosen in itertools.combinations(SCOPES, size):
                with self.subTest(scopes=chosen):
                    out = self.fresh_dir("scopes-" + "-".join(chosen))
                    # The order on the command line does not matter.
                    document = run_tool(self.sample, out, ",".join(reversed(chosen)))
                    self.assertValid(document)
                    expected = STATISTICS_ROWS + [r for s in chosen for r in SCOPE_ROWS[s]] + [CONVENTION]
                    self.assertEqual(row_names(document), expected)
                    self.assertEqual(sorted(os.listdir(out)),
                                     sorted(["result.json"] + [SCOPE_FILES[s] for s in chosen]))

    def test_each_problem_report_gives_a_valid_document(self):
        inputs = self.fresh_dir("problem-inputs")

        def file_with(name, content):
            path = os.path.join(inputs, name)
            with open(path, "wb") as f:
                f.write(content)
            return path

        os.makedirs(os.path.join(inputs, "folder.png"))
        with open(self.sample, "rb") as f:
            sample_bytes = f.read()
        cases = [
            ("missing file", os.path.join(inputs, "missing.png"),
             "ReadError", "the input does not exist or is not a regular file"),
            ("directory", os.path.join(inputs, "folder.png"),
             "ReadError", "the input does not exist or is not a regular file"),
            ("unsupported suffix", file_with("anim.GIF", b"GIF89a"),
             "UnsupportedOrMalformed", "'gif' is not a supported image extension"),
            ("no suffix", file_with("picture", sample_bytes),
             "UnsupportedOrMalformed", "'' is not a supported image extension"),
            ("text named .png", file_with("notes.png", b"just some text\n"),
             "UnsupportedOrMalformed", "the file cannot be decoded as an image"),
            ("zero width", file_with("flat.png", imagegen.png_without_pixels(0, 5)),
             "UnsupportedOrMalformed", "the image reports no usable dimensions"),
            ("stated size over the budget", file_with("huge.png", imagegen.png_without_pixels(10000, 10001)),
             "QueryError", "the image has 100010000 pixels, which exceeds the 100 million pixel budget"),
            ("pixels missing", file_with("hollow.png", imagegen.png_without_pixels(100, 100)),
             "UnsupportedOrMalformed", "the file could not be decoded into an image"),
            ("truncated", file_with("truncated.png", sample_bytes[: len(sample_bytes) // 2]),
             "UnsupportedOrMalformed", "the file could not be decoded into an image"),
        ]
        for label, path, status, reason in cases:
            with self.subTest(label):
                out = self.fresh_dir("problem-" + label.replace(" ", "-"))
                document = run_tool(path, out)
                self.assertValid(document)
                self.assertEqual(rows_of(document), [{"Status": status}, {"Reason": reason}])
                self.assertEqual(os.listdir(out), ["result.json"])

    def test_deadline_report_is_valid(self):
        # A run over the 20 s deadline is too slow to provoke here; its form is fixed.
        reason = ("the analysis exceeded the internal deadline (20000 ms) and was abandoned; "
                  "no statistics are reported")
        self.assertValid({"data": {"Vantrel": {"value": [{"Status": "QueryError"}, {"Reason": reason}]}},
                          "result_schema": 1})

    def test_broken_documents_are_rejected(self):
        out = self.fresh_dir("broken-base")
        success = run_tool(self.sample, out)
        problem = {"data": {"Vantrel": {"value": [
            {"Status": "QueryError"},
            {"Reason": "the image has 100010000 pixels, which exceeds the 100 million pixel budget"}]}},
            "result_schema": 1}
        self.assertValid(success)
        self.assertValid(problem)

        def at(name):
            return row_names(success).index(name)

        def set_row(index, row):
            return lambda rows: rows.__setitem__(index, row)

        def set_value(name, value):
            return lambda rows: rows.__setitem__(at(name), {name: value})

        def swap(a, b):
            def change(rows):
                i, j = at(a), at(b)
                rows[i], rows[j] = rows[j], rows[i]
            return change

        def image(value, **extra):
            return dict({"type": "image", "value": value}, **extra)

        success_rows = [
            ("row with two members", set_row(0, {"Width": 1280, "Height": 720})),
            ("empty row", set_row(0, {})),
            ("row that is not an object", set_row(0, ["Width", 1280])),
            ("Width as a string", set_value("Width", "1280")),
            ("Width with a fraction", set_value("Width", 1280.5)),
            ("Width of zero", set_value("Width", 0)),
            ("Pixels as a number with a fraction", set_value("Pixels", 921600.5)),
            ("Pixels over the budget", set_value("Pixels", 100000001)),
            ("Mean R as a string", set_value("Mean R", "141.9")),
            ("Mean G above 255", set_value("Mean G", 255.1)),
            ("Mean B negative", set_value("Mean B", -0.1)),
            ("Alpha Pixels null", set_value("Alpha Pixels", None)),
            ("Clipped R negative", set_value("Clipped R", -1)),
            ("Shadow B as a boolean", set_value("Shadow B", False)),
            ("another y scale", set_value("Histogram Y Scale", "linear")),
            ("image given as a bare name", set_value("Waveform", "waveform.png")),
            ("image of another type", set_value("Waveform", {"type": "file", "value": "waveform.png"})),
            ("image with a path", set_value("Vectorscope", image("out/vectorscope.png"))),
            ("image under another row's name", set_value("RGB Histogram", image("waveform.png"))),
            ("image with an extra member", set_value("Waveform", image("waveform.png", width=768))),
            ("convention text changed", set_value(CONVENTION, "8-bit RGB")),
            ("unknown row appended", lambda rows: rows.append({"Median R": 12})),
            ("unknown row in place of a known one", set_row(3, {"Average R": 141.9})),
            ("row name in other letter case", set_row(0, {"width": 1280})),
            ("statistics rows out of order", swap("Mean R", "Mean G")),
            ("scope rows out of order", swap("Waveform", "Vectorscope")),
            ("convention not last", swap("Vectorscope", CONVENTION)),
            ("convention missing", lambda rows: rows.pop()),
            ("a statistics row missing", lambda rows: rows.pop(at("Shadow G"))),
            ("a scope row twice", lambda rows: rows.insert(at("Waveform"), {"Waveform": image("waveform.png")})),
            ("histogram image without its scale", lambda rows: rows.pop(at("Histogram Y Scale"))),
            ("no scope at all", lambda rows: rows.__delitem__(slice(13, -1))),
            ("a Status row among the measurements", lambda rows: rows.insert(0, {"Status": "QueryError"})),
        ]
        problem_rows = [
            ("unknown status", set_row(0, {"Status": "Error"})),
            ("status in other letter case", set_row(0, {"Status": "readerror"})),
            ("reason of another status", set_row(1, {"Reason": "the file cannot be decoded as an image"})),
            ("status of another reason", set_row(0, {"Status": "ReadError"})),
            ("exactly the budget is not over it", set_row(1, {
                "Reason": "the image has 100000000 pixels, which exceeds the 100 million pixel budget"})),
            ("pixel count with separators", set_row(1, {
                "Reason": "the image has 100,010,000 pixels, which exceeds the 100 million pixel budget"})),
            ("reason with a full stop", set_row(1, {
                "Reason": "the image has 100010000 pixels, which exceeds the 100 million pixel budget."})),
            ("reason as a number", set_row(1, {"Reason": 100010000})),
            ("reason missing", lambda rows: rows.pop()),
            ("rows in reverse order", lambda rows: rows.reverse()),
            ("a third row", lambda rows: rows.append({"Width": 1})),
            ("status and reason in one row", lambda rows: rows.__setitem__(slice(0, 2), [
                {"Status": "QueryError",
                 "Reason": "the image has 100010000 pixels, which exceeds the 100 million pixel budget"}])),
        ]
        unsupported = {"data": {"Vantrel": {"value": [
            {"Status": "UnsupportedOrMalformed"}, {"Reason": "'gif' is not a supported image extension"}]}},
            "result_schema": 1}
        self.assertValid(unsupported)
        envelopes = [
            ("result_schema 2", success, lambda d: d.__setitem__("result_schema", 2)),
            ("result_schema as a string", success, lambda d: d.__setitem__("result_schema", "1")),
            ("result_schema missing", success, lambda d: d.pop("result_schema")),
            ("data missing", problem, lambda d: d.pop("data")),
            ("extra member beside data", problem, lambda d: d.__setitem__("tool", "vantrel")),
            ("extra member in data", problem, lambda d: d["data"].__setitem__("Other", {})),
            ("tool name in other letter case", problem, lambda d: d.__setitem__("data", {"vantrel": d["data"]["Vantrel"]})),
            ("rows not in an array", problem, lambda d: d["data"]["Vantrel"].__setitem__("value", {"Status": "ReadError"})),
            ("extra member beside the rows", problem, lambda d: d["data"]["Vantrel"].__setitem__("count", 2)),
            ("no rows", problem, lambda d: d["data"]["Vantrel"].__setitem__("value", [])),
            ("an accepted suffix reported as unsupported", unsupported,
             lambda d: rows_of(d).__setitem__(1, {"Reason": "'png' is not a supported image extension"})),
            ("a suffix with a dot", unsupported,
             lambda d: rows_of(d).__setitem__(1, {"Reason": "'tar.gz' is not a supported image extension"})),
        ]
        cases = ([(label, success, lambda d, c=change: c(rows_of(d))) for label, change in success_rows]
                 + [(label, problem, lambda d, c=change: c(rows_of(d))) for label, change in problem_rows]
                 + envelopes)
        for label, base, change in cases:
            with self.subTest(label):
                document = copy.deepcopy(base)
                change(document)
                self.assertNotEqual(document, base, "the change must change something")
                self.assertFalse(self.validator.is_valid(document), json.dumps(document)[:400])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TOOL, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
