"""vantrel-report on output trees copied in from elsewhere: documents whose
values are markup, formulas or of the wrong JSON type, shown in report.html
in headless Chromium; qc.json of either schema read into the summary's
columns and flags, with and without video's range; a short run of the
hostile-tree fuzzer
(hostile_reports.py); and summary files that cannot be written (a full disk,
a read-only mount, a directory without write permission, a link or a
directory at a summary's name), which must leave the old files whole and
make vantrel-report and vantrel-batch --report-only fail and say why.

Usage: report_test.py VANTREL_REPORT SOURCE_DIR"""

import csv
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_reports  # noqa: E402
from headless_page import HeadlessPage  # noqa: E402

REPORT = SOURCE = None
SUMMARY_FILES = ("summary.csv", "summary.jsonl", "report.html")
MARKUP = "<img src=x onerror=alert(1)>"


def measured_rows(**changed):
    """The rows of a measured 4-pixel image, with some replaced (by their
    row name with spaces as underscores) or left out (None)."""
    rows = {"Width": 2, "Height": 2, "Pixels": 4, "Mean R": 10.5, "Mean G": 20, "Mean B": 30, "Alpha Pixels": 0,
            "Clipped R": 0, "Clipped G": 0, "Clipped B": 0, "Shadow R": 0, "Shadow G": 0, "Shadow B": 0,
            "Waveform": {"type": "image", "value": "waveform.png"}}
    for name, value in changed.items():
        rows[name.replace("_", " ")] = value
    return [{name: value} for name, value in rows.items()]


def write_tree(root, documents):
    """images.list and one result.json per image: documents maps an image
    name to its rows."""
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "images.list"), "wb") as f:
        f.write(b"".join(os.fsencode(name) + b"\0" for name in documents))
    for name, rows in documents.items():
        os.makedirs(os.path.join(root, name), exist_ok=True)
        with open(os.path.join(root, name, "result.json"), "w", encoding="utf-8") as f:
            json.dump({"data": {"Vantrel": {"value": rows}}, "result_schema": 1}, f)


def summary_bytes(root):
    files = {}
    for name in SUMMARY_FILES:
        with open(os.path.join(root, name), "rb") as f:
            files[name] = f.read()
    return files


def report_and_batch(root, user=()):
    """Runs vantrel-report summary and vantrel-batch --report-only on the
    tree (as another user when given setpriv's arguments)."""
    environment = dict(os.environ, VANTREL_REPORT=REPORT)
    script = os.path.join(SOURCE, "scripts", "batch-analyse")
    return [subprocess.run([*user, *command], capture_output=True, text=True, env=environment, timeout=120)
            for command in ([REPORT, "summary", root], [script, "--report-only", root])]


class ReportPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        with open(os.path.join(SOURCE, "report", "report_page.html"), encoding="utf-8") as f:
            cls.template = f.read()
        cls.page = HeadlessPage(1400, 1000, timeout=240)
        cls.page.command("Page.addScriptToEvaluateOnNewDocument", {"source": hostile_reports.TRAP},
                         session=cls.page.session)

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.temp.cleanup()

    def test_no_value_or_name_becomes_markup(self):
        # Each row the page shows or computes with, and the problem report's,
        # holding markup as text, inside objects and arrays, and values of
        # the other JSON types.
        values = {"text": MARKUP, "object": {"x": MARKUP}, "nested": [[{MARKUP: [MARKUP]}]], "huge": 1e308,
                  "boolean": True, "null": None, "closing": "</script><script>alert(2)</script>",
                  "comment": "<!--<script>alert(3)//", "separators": "\u2028alert(4)\u2029"}
        documents = {}
        for row in ("Width", "Height", "Pixels", "Mean_R", "Mean_G", "Mean_B", "Alpha_Pixels", "Clipped_R",
                    "Shadow_B"):
            for kind, value in values.items():
                documents[f"{row} {kind}.png"] = measured_rows(**{row: value})
        for kind, value in values.items():
            documents[f"problem {kind}.png"] = [{"Status": value}, {"Reason": value}]
            documents[f"scope {kind}.png"] = measured_rows(Waveform={"type": "image", "value": value})
            documents[f"unknown row {kind}.png"] = measured_rows(**{MARKUP: value})
        for name in (MARKUP + ".png", '"><svg onload=alert(5)>.png', "</script>/<!--.png", "=1+1/\u2028.png"):
            documents[name] = measured_rows()
        root = os.path.join(self.temp.name, "hostile")
        write_tree(root, documents)
        self.assertEqual(hostile_reports.check_tree(REPORT, root, self.template, self.page), [])

        # Every value is on its card as text.
        cards = self.page.evaluate("Object.fromEntries([...document.querySelectorAll('.card')].map(c => "
                                   "[c.querySelector('h2').textContent, c.textContent]))")
        for row in ("Width", "Height", "Mean_R", "Mean_B"):
            for kind in ("text", "closing", "comment", "separators"):
                with self.subTest(row=row, kind=kind):
                    self.assertIn(values[kind], cards[f"{row} {kind}.png"])
            with self.subTest(row=row, kind="object"):
                self.assertIn(json.dumps(values["object"], separators=(",", ":")), cards[f"{row} object.png"])
        for kind in ("text", "closing"):
            self.assertIn(values[kind], cards[f"problem {kind}.png"])

    def test_text_is_never_taken_for_a_number(self):
        # Counts given as text that reads as a number: no badge, and sorting
        # puts them after the numbers instead of among them.
        documents = {
            "alpha as text.png": measured_rows(Alpha_Pixels="5"),
            "clipped as text.png": measured_rows(Clipped_R="4"),
            "shadow as text.png": measured_rows(Shadow_G="4", Pixels="4"),
            "width 3.png": measured_rows(Width=3),
            "width as text.png": measured_rows(Width="2"),
            "width 10.png": measured_rows(Width=10),
            "width as object.png": measured_rows(Width={"valueOf": 1}),
        }
        root = os.path.join(self.temp.name, "texts")
        write_tree(root, documents)
        self.assertEqual(hostile_reports.check_tree(REPORT, root, self.template, self.page), [])
        self.page.open(pathlib.Path(root, "report.html").as_uri())
        badges = self.page.evaluate("[...document.querySelectorAll('.card')].filter(c => "
                                    "c.querySelector('.badge')).map(c => c.querySelector('h2').textContent)")
        self.assertEqual(badges, [])
        widths = self.page.evaluate("document.getElementById('view-table').click();"
                                    "document.querySelector('th[data-col=width]').click();"
                                    "[...document.querySelectorAll('#table-body td.width')].map(c => c.textContent)")
        self.assertEqual(widths, ["2", "2", "2", "3", "10", "2", '{"valueOf":1}'])

    def test_hostile_trees(self):
        """A sample of the fuzzer's trees; scripts/fuzz-report runs it longer."""
        result = hostile_reports.fuzz(REPORT, SOURCE, documents=300, seed=20261216)
        self.assertGreaterEqual(result["documents"], 300)
        self.assertEqual(result["findings"], [])


def quality(schema=2, visible=4, source=None, **counts):
    """qc.json of a 4-pixel image of mid-tones: half of it below 16 and a
    quarter white unless counts say otherwise."""
    figures = {"below_16": 2, "above_235": 0, "all_channels_255": 1, "all_channels_0": 0, **counts}
    document = {"qc_schema": schema, "width": 2, "height": 2, "pixels": 4,
                "luma": {"mean": 128, "p01": 10, "p99": 240, "below_16": figures["below_16"],
                         "above_235": figures["above_235"]},
                "all_channels_255": figures["all_channels_255"], "all_channels_0": figures["all_channels_0"],
                "chroma": {"mean": 0.25}}
    if schema >= 2:
        document["visible_pixels"] = visible
        document["source"] = source if source is not None else {
            "format": "png", "bits_per_channel": 8, "channels": "rgb", "icc_profile": None, "icc_srgb": None,
            "orientation": 1, "effective_bits": 8}
    return document


