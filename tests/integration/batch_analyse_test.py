"""Runs scripts/batch-analyse (vantrel-batch, see docs/batch.md) on trees of
generated images, broken files and awkward names among them: a whole batch
with two jobs and its summary files, an interrupted batch that resumes, the
same batch spread over two "hosts" through a stand-in for ssh that runs the
jobs on this machine (nothing connects anywhere), the single-image tasks of a
job array and of its slices, later runs over a changed tree, and report.html
in headless Chromium. batch_hostile_trees_test.py runs it on trees meant to
break it.

Usage: batch_analyse_test.py VANTREL_QC SOURCE_DIR VANTREL_REPORT SCREENSHOT_PNG"""

import csv
import decimal
import json
import os
import pathlib
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402
from headless_page import HeadlessPage  # noqa: E402

TOOL = SCRIPT = REPORT = SCREENSHOT = None
SCOPE_FILES = {"rgb-histogram.png", "waveform.png", "vectorscope.png"}
# What a job leaves beside the document of a measured image, and of any.
QUALITY_FILES = {"qc.json", "thumbnail.jpg"}
JOB_FILES = {"result.json", "source.json"}
# The columns of summary.csv as vantrel-batch(1) documents them.
MEASUREMENTS = ["Width", "Height", "Pixels", "Mean R", "Mean G", "Mean B", "Clipped R", "Clipped G", "Clipped B",
                "Shadow R", "Shadow G", "Shadow B", "Alpha Pixels"]
COUNTED = ["Clipped R", "Clipped G", "Clipped B", "Shadow R", "Shadow G", "Shadow B", "Alpha Pixels"]
DOCUMENT_COLUMNS = ([m.lower().replace(" ", "_") for m in MEASUREMENTS]
                    + [c.lower().replace(" ", "_").replace("_pixels", "") + "_pct" for c in COUNTED])
COLUMNS = (["path", "status", "reason"] + DOCUMENT_COLUMNS
           + ["type", "flags", "luma_mean", "luma_p01", "luma_p99", "below_16_pct", "above_235_pct", "all_255_pct",
              "all_0_pct", "chroma_mean", "bits", "channels", "icc_profile", "effective_bits"])
# Names that a shell, a CSV file or a UTF-8 document could get wrong: one with
# a comma, quotes and a line feed, and one that is not valid UTF-8 (Latin-1
# e-acute) with a percent sign, which the output directory name escapes.
AWKWARD = {"quoted": 'reel 1/take "2", final\nversion.png', "latin1": os.fsdecode(b"stills/caf\xe9 100%.png")}


def share_text(percent):
    """A share as the summary writes it: four decimals of the double's exact
    value, a tie rounded up (as JavaScript's toFixed rounds)."""
    return str(decimal.Decimal(percent).quantize(decimal.Decimal("0.0001"), rounding=decimal.ROUND_HALF_UP))


def output_name(rel):
    """The output directory name vantrel-batch documents for an image path:
    each byte outside a valid UTF-8 sequence as %XX and, in such a path only,
    each % as %25."""
    text = os.fsencode(rel).decode("utf-8", errors="surrogateescape")
    if not any(0xDC80 <= ord(c) <= 0xDCFF for c in text):
        return text
    return "".join(f"%{ord(c) - 0xDC00:02X}" if 0xDC80 <= ord(c) <= 0xDCFF else
                   "%25" if c == "%" else c for c in text)


def document_rows(path):
    with open(path, encoding="utf-8") as document:
        rows = json.load(document)["data"]["Vantrel"]["value"]
    return {k: v for row in rows for k, v in row.items()}


