"""Runs an installed vantrel, vantrel-qc and vantrel-batch as a user would,
with a bare environment and no display, and checks what they write.
scripts/test-package calls it after installing the Debian package; vantrel-qc
is taken from beside vantrel.

Usage: check_installed_run.py VANTREL_BINARY SOURCE_DIR INSTALLED_DOC_DIR"""

import csv
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402

TOOL = SOURCE = DOCS = None
SCOPE_SIZES = {"rgb-histogram.png": (768, 256), "waveform.png": (768, 256), "vectorscope.png": (560, 560)}
# Nothing from the build or the session: no display, no Qt settings.
BARE_PATH = "/usr/bin:/bin"


def png_size(path):
    """Width and height from a PNG's header, after checking that the file is
    a whole PNG (signature, header first, end chunk last)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR" or data[-8:-4] != b"IEND":
        raise AssertionError(f"{path} is not a whole PNG file")
    return struct.unpack(">II", data[16:24])


def jpeg_frame(data):
    """The marker, height, width and component count of a JPEG's frame
    header, walking its segments from the start."""
    if data[:2] != b"\xff\xd8" or data[-2:] != b"\xff\xd9":
        raise AssertionError("not a whole JPEG file")
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width, components = struct.unpack(">HHB", data[at + 5:at + 10])
            return marker, height, width, components
        at += 2 + length
    raise AssertionError("no frame header")


class InstalledTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        with open(os.path.join(DOCS, "docs", "result.schema.json"), encoding="utf-8") as schema:
            cls.validator = jsonschema.Draft202012Validator(json.load(schema))

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def run_tool(self, name, image, tool=None):
        """Runs the tool on image into a fresh directory; returns the
        directory and the parsed document."""
        out = os.path.join(self.temp.name, name)
        os.makedirs(out)
        environment = {"PATH": BARE_PATH, "HOME": self.temp.name, "LANG": "C.UTF-8"}
        finished = subprocess.run([tool or TOOL, "--input", image, "--output", os.path.join(out, "result"),
                                   "--output-dir", out], env=environment, cwd="/", capture_output=True,
                                  timeout=120)
        self.assertEqual(finished.returncode, 0)
        self.assertEqual(finished.stdout + finished.stderr, b"")
        with open(os.path.join(out, "result.json"), encoding="utf-8") as document:
            result = json.load(document)
        self.assertEqual([f"{list(e.absolute_path)}: {e.message[:200]}" for e in self.validator.iter_errors(result)], [])
        return out, result

    def test_sample_chart(self):
        out, result = self.run_tool("chart", os.path.join(SOURCE, "samples", "chart.png"))
        with open(os.path.join(SOURCE, "docs", "example-result.json"), encoding="utf-8") as example:
            self.assertEqual(result, json.load(example))
        self.assertEqual(sorted(os.listdir(out)), sorted(["result.json", *SCOPE_SIZES]))
        for name, size in SCOPE_SIZES.items():
            with self.subTest(name):
                self.assertEqual(png_size(os.path.join(out, name)), size)

    def test_quality_files(self):
        qc_tool = os.path.join(os.path.dirname(TOOL), "vantrel-qc")
        out, result = self.run_tool("chart-qc", os.path.join(SOURCE, "samples", "chart.png"), qc_tool)
        with open(os.path.join(SOURCE, "docs", "example-result.json"), encoding="utf-8") as example:
            self.assertEqual(result, json.load(example))
        self.assertEqual(sorted(os.listdir(out)), sorted(["result.json", "qc.json", "thumbnail.jpg", *SCOPE_SIZES]))
        with open(os.path.join(DOCS, "docs", "qc.schema.json"), encoding="utf-8") as schema:
            validator = jsonschema.Draft202012Validator(json.load(schema))
        with open(os.path.join(out, "qc.json"), encoding="utf-8") as document:
            quality = json.load(document)
        self.assertEqual([e.message for e in validator.iter_errors(quality)], [])
        with open(os.path.join(DOCS, "docs", "example-qc.json"), encoding="utf-8") as example:
            self.assertEqual(quality, json.load(example))
        with open(os.path.join(out, "thumbnail.jpg"), "rb") as f:
            thumbnail = f.read()
        # The chart is 1280 x 720: a baseline frame (SOF0) of 256 x 144, three components.
        self.assertEqual(jpeg_frame(thumbnail), (0xC0, 144, 256, 3))

    def test_formats_from_plugins(self):
        # WebP and TIFF come from qt6-image-formats-plugins.
        inputs = os.path.join(self.temp.name, "inputs")
        os.makedirs(inputs, exist_ok=True)
        cases = [
            ("solid.webp", imagegen.solid_webp_bytes(21, 13, (240, 120, 3)), (21, 13), (240, 120, 3)),
            ("flat.tiff", imagegen.tiff_bytes(9, 4, lambda x, y: (7, 77, 177)), (9, 4), (7, 77, 177)),
        ]
        for name, content, size, means in cases:
            with self.subTest(name):
                path = os.path.join(inputs, name)
                with open(path, "wb") as f:
                    f.write(content)
                _, result = self.run_tool(name, path)
                values = {k: v for row in result["data"]["Vantrel"]["value"] for k, v in row.items()}
                self.assertNotIn("Status", values)
                self.assertEqual((values["Width"], values["Height"]), size)
                self.assertEqual((values["Mean R"], values["Mean G"], values["Mean B"]), means)

    def test_problem_report(self):
        path = os.path.join(self.temp.name, "notes.png")
        with open(path, "w") as f:
            f.write("not an image\n")
        out, result = self.run_tool("problem", path)
        self.assertEqual(result["data"]["Vantrel"]["value"],
                         [{"Status": "UnsupportedOrMalformed"}, {"Reason": "the file cannot be decoded as an image"}])
        self.assertEqual(os.listdir(out), ["result.json"])

    def test_batch_of_a_small_tree(self):
        # vantrel-batch by name, with the vantrel-qc and the helper it finds
        # itself.
        tree = os.path.join(self.temp.name, "tree")
        os.makedirs(os.path.join(tree, "reel, 1"))
        files = {
            "a.png": imagegen.png_bytes(6, 4, imagegen.gradient(6, 4)),
            "reel, 1/b.bmp": imagegen.bmp_bytes(3, 5, lambda x, y: (255, 0, 128)),
            "reel, 1/broken.tif": b"not an image\n",
        }
        for name, content in files.items():
            with open(os.path.join(tree, name), "wb") as f:
                f.write(content)
        out = os.path.join(self.temp.name, "batch")
        environment = {"PATH": BARE_PATH, "HOME": self.temp.name, "LANG": "C.UTF-8"}
        finished = subprocess.run(["vantrel-batch", tree, out], env=environment, cwd="/", capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        with open(os.path.join(out, "summary.csv"), encoding="utf-8", newline="") as f:
            records = list(csv.DictReader(f))
        self.assertEqual([(r["path"], r["status"], r["type"], r["width"], r["clipped_r_pct"]) for r in records],
                         # a.png reaches 255 in red in its last column only: 4 of 24 pixels.
                         [("a.png", "ok", "png", "6", "16.6667"), ("reel, 1/b.bmp", "ok", "bmp", "3", "100.0000"),
                          ("reel, 1/broken.tif", "UnsupportedOrMalformed", "text", "", "")])
        self.assertEqual(records[2]["flags"], "problem")
        # The installed vantrel-qc measured them: the qc figures and thumbnails are there.
        self.assertNotEqual(records[0]["luma_mean"], "")
        self.assertTrue(os.path.exists(os.path.join(out, "a.png", "thumbnail.jpg")))
        for record in records:
            with open(os.path.join(out, record["path"], "result.json"), encoding="utf-8") as document:
                self.assertEqual([e.message for e in self.validator.iter_errors(json.load(document))], [])
        with open(os.path.join(out, "summary.jsonl"), encoding="utf-8") as f:
            self.assertEqual([json.loads(line)["path"] for line in f], [r["path"] for r in records])
        with open(os.path.join(out, "report.html"), encoding="utf-8") as f:
            self.assertIn("reel, 1/b.bmp", f.read())


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    TOOL, SOURCE, DOCS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