ADOBE_16 = {"format": "png", "bits_per_channel": 16, "channels": "rgba", "icc_profile": "Adobe RGB (1998)",
            "icc_srgb": False, "orientation": 1, "effective_bits": 8}
# Each image's qc.json, and the cells of summary.csv it makes at the defaults.
QUALITY = {
    "schema 1.png": (quality(schema=1), {"below_16_pct": "50.0000", "all_255_pct": "25.0000", "luma_mean": "128",
                                         "bits": "", "channels": "", "icc_profile": "", "effective_bits": ""}),
    "half visible.png": (quality(visible=2), {"below_16_pct": "100.0000", "all_255_pct": "50.0000", "bits": "8",
                                               "channels": "rgb", "icc_profile": "", "effective_bits": "8"}),
    "opaque.png": (quality(below_16=0, all_channels_255=0), {"below_16_pct": "0.0000", "all_255_pct": "0.0000"}),
    "nothing visible.png": (quality(visible=0), {"below_16_pct": "", "all_255_pct": "", "luma_mean": "",
                                                 "luma_p99": "", "chroma_mean": ""}),
    "visible as text.png": (quality(visible="4"), {"below_16_pct": "", "luma_mean": "128"}),
    "adobe 16.png": (quality(below_16=0, all_channels_255=0, source=ADOBE_16),
                     {"bits": "16", "channels": "rgba", "icc_profile": "Adobe RGB (1998)", "effective_bits": "8",
                      "flags": "not-srgb;padded-depth"}),
    "palette.png": (quality(below_16=0, all_channels_255=0, source={"bits_per_channel": 8, "channels": "palette",
                                                                     "effective_bits": 4}),
                    {"bits": "8", "channels": "palette", "effective_bits": "4", "flags": ""}),
    "formula profile.png": (quality(below_16=0, all_channels_255=0, source={"icc_profile": "=HYPERLINK(\"x\")",
                                                                             "icc_srgb": True}),
                            {"icc_profile": "'=HYPERLINK(\"x\")", "flags": ""}),
    "wrong types.png": (quality(below_16=0, all_channels_255=0,
                                source={"bits_per_channel": "16", "channels": ["rgb"], "icc_profile": 5,
                                        "icc_srgb": "false", "effective_bits": 8.5}),
                        {"bits": "", "channels": "", "icc_profile": "", "effective_bits": "", "flags": ""}),
    "source as text.png": (quality(below_16=0, all_channels_255=0, source="png"), {"bits": "", "flags": ""}),
}