def make_tree(root, count):
    """Writes count images below root, one of which does not decode, and
    some files that are no images; returns {relative path: (width, height)},
    with None for the file that does not decode."""
    folders = ["", "reel 1", "reel 1/shot's b", "stills/2024"]
    writers = [
        ("png", lambda w, h: imagegen.png_bytes(w, h, imagegen.gradient(w, h))),
        ("PNG", lambda w, h: imagegen.png_bytes(w, h, lambda x, y: (x % 256, 40, 200, 128), alpha=True)),
        ("bmp", lambda w, h: imagegen.bmp_bytes(w, h, imagegen.gradient(w, h))),
        ("tif", lambda w, h: imagegen.tiff_bytes(w, h, imagegen.gradient(w, h))),
        ("webp", lambda w, h: imagegen.solid_webp_bytes(w, h, (30, 60, 90))),
    ]
    expected = {}
    names = [os.path.join(folders[i % len(folders)], f"frame {i:02d}.{writers[i % len(writers)][0]}")
             for i in range(count - 3)] + [AWKWARD["quoted"], AWKWARD["latin1"]]
    for i, rel in enumerate(names):
        _, write = writers[i % len(writers)]
        width, height = 5 + 3 * i, 3 + (7 * i) % 17
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(root, rel), "wb") as f:
            f.write(write(width, height))
        expected[rel] = (width, height)
    # Analysed, but reported as a problem in its document.
    with open(os.path.join(root, "stills", "broken.png"), "wb") as f:
        f.write(b"not an image\n")
    expected["stills/broken.png"] = None
    # Not images: left out of the batch.
    for name in ("notes.txt", "reel 1/clip.gif", "stills/README"):
        with open(os.path.join(root, name), "w") as f:
            f.write("x\n")
    return expected


def read_joblog(path):
    """[(seq, host, exit value, signal)] in the order of the log."""
    # The commands in the log hold image names byte for byte.
    with open(path, encoding="utf-8", errors="surrogateescape") as log:
        lines = log.read().splitlines()
    assert lines[0].split("\t")[:2] == ["Seq", "Host"], lines[0]
    entries = []
    for line in lines[1:]:
        fields = line.split("\t")
        entries.append((int(fields[0]), fields[1], int(fields[6]), int(fields[7])))
    return entries


def read_list(output):
    with open(os.path.join(output, "images.list"), "rb") as f:
        return [os.fsdecode(name) for name in f.read().split(b"\0") if name]


def read_summary(output):
    """summary.csv as a list of {column: text}, read by Python's CSV reader,
    after checking the header."""
    with open(os.path.join(output, "summary.csv"), encoding="utf-8", newline="") as f:
        reader = csv.reader(f, strict=True)
        header = next(reader)
        assert header == COLUMNS, header
        return [dict(zip(header, line, strict=True)) for line in reader]


# Root reads every folder whatever its mode; without these capabilities it
# is held to the owner's bits as anyone else.
AS_FILE_OWNER = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] if os.geteuid() == 0 else []


def batch(*arguments, scopes=None, tool=None, cwd=None, tmpdir=None, as_file_owner=False):
    environment = dict(os.environ, VANTREL=tool or TOOL, VANTREL_REPORT=REPORT)
    if tmpdir:
        environment["TMPDIR"] = tmpdir
    if scopes:
        environment["VANTREL_SCOPES"] = scopes
    command = (AS_FILE_OWNER if as_file_owner else []) + [SCRIPT, *arguments]
    return subprocess.run(command, env=environment, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=600, cwd=cwd)


