"""Runs scripts/batch-analyse (vantrel-batch) as a quality-control job would:
flags and the qc columns of the summary on a tree of known exposures,
clipping, range and transparency with broken files of every kind, read back
with Python's csv module and with jq; --fail-on and its exit statuses; an
incomplete batch and the command that finishes it; --update over a tree that
changes; --help and the progress lines.

Usage: batch_qc_test.py VANTREL_QC SOURCE_DIR VANTREL_REPORT"""

import csv
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_analyse_test as base  # noqa: E402
import imagegen  # noqa: E402
from batch_analyse_test import share_text  # noqa: E402

TOOL = SCRIPT = REPORT = None
ME = "vantrel-batch"  # the name the script goes by, which starts each of its lines
FLAG_STATUS = 110
VOCABULARY = ["problem", "not-run", "underexposed", "overexposed", "highlights-clipped", "shadows-crushed",
              "out-of-range", "transparent", "not-srgb", "padded-depth"]
QC_COLUMNS = ["type", "flags", "luma_mean", "luma_p01", "luma_p99", "below_16_pct", "above_235_pct",
              "all_255_pct", "all_0_pct", "chroma_mean", "bits", "channels", "icc_profile", "effective_bits"]
SHARE = re.compile(r"^-?\d+\.\d{4}$")
SIZE = (64, 48)


def grey(value):
    return lambda x, y: (value(x, y),) * 3


