"""Runs `vantrel-batch --slurm` (scripts/batch-analyse, see docs/batch.md) on
a real single-node Slurm cluster started for the test (slurm_cluster.py)
whose MaxArraySize is smaller than the test's count of images: the job
array and the report job it submits, the summary they leave, a task run
again by hand that resumes its slice, and a submission that Slurm refuses.
Exits with slurm_cluster.SKIP_STATUS when the cluster cannot run here (a
failure under VANTREL_REQUIRE_ENGINES=1).

Usage: batch_slurm_test.py VANTREL_QC SOURCE_DIR VANTREL_REPORT"""

import json
import os
import re
import sys
import tempfile
import unittest
import unittest.mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_analyse_test as trees  # noqa: E402
from batch_analyse_test import batch  # noqa: E402
from slurm_cluster import SlurmCluster, skip_or_fail  # noqa: E402

CLUSTER = None
MAX_ARRAY_SIZE = 5
IMAGES = 12
SUBMITTED = re.compile(r"^[\w-]+: submitted job array (\d+) \((\d+) tasks? of up to (\d+) images\)"
                       r" and report job (\d+)$", re.M)


def source_times(output, names):
    """{image: modification time of its source.json, None when missing}:
    source.json is written anew whenever the image's job runs."""
    times = {}
    for rel in names:
        path = os.path.join(output, trees.output_name(rel), "source.json")
        times[rel] = os.stat(path).st_mtime_ns if os.path.exists(path) else None
    return times


def log_jobs(path):
    """[(job number, exit value)] of a task's job log."""
    with open(path, "rb") as log:
        # A command holds the image's name, line feeds too: only the lines
        # that start with a job number start a record.
        lines = [line.split(b"\t") for line in log.read().split(b"\n")[1:]]
    return [(int(f[0]), int(f[6])) for f in lines if len(f) > 8 and f[0].isdigit()]


def task_slice(logs, task):
    """The positions (from 1) of the images that a task says it measures,
    and how many at once, from the first line of its output."""
    with open(os.path.join(logs, f"task-{task}.out"), errors="replace") as f:
        said = re.search(r"task \d+ of \d+: images (\d+) to (\d+) of the \d+ to measure, .*; (.*) at once$",
                         f.read(), re.M)
    return (range(int(said.group(1)), int(said.group(2)) + 1), said.group(3)) if said else (None, None)