def batch_on_terminal(*arguments):
    """Runs the script with a terminal as its standard streams; returns the
    exit status and what it printed."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.environ["VANTREL"] = TOOL
        os.environ["VANTREL_REPORT"] = REPORT
        os.execv(SCRIPT, [SCRIPT, *arguments])
    printed = b""
    while True:
        try:
            chunk = os.read(terminal, 65536)
        except OSError:  # the terminal is gone once the child has ended
            break
        if not chunk:
            break
        printed += chunk
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return os.waitstatus_to_exitcode(status), printed.decode(errors="replace")


def ended_after(test, run, sig, seconds):
    """What the batch run (a Popen in a session of its own, just sent sig)
    printed on standard error once it has ended; it and its session are
    killed, and the test fails, when it runs on for the seconds given."""
    try:
        return run.communicate(timeout=seconds)[1]
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        test.fail(f"the batch ran on for {seconds} s after {sig.name}")


def main(usage):
    """Runs the tests of the module that calls it, as tests of the batch do:
    with the arguments VANTREL_QC SOURCE_DIR VANTREL_REPORT."""
    global TOOL, SCRIPT, REPORT
    if len(sys.argv) != 4:
        sys.exit(usage)
    TOOL = os.path.abspath(sys.argv[1])
    SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    REPORT = os.path.abspath(sys.argv[3])
    unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2)


class BatchAnalyse(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        # A few dozen images for the whole batch, fewer where a batch runs
        # more than once.
        cls.trees = {}
        for name, count in (("many", 32), ("few", 10), ("array", 5), ("slices", 7)):
            root = os.path.join(cls.temp.name, name)
            cls.trees[name] = (root, make_tree(root, count))

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def output_dir(self, name):
        return os.path.join(self.temp.name, name)

    def assertDocuments(self, expected, output, skip=()):
        """Every image of the batch except those in skip has a document that
        measures it (or reports the broken file) and its scope images."""
        for rel, size in expected.items():
            if rel in skip:
                continue
            with self.subTest(image=rel):
                folder = os.path.join(output, output_name(rel))
                values = document_rows(os.path.join(folder, "result.json"))
                if size is None:
                    self.assertEqual(values["Status"], "UnsupportedOrMalformed")
                    self.assertEqual(set(os.listdir(folder)), JOB_FILES)
                else:
                    self.assertEqual((values["Width"], values["Height"]), size)
                    self.assertEqual(set(os.listdir(folder)), SCOPE_FILES | QUALITY_FILES | JOB_FILES)

    def assertSummary(self, output, images):
        """summary.csv and summary.jsonl hold one record per image of the
        list, in list order, each as the image's document tells it."""
        records = read_summary(output)
        self.assertEqual([r["path"] for r in records], [output_name(rel) for rel in images])
        with open(os.path.join(output, "summary.jsonl"), encoding="utf-8") as f:
            # Numbers as their text: a share is written with four decimals in both files.
            lines = [json.loads(line, parse_float=str) for line in f]
        self.assertEqual(len(lines), len(records))
        measured = [c for c in DOCUMENT_COLUMNS if not c.endswith("_pct")]
        for record, line in zip(records, lines):
            with self.subTest(image=record["path"]):
                self.assertEqual(list(line), COLUMNS)
                self.assertEqual({k: "" if v is None else str(v) for k, v in line.items()}, record)
                document = os.path.join(output, record["path"], "result.json")
                if not os.path.exists(document):
                    ran = os.path.exists(os.path.join(output, record["path"], "source.json"))
                    self.assertEqual(record["status"], "failed" if ran else "not-run")
                    self.assertEqual({record[c] for c in DOCUMENT_COLUMNS}, {""})
                    continue
                rows = document_rows(document)
                if "Status" in rows:
                    self.assertEqual((record["status"], record["reason"]), (rows["Status"], rows["Reason"]))
                    self.assertEqual(record["flags"], "problem")
                    self.assertEqual({record[c] for c in DOCUMENT_COLUMNS}, {""})
                    continue
                self.assertEqual((record["status"], record["reason"]), ("ok", ""))
                self.assertEqual([float(record[c]) for c in measured], [rows[m] for m in MEASUREMENTS])
                shares = [record[c] for c in DOCUMENT_COLUMNS if c.endswith("_pct")]
                self.assertEqual(shares, [share_text(100 * rows[c] / rows["Pixels"]) for c in COUNTED])

    def test_whole_batch_with_two_jobs(self):
        images, expected = self.trees["many"]
        output = self.output_dir("whole")
        status, printed = batch_on_terminal(images, output, "--jobs", "2")
        self.assertEqual(status, 0, printed)
        self.assertIn("100%", printed, "a progress line on the terminal")

        self.assertEqual(read_list(output), sorted(expected))
        log = read_joblog(os.path.join(output, "joblog.tsv"))
        self.assertEqual(sorted(seq for seq, _, _, _ in log), list(range(1, len(expected) + 1)))
        self.assertEqual({(code, signal) for _, _, code, signal in log}, {(0, 0)})
        self.assertDocuments(expected, output)
        self.assertSummary(output, sorted(expected))
        statuses = {r["path"]: r["status"] for r in read_summary(output)}
        self.assertEqual(statuses.pop("stills/broken.png"), "UnsupportedOrMalformed")
        self.assertEqual(set(statuses.values()), {"ok"})
        self.assertIn(output_name(AWKWARD["latin1"]), statuses)

    def test_interrupted_batch_resumes(self):
        images, expected = self.trees["few"]
        output = self.output_dir("interrupted")
        names = sorted(expected)
        # A directory where the third document belongs makes its job fail,
        # and --halt stops the batch there.
        blocked = names[2]
        os.makedirs(os.path.join(output, blocked, "result.json"))
        first = batch(images, output, "--jobs", "2", "--halt", "soon,fail=1")
        self.assertNotEqual(first.returncode, 0)
        log = read_joblog(os.path.join(output, "joblog.tsv"))
        self.assertIn((3, ":", 1, 0), log)
        self.assertLess(len(log), len(names), "the batch stopped early")

        # A finished job whose document is removed now shows whether the
        # resumed run skips finished jobs; a new image shows that the job
        # numbers keep naming the same images.
        finished_ok = [seq for seq, _, code, _ in log if code == 0]
        self.assertIn(1, finished_ok)
        os.remove(os.path.join(output, names[0], "result.json"))
        os.rmdir(os.path.join(output, blocked, "result.json"))
        added = os.path.join(images, "aaa first.png")
        with open(added, "wb") as f:
            f.write(imagegen.png_bytes(4, 4, imagegen.gradient(4, 4)))
        try:
            resumed = batch(images, output, "--jobs", "2", "--resume-failed")
        finally:
            os.remove(added)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        # Its progress counts the jobs it runs: those not finished before.
        rerun = len(names) - len(finished_ok)
        self.assertIn(f"100% ({rerun} of {rerun})", resumed.stderr)
        self.assertFalse(os.path.exists(os.path.join(output, "aaa first.png")))
        self.assertEqual(read_list(output), names)
        self.assertDocuments(expected, output, skip={names[0]})
        self.assertFalse(os.path.exists(os.path.join(output, names[0], "result.json")))

        log = read_joblog(os.path.join(output, "joblog.tsv"))
        runs = {}
        for seq, _, code, _ in log:
            runs.setdefault(seq, []).append(code)
        self.assertEqual(sorted(runs), list(range(1, len(names) + 1)))
        self.assertEqual(runs[3], [1, 0], "the failed job ran again")
        for seq in finished_ok:
            self.assertEqual(runs[seq], [0], f"finished job {seq} ran once")
        self.assertTrue(all(codes[-1] == 0 for codes in runs.values()))
        # The summary tells the state of the tree, not the job log: the job
        # that failed first is measured now, the removed document is missing.
        self.assertSummary(output, names)
        failed = [r["path"] for r in read_summary(output) if r["status"] == "failed"]
        self.assertEqual(failed, [output_name(names[0])], "it ran, and its document is gone")

        # Nothing is left to do: a further resume runs no job.
        again = batch(images, output, "--jobs", "2", "--resume")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(len(read_joblog(os.path.join(output, "joblog.tsv"))), len(log))

    def test_batch_spread_over_ssh_logins(self):
        # Stands in for ssh: takes what GNU parallel would send to a host and
        # runs it here instead, noting the host.
        calls = os.path.join(self.temp.name, "ssh-calls")
        stand_in = os.path.join(self.temp.name, "ssh-here")
        with open(stand_in, "w") as f:
            f.write(f"""#!/bin/bash
while [ $# -gt 0 ]; do
  case $1 in
    -[oplFi]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
echo "$1" >> {calls!r}
shift
# A log-in starts in the home directory, not where the batch was started.
cd /
[ "${{1:-}}" = -- ] && shift
# sshd gives the remote command the login shell in SHELL, and GNU
# parallel's remote side runs each job with it.
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
export SHELL=${{SHELL:-/bin/sh}}
exec bash -c "$*"
""")
        os.chmod(stand_in, 0o755)
        images, expected = self.trees["few"]
        # Both directories named through symbolic links, which the tool
        # refuses in a result path unless the script resolves them.
        output = self.output_dir("spread")
        os.makedirs(output)
        os.symlink(output, self.output_dir("spread-link"))
        os.symlink(images, self.output_dir("few-link"))
        hosts = ["127.0.0.2", "127.0.0.3"]
        # The tool named by a relative path, as docs/batch.md shows it.
        here = os.path.dirname(TOOL)
        run = batch(self.output_dir("few-link"), self.output_dir("spread-link"),
                    "--ssh", stand_in, "--sshlogin", ",".join("1/" + h for h in hosts),
                    tool=os.path.join(".", os.path.basename(TOOL)), cwd=here)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertDocuments(expected, output)
        log = read_joblog(os.path.join(output, "joblog.tsv"))
        self.assertEqual(len(log), len(expected))
        self.assertEqual({host for _, host, _, _ in log}, set(hosts))
        with open(calls) as f:
            self.assertEqual(sorted(set(f.read().split())), hosts)

    def test_job_array_tasks(self):
        images, expected = self.trees["array"]
        # Inside the input tree: the scope images written there are no input.
        output = os.path.join(images, "scopes")
        listed = batch("--list", images, output)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        count = int(listed.stdout)
        self.assertEqual(count, len(expected))
        names = read_list(output)
        for task in (1, count):
            with self.subTest(task=task):
                self.assertEqual(batch("--task", str(task), images, output).returncode, 0)
        done = {rel for rel in names if os.path.exists(os.path.join(output, output_name(rel), "result.json"))}
        self.assertEqual(done, {names[0], names[-1]})
        self.assertDocuments(expected, output, skip=set(names[1:-1]))

        # VANTREL_SCOPES chooses the scopes of every job.
        self.assertEqual(batch("--task", "2", images, output, scopes="vectorscope, Waveform").returncode, 0)
        self.assertEqual(set(os.listdir(os.path.join(output, output_name(names[1])))),
                         {"vectorscope.png", "waveform.png"} | QUALITY_FILES | JOB_FILES)
        self.assertEqual(batch("--task", str(count + 1), images, output).returncode, 2)
        self.assertEqual(batch("--list", images, output).stdout, listed.stdout)
        self.assertEqual(read_list(output), names)

    def test_job_array_slices(self):
        images, expected = self.trees["slices"]
        output = self.output_dir("slice-scopes")
        names = sorted(expected)

        def ran():
            return {rel: os.stat(os.path.join(output, output_name(rel), "source.json")).st_mtime_ns
                    for rel in names if os.path.exists(os.path.join(output, output_name(rel), "source.json"))}

        # No more slices than images.
        self.assertEqual(batch("--list", images, output, "--tasks", "99").stdout, f"{len(names)}\n")
        listed = batch("--list", images, output, "--tasks", "3")
        self.assertEqual((listed.returncode, listed.stdout), (0, "3\n"), listed.stderr)
        slices = []
        for task in (1, 2, 3):
            before = ran()
            run = batch("--task", str(task), "--tasks", "3", images, output)
            self.assertEqual(run.returncode, 0, run.stderr)
            slices.append(sorted(set(ran()) - set(before), key=names.index))
            log = read_joblog(os.path.join(output, "task-logs", f"task-{task}.tsv"))
            self.assertEqual(sorted(seq for seq, _, _, _ in log), list(range(1, len(slices[-1]) + 1)))
        # Contiguous slices in list order, of sizes one apart at most, that
        # together make the list.
        self.assertEqual([rel for s in slices for rel in s], names)
        self.assertLessEqual(max(map(len, slices)) - min(map(len, slices)), 1)
        self.assertDocuments(expected, output)

        # A task run again finds its log and measures nothing anew.
        before = ran()
        again = batch("--task", "2", "--tasks", "3", images, output)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"{len(slices[1])} of them measured before", again.stderr)
        self.assertEqual(ran(), before)

        fresh = self.output_dir("slices-unlisted")
        for arguments, why in (
                (["--task", "4", "--tasks", "3", images, output], "none numbered 4"),
                # The logs are of three slices: two would number other images.
                (["--task", "1", "--tasks", "2", images, output], "give --tasks 3"),
                (["--task", "1", "--tasks", "0", images, output], "whole number"),
                (["--tasks", "2", images, output], "--tasks only goes with"),
                (["--task", "1", "--tasks", "2", images, fresh], "holds no images.list"),
                ([images, output, "--", "--jobs", "2"], "only go with --slurm")):
            with self.subTest(arguments=arguments):
                refused = batch(*arguments)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(why, refused.stderr)
        self.assertEqual(ran(), before)
        # Listed anew, the images get new job numbers: the old logs go.
        self.assertEqual(batch("--list", images, output).returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(output, "task-logs")))

    def test_later_runs_over_a_changed_tree(self):
        images = os.path.join(self.temp.name, "changing")
        output = self.output_dir("changing-out")
        # Without the outputs that the job-array test leaves inside that tree.
        shutil.copytree(self.trees["array"][0], images, ignore=shutil.ignore_patterns("scopes"))
        names = sorted(self.trees["array"][1])
        measured = [n for n in names if n != "stills/broken.png"]
        self.assertEqual(batch(images, output).returncode, 0)

        # A run with fewer scopes leaves no older scope image beside its
        # document.
        self.assertEqual(batch(images, output, scopes="waveform").returncode, 0)
        for rel in measured:
            self.assertEqual(set(os.listdir(os.path.join(output, output_name(rel)))),
                             {"waveform.png"} | QUALITY_FILES | JOB_FILES, rel)
        self.assertEqual(read_summary(output)[0]["width"], str(self.trees["array"][1][names[0]][0]))

        # Images removed from the tree: what the batch wrote for them goes,
        # a file of the user's stays, and so does its directory.
        kept, gone = measured[0], measured[1]
        for rel in (kept, gone):
            os.remove(os.path.join(images, rel))
        with open(os.path.join(output, output_name(kept), "notes.txt"), "w") as f:
            f.write("mine\n")
        self.assertEqual(batch(images, output).returncode, 0)
        self.assertEqual(os.listdir(os.path.join(output, output_name(kept))), ["notes.txt"])
        self.assertFalse(os.path.lexists(os.path.join(output, output_name(gone))))
        remaining = [n for n in names if n not in (kept, gone)]
        self.assertSummary(output, remaining)
        self.assertEqual(sorted(os.listdir(output)), sorted(
            {"images.list", "outputs.list", "joblog.tsv", "batch.json", "summary.csv", "summary.jsonl",
             "report.html"}
            | {output_name(n).split("/")[0] for n in remaining + [kept]}))

        # --report-only rebuilds the same summary from the tree and runs no job.
        summary = {}
        for name in ("summary.csv", "summary.jsonl", "report.html"):
            with open(os.path.join(output, name), "rb") as f:
                summary[name] = f.read()
            os.remove(os.path.join(output, name))
        with open(os.path.join(output, "joblog.tsv"), "rb") as f:
            log = f.read()
        rebuilt = batch("--report-only", output)
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stderr)
        for name, content in summary.items():
            with open(os.path.join(output, name), "rb") as f:
                self.assertEqual(f.read(), content, name)
        with open(os.path.join(output, "joblog.tsv"), "rb") as f:
            self.assertEqual(f.read(), log)
        self.assertEqual(batch("--report-only", images).returncode, 2, "no images.list there")

    def test_report_in_browser(self):
        images, expected = self.trees["few"]
        output = self.output_dir("report")
        self.assertEqual(batch(images, output, "--jobs", "2").returncode, 0)
        records = read_summary(output)

        with HeadlessPage(1400, 1000, timeout=120) as page:
            page.open(pathlib.Path(output, "report.html").as_uri())
            # The cards of images that were not measured stand in a box of
            # their own; by their data-index all are in list order.
            in_list_order = "[...document.querySelectorAll('.card')].sort((a, b) => a.dataset.index - b.dataset.index)"
            titles = page.evaluate(in_list_order + ".map(c => c.querySelector('h2').textContent)")
            self.assertEqual(titles, [r["path"] for r in records])

            # Every thumbnail links to a scope image of its own image's
            # directory, by a path relative to the page.
            links = page.evaluate(in_list_order + ".map(c => "
                                  "[...c.querySelectorAll('.scopes a')].map(a => [a.getAttribute('href'), "
                                  "a.querySelector('img').getAttribute('src'), a.querySelector('img').loading]))")
            for record, card in zip(records, links):
                with self.subTest(image=record["path"]):
                    files = [] if record["status"] != "ok" else ["rgb-histogram.png", "waveform.png", "vectorscope.png"]
                    self.assertEqual([urllib.parse.unquote(href) for href, _, _ in card],
                                     [f"{record['path']}/{f}" for f in files])
                    self.assertEqual({(href == src, lazy) for href, src, lazy in card}, {(True, "lazy")} if files else set())

            # Sorting by a column, both ways; images without a width last.
            widths = page.evaluate("document.getElementById('view-table').click();"
                                   "document.querySelector('th[data-col=width]').click();"
                                   "[...document.querySelectorAll('#table-body td.width')].map(c => c.textContent)")
            known = [r["width"] for r in records if r["width"]]
            self.assertEqual(widths, sorted(known, key=int) + [""] * (len(records) - len(known)))
            widths = page.evaluate("document.querySelector('th[data-col=width]').click();"
                                   "document.getElementById('view-cards').click();"
                                   "[...document.querySelectorAll('.card:not(.compact) h2')].map(h => h.textContent)")
            by_width = {r["path"]: int(r["width"]) for r in records if r["width"]}
            self.assertEqual([by_width[p] for p in widths], sorted((int(w) for w in known), reverse=True))

            # The filter on the flags that the result documents alone raise,
            # at the batch's thresholds and at another set on the page (the
            # transparent frames are transparent throughout).
            transparent = [r["path"] for r in records if r["alpha_pixels"] not in ("", "0")]
            self.assertTrue(0 < len(transparent) < len(records))
            cases = [("all", "", lambda r: True),
                     ("problem", "", lambda r: r["status"] not in ("ok", "not-run")),
                     ("transparent", "", lambda r: r["path"] in transparent),
                     ("transparent", "99.5", lambda r: r["path"] in transparent),
                     ("transparent", "100", lambda r: False)]
            for show, limit, wanted in cases:
                with self.subTest(filter=show, transparent=limit):
                    shown = page.evaluate(f"""(() => {{
                        document.getElementById('threshold-reset').click();
                        const field = document.getElementById('threshold-transparent');
                        if ('{limit}') {{ field.value = '{limit}'; field.dispatchEvent(new Event('input')); }}
                        const filter = document.getElementById('filter');
                        filter.value = '{show}'; filter.dispatchEvent(new Event('change'));
                        return [...document.querySelectorAll('.card')].filter(c => !c.hidden)
                                   .map(c => c.querySelector('h2').textContent).sort(); }})()""")
                    self.assertEqual(shown, sorted(r["path"] for r in records if wanted(r)))

            # The page as a colourist first sees it, with the thumbnails on
            # screen loaded, for a person to look at.
            page.evaluate("""(async () => {
                document.getElementById('threshold-reset').click();
                document.getElementById('filter').value = 'all';
                document.getElementById('filter').dispatchEvent(new Event('change'));
                document.getElementById('sort').value = 'list';
                document.getElementById('sort').dispatchEvent(new Event('change'));
                const onScreen = [...document.images].filter(i => i.getBoundingClientRect().top < innerHeight);
                await Promise.all(onScreen.map(i => i.complete ? null : new Promise(r => { i.onload = r; i.onerror = r; })));
                return onScreen.length; })()""")
            page.screenshot(SCREENSHOT)
            self.assertEqual(page.errors, [])
        with open(SCREENSHOT, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    TOOL = os.path.abspath(sys.argv[1])
    SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    REPORT = os.path.abspath(sys.argv[3])
    SCREENSHOT = os.path.abspath(sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