def write(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def png(pixel, alpha=False):
    return imagegen.png_bytes(*SIZE, pixel, alpha=alpha)


# Images whose flags follow from their pixels at any sensible thresholds,
# with the flags they must raise; then files that are no image of their kind.
EXPOSURES = {
    # Mid-tones only, inside the broadcast range.
    "exposure/mid.png": (png(lambda x, y: (60 + 2 * x, 50 + 2 * y, 90 + x)), set()),
    # A frame darkened to almost nothing.
    "exposure/dark.png": (png(grey(lambda x, y: 4 + (x + y) % 24)), {"underexposed", "out-of-range"}),
    # Half of it white, the rest bright.
    "exposure/white.png": (png(lambda x, y: (255, 255, 255) if x < 32 else (215 + y % 20, 220, 225)),
                           {"overexposed", "highlights-clipped", "out-of-range"}),
    # Two fifths black, the rest mid-grey (of levels that need all 8 bits).
    "exposure/black.png": (png(lambda x, y: (0, 0, 0) if y < 19 else (150, 163, 177)),
                           {"shadows-crushed", "out-of-range"}),
    # Mid-tones with half the pixels half transparent.
    "alpha/half.png": (png(lambda x, y: (101, 121, 141, 128 if x < 32 else 255), alpha=True), {"transparent"}),
}
BROKEN = {
    "broken/animation.png": (b"GIF89a\x01\x00\x01\x00\x00\x00\x00;", "gif"),
    "broken/notes.jpg": (b"frame 12 retake\nsee the log\n", "text"),
    "broken/empty.png": (b"", "empty"),
    "broken/noise.tif": (bytes([0x00, 0x9C, 0x13, 0xF7, 0x42, 0x00, 0x01, 0xFE] * 8), "unknown"),
    "broken/cut.png": (imagegen.png_bytes(*SIZE, imagegen.gradient(*SIZE))[:60], "png"),
    "broken/drawing.png": (b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>\n', "svg"),
    "broken/scan.png": (b"P6\n2 2\n255\n" + bytes(range(12)), "ppm"),
    "broken/icon.png": (b"\x00\x00\x01\x00\x01\x00\x10\x10" + bytes(14), "ico"),
}


def make_tree(root):
    for rel, (data, _) in EXPOSURES.items():
        write(root, rel, data)
    for rel, (data, _) in BROKEN.items():
        write(root, rel, data)


def batch(*arguments, env=None):
    environment = {**os.environ, "VANTREL": TOOL, "VANTREL_REPORT": REPORT, **(env or {})}
    return subprocess.run([SCRIPT, *arguments], env=environment, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=600)


def read_csv(output):
    with open(os.path.join(output, "summary.csv"), encoding="utf-8", newline="") as f:
        reader = csv.reader(f, strict=True)
        header = next(reader)
        return header, {row[0]: dict(zip(header, row, strict=True)) for row in reader}


def jq(output, program):
    """jq's raw output over summary.jsonl, as a list of lines."""
    run = subprocess.run(["jq", "-r", program, os.path.join(output, "summary.jsonl")],
                         capture_output=True, text=True, check=True)
    return run.stdout.splitlines()


def file_state(output, rel, name="result.json"):
    info = os.stat(os.path.join(output, rel, name))
    return info.st_ino, info.st_mtime_ns


class BatchQualityControl(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.images = os.path.join(cls.temp.name, "shots")
        make_tree(cls.images)
        cls.output = os.path.join(cls.temp.name, "qc")
        # Graded as frames for video, so that out-of-range is checked.
        cls.first = batch(cls.images, cls.output, "--jobs", "2", "--range", "video")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_flags_types_and_qc_columns(self):
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        header, records = read_csv(self.output)
        self.assertEqual(header[-len(QC_COLUMNS):], QC_COLUMNS)
        self.assertEqual(sorted(records), sorted(list(EXPOSURES) + list(BROKEN)))
        with open(os.path.join(self.output, "batch.json"), encoding="utf-8") as f:
            stored = json.load(f)
        thresholds = stored["thresholds"]
        self.assertEqual(stored["range"], "video")

        for rel, (_, flags) in EXPOSURES.items():
            with self.subTest(image=rel):
                record = records[rel]
                self.assertEqual((record["status"], record["type"]), ("ok", "png"))
                self.assertEqual(record["flags"], ";".join(f for f in VOCABULARY if f in flags))
                with open(os.path.join(self.output, rel, "qc.json"), encoding="utf-8") as f:
                    qc = json.load(f)
                luma, pixels = qc["luma"], qc["pixels"]
                self.assertEqual([float(record[c]) for c in ("luma_mean", "luma_p01", "luma_p99", "chroma_mean")],
                                 [luma["mean"], luma["p01"], luma["p99"], qc["chroma"]["mean"]])
                shares = {"below_16_pct": luma["below_16"], "above_235_pct": luma["above_235"],
                          "all_255_pct": qc["all_channels_255"], "all_0_pct": qc["all_channels_0"]}
                for column, count in shares.items():
                    self.assertEqual(record[column], share_text(100 * count / pixels), column)
                # The rules as documented, at the thresholds the summary used.
                share = {c: 100 * n / pixels for c, n in shares.items()}
                alpha = float(record["alpha_pct"])
                expected = {
                    "underexposed": luma["mean"] < thresholds["underexposed-mean"]
                                    and luma["p99"] < thresholds["underexposed-p99"],
                    "overexposed": luma["mean"] > thresholds["overexposed-mean"]
                                   and luma["p01"] > thresholds["overexposed-p01"],
                    "highlights-clipped": share["all_255_pct"] > thresholds["highlights-clipped"],
                    "shadows-crushed": share["all_0_pct"] > thresholds["shadows-crushed"],
                    "out-of-range": stored["range"] == "video"
                                    and share["below_16_pct"] + share["above_235_pct"] > thresholds["out-of-range"],
                    "transparent": alpha > thresholds["transparent"],
                }
                self.assertEqual({f for f, raised in expected.items() if raised}, flags)

        for rel, (_, kind) in BROKEN.items():
            with self.subTest(image=rel):
                record = records[rel]
                self.assertNotIn(record["status"], ("ok", "failed", "not-run"))
                self.assertEqual((record["type"], record["flags"]), (kind, "problem"))
                self.assertEqual({record[c] for c in QC_COLUMNS[2:]}, {""})

        # Every share in both files has four decimals and no exponent.
        for record in records.values():
            for column, text in record.items():
                if column.endswith("_pct") and text:
                    self.assertRegex(text, SHARE, (record["path"], column))
        with open(os.path.join(self.output, "summary.jsonl"), encoding="utf-8") as f:
            tokens = re.findall(r'"[a-z0-9_]+_pct":([^,}]+)', f.read())
        self.assertTrue(tokens)
        self.assertEqual([t for t in tokens if t != "null" and not SHARE.match(t)], [])

        # The questions a QC engineer asks, answered by jq.
        self.assertEqual(sorted(jq(self.output, 'select(.flags | split(";") | index("underexposed")) | .path')),
                         ["exposure/dark.png"])
        self.assertEqual(sorted(jq(self.output, 'select(.type == "gif") | .path')), ["broken/animation.png"])
        self.assertEqual(jq(self.output, 'select(.path == "exposure/white.png") | .all_255_pct == 50'), ["true"])

    def test_fail_on_gates_on_the_named_flags(self):
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        cases = [(["--fail-on", "problem"], FLAG_STATUS), (["--fail-on=transparent,overexposed"], FLAG_STATUS),
                 (["--fail-on", "not-run"], 0), (["--fail-on", "not-run,underexposed"], FLAG_STATUS),
                 ([], 0), (["--fail-on", "blurry"], 2), (["--threshold", "transparent=many"], 2),
                 (["--threshold", "exposure=3"], 2)]
        for options, status in cases:
            with self.subTest(options=options):
                run = batch("--report-only", self.output, *options)
                self.assertEqual(run.returncode, status, run.stderr)
                if status == 2:
                    self.assertTrue(run.stderr.strip())
        # A threshold raised above every image's share clears its flag, and
        # the gate with it; the page states what it used.
        run = batch("--report-only", self.output, "--threshold", "transparent=60", "--fail-on", "transparent")
        self.assertEqual(run.returncode, 0, run.stderr)
        _, records = read_csv(self.output)
        self.assertNotIn("transparent", records["alpha/half.png"]["flags"])
        # A whole batch gates the same way, after writing its summary.
        other = os.path.join(self.temp.name, "gated")
        run = batch(os.path.join(self.images, "broken"), other, "--fail-on", "problem")
        self.assertEqual(run.returncode, FLAG_STATUS, run.stderr)
        self.assertTrue(os.path.exists(os.path.join(other, "summary.csv")))
        self.assertEqual(batch("--report-only", self.output).returncode, 0)

    def test_range_decides_whether_out_of_range_is_checked(self):
        """out-of-range is a check of video's legal range: off for full-range
        stills unless --range video or an out-of-range threshold asks for it."""
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        _, records = read_csv(self.output)
        outside = {rel: float(records[rel]["below_16_pct"]) + float(records[rel]["above_235_pct"]) for rel in EXPOSURES}

        def raising(threshold):
            return sorted(rel for rel, share in outside.items() if share > threshold)

        self.assertEqual(raising(10), sorted(rel for rel, (_, flags) in EXPOSURES.items() if "out-of-range" in flags))
        cases = [([], raising(10), "video"),                 # the stored range
                 (["--range", "full"], [], "full"),
                 (["--range=video"], raising(10), "video"),
                 (["--range", "full", "--range", "video", "--threshold", "out-of-range=40"], raising(40), "video"),
                 (["--threshold", "out-of-range=0"], raising(0), "video")]
        for options, wanted, shown in cases:
            with self.subTest(options=options):
                run = batch("--report-only", self.output, "--fail-on", "out-of-range", *options)
                self.assertEqual(run.returncode, FLAG_STATUS if wanted else 0, run.stderr)
                _, records = read_csv(self.output)
                self.assertEqual(sorted(r for r in EXPOSURES if "out-of-range" in records[r]["flags"].split(";")), wanted)
                tally = [line for line in run.stderr.splitlines() if " images: " in line][0]
                self.assertEqual(" out-of-range" in tally, bool(wanted), tally)
                with open(os.path.join(self.output, "report.html"), encoding="utf-8") as f:
                    self.assertIn(f'"range":"{shown}"', f.read())
        # A fresh batch starts from the default: full range.
        other = os.path.join(self.temp.name, "stills")
        run = batch(os.path.join(self.images, "exposure"), other, "--fail-on", "out-of-range")
        self.assertEqual(run.returncode, 0, run.stderr)
        _, records = read_csv(other)
        self.assertEqual([r for r in records.values() if "out-of-range" in r["flags"]], [])
        with open(os.path.join(other, "batch.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["range"], "full")
        # A range that is neither, and full with a threshold for video's check,
        # are refused before anything runs.
        for options in (["--range", "limited"], ["--range", "full", "--threshold", "out-of-range=5"], ["--range"]):
            with self.subTest(options=options):
                refused = os.path.join(self.temp.name, "refused")
                run = batch(os.path.join(self.images, "exposure"), refused, *options)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertFalse(os.path.exists(os.path.join(refused, "images.list")))
        self.assertEqual(batch("--report-only", self.output).returncode, 0)

    def test_help_and_wrong_command_lines(self):
        for arguments in (["--help"], [self.images, self.output, "--help"], ["-h"]):
            run = batch(*arguments)
            self.assertEqual(run.returncode, 0, arguments)
            self.assertIn("--fail-on", run.stdout)
            self.assertIn("--version", run.stdout)
            self.assertIn("--range full|video", run.stdout)
            self.assertEqual(run.stderr, "")
        # The batch's version is the tools' own: the project's, as its helper
        # and vantrel-qc tell it.
        with open(os.path.join(os.path.dirname(os.path.dirname(SCRIPT)), "CMakeLists.txt")) as f:
            version = re.search(r"project\(vantrel VERSION ([^ )]+)", f.read()).group(1)
        for arguments in (["--version"], [self.images, self.output, "--version"]):
            run = batch(*arguments)
            self.assertEqual((run.returncode, run.stdout, run.stderr), (0, f"vantrel-batch {version}\n", ""), arguments)
        qc = subprocess.run([base.TOOL, "--version"], capture_output=True, text=True)
        self.assertEqual((qc.returncode, qc.stdout), (0, f"vantrel-qc {version}\n"))
        helper = subprocess.run([base.REPORT, "--version"], capture_output=True, text=True)
        self.assertEqual((helper.returncode, helper.stdout), (0, f"vantrel-report {version}\n"))
        for arguments in ([], ["--bogus"], [self.images], ["--update=later", self.images, self.output],
                          ["--list", self.images, self.output, "--update"]):
            run = batch(*arguments)
            self.assertEqual(run.returncode, 2, arguments)
            self.assertTrue(run.stderr.strip(), arguments)

    def test_progress_without_a_terminal(self):
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        lines = self.first.stderr.splitlines()
        total = len(EXPOSURES) + len(BROKEN)
        progress = [line for line in lines if re.match(ME + r": \d+% \(\d+ of \d+\)", line)]
        self.assertEqual(len(progress), total, "one line per image: each is more than a percent")
        self.assertIn(f"100% ({total} of {total})", progress[-1])
        tally = [line for line in lines if line.startswith(f"{ME}: {total} images: ")]
        self.assertEqual(len(tally), 1, lines)
        self.assertRegex(tally[0], rf"5 measured.*\b1 underexposed\b.*{len(BROKEN)} problems.*; {total} run in \dm\d\ds$")
        self.assertTrue(lines[-1].startswith(f"{ME}: summary in "))

    def test_progress_on_a_terminal(self):
        output = os.path.join(self.temp.name, "watched")
        status, text = base.batch_on_terminal(os.path.join(self.images, "exposure"), output, "--jobs", "1")
        self.assertEqual(status, 0, text)
        draws = [d for d in re.split(r"\r\x1b\[K", text) if d.strip()]
        for name in ("mid.png", "dark.png", "white.png", "black.png"):
            drawn = [d for d in draws if name in d]
            self.assertEqual(len(drawn), 1, (name, draws))
            self.assertEqual(drawn[0].count(name), 1, "each path once")
        self.assertRegex(text, "\r?\n" + ME + ": 4 images: ", "the tally starts on a line of its own")

    def test_incomplete_batch_names_the_command_that_finishes_it(self):
        images = os.path.join(self.temp.name, "incomplete")
        output = os.path.join(self.temp.name, "incomplete-out")
        for i in range(6):
            write(images, f"frame {i}.png", png(lambda x, y, i=i: (61 + 30 * i, 151, 171)))
        # The tool fails on the second image, and --halt stops the batch
        # there: the rest never runs.
        failing = os.path.join(self.temp.name, "fails-on-frame-1")
        with open(failing, "w") as f:
            f.write(f'#!/bin/sh\ncase "$*" in *"frame 1.png"*) exit 1 ;; esac\nexec {shlex.quote(TOOL)} "$@"\n')
        os.chmod(failing, 0o755)
        run = batch(images, output, "--jobs", "1", "--halt", "now,fail=1", "--range", "video", env={"VANTREL": failing})
        self.assertNotEqual(run.returncode, 0)
        _, records = read_csv(output)
        statuses = [records[f"frame {i}.png"]["status"] for i in range(6)]
        self.assertEqual(statuses, ["ok", "failed"] + ["not-run"] * 4)
        self.assertEqual([records[f"frame {i}.png"]["flags"] for i in range(6)],
                         ["", "problem"] + ["not-run"] * 4)
        finish = [line for line in run.stderr.splitlines() if "finish the batch with: " in line]
        self.assertEqual(len(finish), 1, run.stderr)
        self.assertIn("4 images not run", finish[0])
        with open(os.path.join(output, "batch.json"), encoding="utf-8") as f:
            command = json.load(f)["command"]
        self.assertTrue(finish[0].endswith(command))
        self.assertIn("--update", shlex.split(command))
        self.assertIn("--range video", " ".join(shlex.split(command)), "the finishing run keeps the range")

        # The command, as printed, finishes the batch (once the tool works).
        self.assertIn(f"VANTREL={shlex.quote(failing)}", command)
        command = command.replace(f"VANTREL={shlex.quote(failing)}", f"VANTREL={shlex.quote(TOOL)}")
        finished = subprocess.run(["bash", "-c", command], env=dict(os.environ, VANTREL_REPORT=REPORT),
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        _, records = read_csv(output)
        self.assertEqual({r["status"] for r in records.values()}, {"ok"})
        self.assertNotIn("finish the batch", finished.stderr)
        with open(os.path.join(output, "batch.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["range"], "video")

    def test_update_measures_the_new_and_the_changed(self):
        images = os.path.join(self.temp.name, "growing")
        output = os.path.join(self.temp.name, "growing-out")
        bmp = lambda shade: imagegen.bmp_bytes(*SIZE, lambda x, y: (shade, 90, 160))  # noqa: E731
        for name in ("a.bmp", "b.bmp", "c.bmp", "d.bmp"):
            write(images, name, bmp(100))
        self.assertEqual(batch(images, output).returncode, 0)
        before = {name: file_state(output, name) for name in ("a.bmp", "b.bmp", "c.bmp")}

        write(images, "b.bmp", imagegen.png_bytes(8, 8, imagegen.gradient(8, 8)))  # new content and size
        os.utime(os.path.join(images, "c.bmp"), ns=(1, 1))                        # touched only
        os.remove(os.path.join(images, "d.bmp"))                                  # gone
        write(images, "new/e.bmp", bmp(30))                                       # added
        run = batch(images, output, "--update")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(file_state(output, "a.bmp"), before["a.bmp"], "unchanged: kept")
        for name in ("b.bmp", "c.bmp"):
            self.assertNotEqual(file_state(output, name), before[name], name)
        self.assertTrue(os.path.exists(os.path.join(output, "new/e.bmp", "qc.json")))
        self.assertFalse(os.path.lexists(os.path.join(output, "d.bmp")))
        self.assertFalse(os.path.exists(os.path.join(output, "joblog.tsv")))
        _, records = read_csv(output)
        self.assertEqual(sorted(records), ["a.bmp", "b.bmp", "c.bmp", "new/e.bmp"])
        self.assertEqual(records["b.bmp"]["width"], "8")
        self.assertRegex(run.stderr, ME + r": 4 images: .*; 3 run in ")

        # Nothing changed: nothing runs.
        state = {name: file_state(output, name) for name in records}
        self.assertEqual(batch(images, output, "--update").returncode, 0)
        self.assertEqual({name: file_state(output, name) for name in records}, state)

        # By content: the first such run has no digests to compare, so it
        # measures every image once; after that only a change of content
        # counts, even one that keeps the size, the time and the inode.
        self.assertEqual(batch(images, output, "--update=content").returncode, 0)
        state = {name: file_state(output, name) for name in records}
        os.utime(os.path.join(images, "c.bmp"), ns=(2, 2))
        path = os.path.join(images, "a.bmp")
        stat = os.stat(path)
        with open(path, "r+b") as f:
            f.seek(-3, os.SEEK_END)
            f.write(b"\x00\x00\x00")
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))
        self.assertEqual(batch(images, output, "--update").returncode, 0)
        self.assertEqual(file_state(output, "a.bmp"), state["a.bmp"], "size, time and inode alike")
        self.assertEqual(batch(images, output, "--update=content").returncode, 0)
        self.assertNotEqual(file_state(output, "a.bmp"), state["a.bmp"])
        self.assertNotEqual(file_state(output, "c.bmp"), state["c.bmp"], "the identity run measured it")
        after = file_state(output, "c.bmp")
        os.utime(os.path.join(images, "c.bmp"), ns=(3, 3))
        self.assertEqual(batch(images, output, "--update=content").returncode, 0)
        self.assertEqual(file_state(output, "c.bmp"), after, "touched, same content: kept")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    TOOL = os.path.abspath(sys.argv[1])
    SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    ME = os.path.basename(SCRIPT)
    REPORT = os.path.abspath(sys.argv[3])
    base.TOOL, base.SCRIPT, base.REPORT = TOOL, SCRIPT, REPORT
    unittest.main(argv=sys.argv[:1], verbosity=2)
