"""vantrel-report formats TOOL against the tools themselves.

Each suffix the helper prints for a tool, in any letter case, names a file
that the tool measures; a suffix it does not print is refused by the tool
as an unsupported extension. A wrong TOOL or count is a usage error: exit
status 2, the reason and the usage on standard error, nothing on standard
output.

Usage: report_formats_test.py VANTREL VANTREL_QC VANTREL_REPORT SOURCE_DIR"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VANTREL = QC = REPORT = SOURCE = None
# Suffixes of formats no tool accepts, or of none at all.
REFUSED = ("heic", "gif", "ppm", "jpe", "ico", "svg", "gz")


def formats(*arguments):
    return subprocess.run([REPORT, "formats", *arguments], capture_output=True, timeout=60)


def rows_of(document_path):
    with open(document_path, "rb") as f:
        rows = json.load(f)["data"]["Vantrel"]["value"]
    return {name: value for row in rows for name, value in row.items()}


class Formats(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="vantrel-formats-")
        self.addCleanup(shutil.rmtree, self.temp)
        self.chart = os.path.join(SOURCE, "samples", "chart.png")

    def measure(self, tool, name):
        """The rows of the document the tool writes for the chart named name."""
        case = tempfile.mkdtemp(dir=self.temp)
        image = os.path.join(case, name)
        shutil.copyfile(self.chart, image)
        out = os.path.join(case, "out")
        os.mkdir(out)
        document = os.path.join(out, "result.json")
        run = subprocess.run([tool, "--input", image, "--output", document, "--output-dir", out,
                              "--scopes", "histogram"], capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, name)
        return rows_of(document)

    def test_each_tool_measures_what_it_is_said_to_accept(self):
        for tool_name, tool in (("vantrel", VANTREL), ("vantrel-qc", QC)):
            listed = formats(tool_name)
            self.assertEqual((listed.returncode, listed.stderr), (0, b""), tool_name)
            self.assertTrue(listed.stdout.endswith(b"\n"), tool_name)
            suffixes = listed.stdout.decode("ascii").split("\n")[:-1]
            self.assertIn("png", suffixes)
            self.assertEqual(len(set(suffixes)), len(suffixes), tool_name)
            for suffix in suffixes:
                self.assertEqual(suffix, suffix.lower())
                for written in (suffix, suffix.upper()):
                    with self.subTest(tool=tool_name, name="chart." + written):
                        rows = self.measure(tool, "chart." + written)
                        self.assertNotIn("Status", rows)
                        self.assertEqual((rows["Width"], rows["Height"]), (1280, 720))
            for suffix in REFUSED:
                self.assertNotIn(suffix, suffixes)
                with self.subTest(tool=tool_name, name="chart." + suffix):
                    rows = self.measure(tool, "chart." + suffix)
                    self.assertEqual(rows, {"Status": "UnsupportedOrMalformed",
                                            "Reason": "'%s' is not a supported image extension" % suffix})

    def test_a_wrong_tool_or_count_is_a_usage_error(self):
        for arguments, why in ((["gimp"], "formats takes vantrel or vantrel-qc, not gimp"),
                               (["vantrel-report"], "formats takes vantrel or vantrel-qc, not vantrel-report"),
                               ([], "formats takes one tool, not 0"),
                               (["vantrel", "vantrel-qc"], "formats takes one tool, not 2"),
                               (["vantrel", "--content"], "formats takes no option --content")):
            with self.subTest(arguments=arguments):
                run = formats(*arguments)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                lines = run.stderr.decode().split("\n")
                self.assertEqual(lines[0], "vantrel-report: " + why)
                self.assertTrue(lines[1].startswith("usage: vantrel-report "))
                self.assertIn("       vantrel-report formats TOOL", lines)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    VANTREL, QC, REPORT, SOURCE = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