class QualityDocuments(unittest.TestCase):
    """qc.json of either schema, read back as outside input, into the
    summary's columns and flags; out-of-range only for video's range."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.temp.name, "tree")
        write_tree(cls.root, {name: measured_rows() for name in QUALITY})
        for name, (document, _) in QUALITY.items():
            with open(os.path.join(cls.root, name, "qc.json"), "w", encoding="utf-8") as f:
                json.dump(document, f)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def summary(self, *options):
        run = subprocess.run([REPORT, "summary", self.root, *options], capture_output=True, text=True, timeout=120)
        with open(os.path.join(self.root, "summary.csv"), encoding="utf-8", newline="") as f:
            rows = {row["path"]: row for row in csv.DictReader(f)}
        with open(os.path.join(self.root, "summary.jsonl"), encoding="utf-8") as f:
            lines = {record["path"]: record for record in map(json.loads, f)}
        return run, rows, lines

    def test_columns_of_either_schema(self):
        run, rows, lines = self.summary()
        self.assertEqual(run.returncode, 0, run.stderr)
        for name, (_, cells) in QUALITY.items():
            for column, cell in cells.items():
                with self.subTest(image=name, column=column):
                    self.assertEqual(rows[name][column], cell)
        self.assertEqual(lines["formula profile.png"]["icc_profile"], '=HYPERLINK("x")')
        self.assertIsNone(lines["wrong types.png"]["bits"])
        self.assertEqual(lines["adobe 16.png"]["effective_bits"], 8)

    def test_out_of_range_only_for_video(self):
        # Half the pixels below 16: 50 % of every pixel in schema 1, 100 % of
        # the visible half in schema 2.
        cases = [((), [], 0),
                 (("--range", "full"), [], 0),
                 (("--range", "video"), ["half visible.png", "schema 1.png"], 0),
                 (("--range=video", "--threshold", "out-of-range=60"), ["half visible.png"], 0),
                 (("--threshold", "out-of-range=60"), ["half visible.png"], 0),
                 (("--range", "video", "--fail-on", "out-of-range"), ["half visible.png", "schema 1.png"], 3),
                 (("--fail-on", "out-of-range"), [], 0),
                 (("--fail-on", "not-srgb,padded-depth"), [], 3)]
        for options, flagged, status in cases:
            with self.subTest(options=options):
                run, rows, _ = self.summary(*options)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(sorted(n for n, r in rows.items() if "out-of-range" in r["flags"].split(";")), flagged)
                self.assertIn(f"{len(flagged)} out-of-range" if flagged else "flagged (", run.stdout)
        before = summary_bytes(self.root)
        for options in (("--range", "full", "--threshold", "out-of-range=5"), ("--range", "limited"), ("--range",)):
            with self.subTest(options=options):
                run, _, _ = self.summary(*options)
                self.assertEqual(run.returncode, 2)
                self.assertTrue(run.stderr.startswith("vantrel-report: "), run.stderr)
        self.assertEqual(summary_bytes(self.root), before)

    def test_stored_range_is_kept_by_a_report(self):
        """A batch stores its range with its command; a summary without a
        command (--report-only) keeps it unless told otherwise."""
        run, _, _ = self.summary("--range", "video", "--command", "vantrel-batch --update in out --range video")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(self.root, "batch.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["range"], "video")
        for options, kept in (((), True), (("--range", "full"), False)):
            with self.subTest(options=options):
                _, rows, _ = self.summary(*options)
                self.assertEqual("out-of-range" in rows["schema 1.png"]["flags"], kept)
        with open(os.path.join(self.root, "batch.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["range"], "video", "a report stores nothing")
        os.remove(os.path.join(self.root, "batch.json"))


def can_mount():
    """Whether this process may mount a tmpfs in a mount namespace of its own
    (root, and a container that allows it)."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    with tempfile.TemporaryDirectory() as probe:
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "tmpfs", probe],
                              capture_output=True).returncode == 0