class BatchSlurm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        # Paths that a shell, sbatch's file name patterns (%a) and a job
        # script could get wrong.
        cls.images = os.path.join(cls.temp.name, "shots of 'reel' %a")
        cls.expected = trees.make_tree(cls.images, IMAGES)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def await_job(self, job):
        fields = CLUSTER.await_job(job)
        self.assertIsNotNone(fields, f"job {job} has not ended: {CLUSTER.run('squeue').stdout}")
        return fields

    def test_array_report_and_a_task_run_again(self):
        output = os.path.join(self.temp.name, "scopes $HOME %A")
        names = sorted(self.expected)
        # More tasks than the cluster allows: as many as it does, from 1.
        # The thresholds and flags reach the report job, sbatch's options
        # both jobs, which are held until the report job's dependency is seen.
        submitted = batch("--slurm", self.images, output, "--tasks", "50", "--threshold", "transparent=100",
                          "--fail-on", "problem", "--", "--job-name=vantrel-test", "--hold", "--cpus-per-task=2")
        self.assertEqual(submitted.returncode, 0, submitted.stderr)
        found = SUBMITTED.search(submitted.stdout)
        self.assertIsNotNone(found, submitted.stdout)
        array, count, per_task, report = map(int, found.groups())
        self.assertEqual((count, per_task), (MAX_ARRAY_SIZE - 1, 3))
        waiting = CLUSTER.job_fields(report)
        self.assertTrue(waiting and waiting[0]["Dependency"].startswith(f"afterany:{array}_"), waiting)
        self.assertEqual(CLUSTER.run("scontrol", "release", str(array), str(report)).returncode, 0)

        tasks = self.await_job(array)
        self.assertEqual(sorted(int(t["ArrayTaskId"]) for t in tasks), list(range(1, count + 1)))
        self.assertEqual({(t["JobState"], t["ExitCode"], t["JobName"]) for t in tasks},
                         {("COMPLETED", "0:0", "vantrel-test")}, tasks)
        report_job = self.await_job(report)
        # --fail-on problem, for the file that is no image.
        self.assertEqual((report_job[0]["JobName"], report_job[0]["ExitCode"]), ("vantrel-test", "110:0"), report_job)

        # The tasks measured contiguous slices that make the list, each job
        # of each slice once.
        logs = os.path.join(output, "task-logs")
        slices, at_once = zip(*(task_slice(logs, k) for k in range(1, count + 1)))
        self.assertEqual([p for s in slices for p in s], list(range(1, len(names) + 1)))
        # Each on the two CPUs Slurm gave it.
        self.assertEqual(set(at_once), {"2"})
        for k, positions in enumerate(slices, 1):
            self.assertEqual(sorted(log_jobs(os.path.join(logs, f"task-{k}.tsv"))),
                             [(seq, 0) for seq in range(1, len(positions) + 1)])
        records = trees.read_summary(output)
        self.assertEqual([r["path"] for r in records], [trees.output_name(rel) for rel in names])
        statuses = {r["path"]: r["status"] for r in records}
        self.assertEqual(statuses.pop("stills/broken.png"), "UnsupportedOrMalformed")
        self.assertEqual(set(statuses.values()), {"ok"})
        # The alpha images would be flagged transparent at the default threshold.
        self.assertTrue(any(float(r["alpha_pct"] or 0) > 0 for r in records))
        self.assertFalse(any("transparent" in r["flags"] for r in records))
        self.assertTrue(os.path.isfile(os.path.join(output, "report.html")))
        with open(os.path.join(output, "batch.json"), encoding="utf-8") as f:
            stored = json.load(f)
        self.assertIn("--slurm", stored["command"])
        self.assertEqual(stored["thresholds"]["transparent"], 100)

        # A task run again by hand skips what it finished; one cut off before
        # its last job ended measures only that image.
        before = source_times(output, names)
        again = batch("--task", "2", "--tasks", str(count), self.images, output)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("3 of them measured before", again.stderr)
        self.assertEqual(source_times(output, names), before)
        # Task 3's slice holds the name with a line feed: its log records
        # span lines. Without the record of its first job, as if cut off then:
        cut = os.path.join(logs, "task-3.tsv")
        with open(cut, "rb") as f:
            header, *records = re.split(rb"\n(?=\d+\t)", f.read())
        first = next(r for r in records if r.startswith(b"1\t"))
        with open(cut, "wb") as f:
            f.write(b"\n".join([header] + [r for r in records if r is not first]))
        again = batch("--task", "3", "--tasks", str(count), self.images, output)
        self.assertEqual(again.returncode, 0, again.stderr)
        after = source_times(output, names)
        self.assertEqual([rel for rel in names if after[rel] != before[rel]], [names[slices[2][0] - 1]])
        self.assertEqual(sorted(log_jobs(cut)), [(1, 0), (2, 0), (3, 0)])
        # The logs number the jobs of these slices and no others.
        other = batch("--task", "1", "--tasks", str(count - 1), self.images, output)
        self.assertEqual(other.returncode, 2)
        self.assertIn(f"--tasks {count}", other.stderr)

        # An update measures only the changed image, in a task of its own.
        changed_image = names[4]
        os.utime(os.path.join(self.images, changed_image), ns=(1, 1))
        before = source_times(output, names)
        updated = batch("--slurm", self.images, output, "--update")
        self.assertEqual(updated.returncode, 0, updated.stderr)
        found = SUBMITTED.search(updated.stdout)
        self.assertIsNotNone(found, updated.stdout)
        self.assertEqual(found.group(2, 3), ("1", "1"))
        self.await_job(int(found.group(1)))
        self.await_job(int(found.group(4)))
        after = source_times(output, names)
        self.assertEqual([rel for rel in names if after[rel] != before[rel]], [changed_image])
        self.assertEqual(os.listdir(logs).count("task-1.tsv"), 1)
        self.assertNotIn("task-2.tsv", os.listdir(logs))
        # Nothing changed since: no array, a report job alone.
        unchanged = batch("--slurm", self.images, output, "--update")
        self.assertEqual(unchanged.returncode, 0, unchanged.stderr)
        alone = re.search(r"no image to measure; submitted report job (\d+)$", unchanged.stdout, re.M)
        self.assertIsNotNone(alone, unchanged.stdout)
        self.assertEqual(self.await_job(int(alone.group(1)))[0]["JobState"], "COMPLETED")
        self.assertEqual(source_times(output, names), after)

    def test_refused_submission(self):
        """Nothing of a submission that sbatch refuses stays queued: not the
        array when it is refused, nor when the report job is."""
        # An sbatch that refuses the report job's script, and passes the
        # array's on to the real one.
        stand_in = os.path.join(self.temp.name, "refusing-sbatch")
        os.makedirs(stand_in)
        with open(os.path.join(stand_in, "sbatch"), "w") as f:
            f.write(f"""#!/bin/bash
script=$(cat)
[[ $script != *--report-only* ]] || {{ echo "sbatch: error: refused by the test" >&2; exit 1; }}
exec {CLUSTER.programs["sbatch"]} "$@" <<<"$script"
""")
        os.chmod(os.path.join(stand_in, "sbatch"), 0o755)
        for name, path, options, refused_job in (
                ("array", os.environ["PATH"], ["--partition=no-such-partition"], "job array"),
                ("report", stand_in + os.pathsep + os.environ["PATH"], ["--hold"], "report job")):
            with self.subTest(refused=name), unittest.mock.patch.dict(os.environ, PATH=path):
                queued = CLUSTER.run("squeue", "--noheader", "--format=%i").stdout.split()
                refused = batch("--slurm", self.images, os.path.join(self.temp.name, f"refused-{name}"),
                                "--", *options)
                self.assertEqual(refused.returncode, 1, refused.stderr)
                # sbatch's own reason, then the script's.
                self.assertIn("sbatch: error:", refused.stderr)
                self.assertIn(f"sbatch refused the {refused_job}", refused.stderr)
                self.assertNotIn("submitted", refused.stdout)
                now = CLUSTER.run("squeue", "--noheader", "--format=%i").stdout.split()
                self.assertEqual(set(now) - set(queued), set(), refused.stderr)
                cancelled = re.search(r"job array (\d+) is cancelled", refused.stderr)
                self.assertEqual(cancelled is not None, name == "report", refused.stderr)
                if cancelled:
                    self.assertEqual({t["JobState"] for t in CLUSTER.job_fields(cancelled.group(1))}, {"CANCELLED"})

if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    # batch() runs the script with these, on the cluster of SLURM_CONF.
    trees.TOOL, trees.REPORT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[3])
    trees.SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    with tempfile.TemporaryDirectory() as cluster_dir:
        CLUSTER = SlurmCluster(cluster_dir, max_array_size=MAX_ARRAY_SIZE)
        os.environ["SLURM_CONF"] = CLUSTER.conf
        try:
            reason = CLUSTER.start()
            if reason:
                CLUSTER.stop()
                skip_or_fail(reason)
            result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
        finally:
            CLUSTER.stop()
    sys.exit(0 if result.wasSuccessful() else 1)