class ReportWrites(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="vantrel-report-writes-")
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)
        os.chmod(self.temp, 0o755)
        self.old = os.path.join(self.temp, "old")
        write_tree(self.old, {"a.png": measured_rows(), "b/c.png": measured_rows(Width=7)})
        self.assertEqual(subprocess.run([REPORT, "summary", self.old]).returncode, 0)
        # The same tree with more images: a summary that differs from the old.
        self.new = os.path.join(self.temp, "new")
        shutil.copytree(self.old, self.new)
        write_tree(self.new, {"a.png": measured_rows(), "b/c.png": measured_rows(Width=7),
                              **{f"more/{i}.png": measured_rows(Width=i) for i in range(40)}})
        reference = os.path.join(self.temp, "reference")
        shutil.copytree(self.new, reference)
        self.assertEqual(subprocess.run([REPORT, "summary", reference]).returncode, 0)
        self.new_summary = summary_bytes(reference)
        self.old_summary = summary_bytes(self.old)
        self.assertNotEqual(self.new_summary, self.old_summary)

    def assertFailedAndSaidWhy(self, runs, reason):
        for run in runs:
            self.assertNotEqual(run.returncode, 0, run.args)
            self.assertIn(reason, run.stderr, run.args)

    def assertWhole(self, files, old_only=False):
        """Each summary file holds the old bytes or, unless old_only, the
        whole new ones."""
        for name in SUMMARY_FILES:
            allowed = [self.old_summary[name]] + ([] if old_only else [self.new_summary[name]])
            self.assertIn(files[name], allowed, name)

    @unittest.skipUnless(can_mount(), "needs root and unshare to mount a tmpfs in a private mount namespace")
    def test_full_or_read_only_file_system(self):
        cases = [  # what is done to the mount, the reason, whether only the old files may be there
            ("dd if=/dev/zero of=$D/ballast bs=4096 2>/dev/null || true", "No space left on device", True),
            ("dd if=/dev/zero of=$D/ballast bs=4096 2>/dev/null || truncate -s -8192 $D/ballast",
             "No space left on device", False),
            ("mount -o remount,ro $D", "Read-only file system", True),
        ]
        for fault, reason, old_only in cases:
            with self.subTest(fault=fault):
                out = tempfile.mkdtemp(dir=self.temp)
                # The mount lives in the namespace of this shell only; what
                # the test reads is copied out before the shell ends.
                script = f"""set -e
D={out}/mnt; mkdir $D
mount -t tmpfs -o size=512k tmpfs $D
cp -a {self.new}/. $D/
cp {self.old}/summary.* {self.old}/report.html $D/
{fault}
set +e
"$0" summary $D 2>{out}/report.err; echo $? >{out}/report.status
VANTREL_REPORT="$0" "$1" --report-only $D 2>{out}/batch.err; echo $? >{out}/batch.status
mkdir {out}/after; cp $D/summary.csv $D/summary.jsonl $D/report.html {out}/after/
ls -A $D >{out}/listing"""
                subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, REPORT,
                                os.path.join(SOURCE, "scripts", "batch-analyse")], check=True, timeout=120)
                runs = []
                for name in ("report", "batch"):
                    with open(os.path.join(out, name + ".status")) as status, open(os.path.join(out, name + ".err")) as err:
                        runs.append(subprocess.CompletedProcess([name], int(status.read()), "", err.read()))
                self.assertFailedAndSaidWhy(runs, reason)
                self.assertWhole(summary_bytes(os.path.join(out, "after")), old_only)
                with open(os.path.join(out, "listing")) as f:
                    self.assertEqual(sorted(f.read().split()), sorted(os.listdir(self.new) + ["ballast"] * ("dd" in fault)),
                                     "no temporary left")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to run as nobody")
    def test_directory_without_write_permission(self):
        runs = report_and_batch(self.old, user=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        self.assertFailedAndSaidWhy(runs, "Permission denied")
        self.assertWhole(summary_bytes(self.old), old_only=True)

    def test_no_link_or_directory_at_a_summary_name_is_written_through(self):
        victim = os.path.join(self.temp, "victim")
        for name in SUMMARY_FILES:
            for kind in ("link", "directory"):
                with self.subTest(name=name, kind=kind):
                    tree = os.path.join(self.temp, f"{kind}-{name}")
                    shutil.copytree(self.new, tree)
                    with open(victim, "wb") as f:
                        f.write(b"mine\n")
                    os.remove(os.path.join(tree, name))
                    if kind == "link":
                        os.symlink(victim, os.path.join(tree, name))
                    else:
                        os.mkdir(os.path.join(tree, name))
                    runs = report_and_batch(tree)
                    self.assertFailedAndSaidWhy(runs, f"{name}: a link, directory or other file")
                    with open(victim, "rb") as f:
                        self.assertEqual(f.read(), b"mine\n")
                    self.assertEqual(os.path.islink(os.path.join(tree, name)), kind == "link")
                    for other in SUMMARY_FILES:
                        if other != name:
                            with open(os.path.join(tree, other), "rb") as f:
                                self.assertEqual(f.read(), self.new_summary[other], other)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    REPORT = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
