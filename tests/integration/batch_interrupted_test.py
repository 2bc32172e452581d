"""Stops scripts/batch-analyse (vantrel-batch, see docs/batch.md) while its
jobs run, as people and supervisors do: Ctrl-C, that is SIGINT to the
batch's whole process group, and SIGTERM to the process group of a slice
task, as Slurm cancels a task. The tree holds 81 small generated images and
every job is slowed, so that a few have ended and a few are running when the
signal comes. Then:

- the job log holds the jobs that ran to their end, and nothing else;
- each image whose job the stop cut is `interrupted`: not `failed`, no
  `problem` flag but `not-run`, and on the page a compact card with the
  neutral status "interrupted - will run again", no problem card;
- the tally counts the jobs that ran, not those handed to GNU parallel, and
  says how many were interrupted;
- the command stored to finish the batch, --resume and --resume-failed each
  run the interrupted jobs again, and a slice task run again measures them.

Usage: batch_interrupted_test.py VANTREL_QC SOURCE_DIR VANTREL_REPORT"""

import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_analyse_test as base  # noqa: E402
import imagegen  # noqa: E402
from batch_analyse_test import read_joblog, read_list, read_summary  # noqa: E402
from headless_page import HeadlessPage  # noqa: E402

IMAGES = 81
INTERRUPTED_TEXT = "interrupted \u2014 will run again"


def write_tree(root):
    for i in range(IMAGES):
        rel = os.path.join(f"reel {i // 20}", f"frame {i:03d}.png")
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(root, rel), "wb") as f:
            f.write(imagegen.png_bytes(6 + i % 9, 4 + i % 5, imagegen.gradient(6 + i % 9, 4 + i % 5)))


def write_slow_tool(path):
    """The tool, slowed: notes the output directory of each job that starts
    (its sixth argument, --output-dir's value) in STARTED_LOG, then
    measures; while STARTED_LOG.hold is there, a job that starts notes itself
    as held and only waits, so that the stop surely finds it running."""
    with open(path, "w") as f:
        f.write(f"""#!/bin/sh
if [ -e "$STARTED_LOG.hold" ]; then
  printf 'held %s\\n' "$6" >> "$STARTED_LOG"
  exec sleep 60
fi
printf '%s\\n' "$6" >> "$STARTED_LOG"
sleep 0.4
exec {base.TOOL} "$@"
""")
    os.chmod(path, 0o755)
    return path


class InterruptedBatch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        write_tree(os.path.join(cls.temp.name, "shots"))
        cls.images = os.path.join(cls.temp.name, "shots")
        cls.slow = write_slow_tool(os.path.join(cls.temp.name, "slow-vantrel-qc"))

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def environment(self, output):
        return dict(os.environ, VANTREL=self.slow, VANTREL_REPORT=base.REPORT,
                    STARTED_LOG=output + ".started")

    def stopped(self, arguments, output, sig, progress):
        """Runs the script with the arguments in a session of its own, sends
        sig to its process group once progress(output) is true, and returns
        (exit status, standard error)."""
        run = subprocess.Popen([base.SCRIPT, *arguments], env=self.environment(output), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
        self.addCleanup(lambda: run.poll() is not None or os.killpg(run.pid, signal.SIGKILL))
        deadline = time.monotonic() + 60
        while not progress(output):
            self.assertIsNone(run.poll(), "the batch ended before it was stopped")
            self.assertLess(time.monotonic(), deadline, "the jobs never got going")
            time.sleep(0.05)
        os.killpg(run.pid, sig)
        errors = base.ended_after(self, run, sig, 20)
        # What runs after the stop runs the jobs in full.
        if os.path.exists(output + ".started.hold"):
            os.remove(output + ".started.hold")
        return run.returncode, errors

    def running(self, output, log):
        """Whether at least 6 jobs have ended and 2 are held running: the
        jobs that start once 6 have ended are held, so that the stop surely
        cuts a job, however loaded the machine."""
        if not os.path.exists(log) or not os.path.exists(output + ".started"):
            return False
        if len(read_joblog(log)) < 6:
            return False
        hold = output + ".started.hold"
        if not os.path.exists(hold):
            open(hold, "w").close()
            self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        with open(output + ".started") as f:
            return sum(line.startswith("held ") for line in f) >= 2

    def started(self, output):
        """The images whose jobs got to the tool, held or not, by their
        output directory names."""
        with open(output + ".started") as f:
            return {os.path.relpath(line.removeprefix("held "), output) for line in f.read().splitlines()}

    def assertStopTold(self, output, log_path):
        """The state the stop left, as the summary tells it: returns the
        interrupted images and those measured."""
        records = read_summary(output)
        self.assertEqual(len(records), IMAGES)
        status = {r["path"]: r["status"] for r in records}
        measured = {p for p, s in status.items() if s == "ok"}
        interrupted = {p for p, s in status.items() if s == "interrupted"}
        self.assertEqual(set(status.values()) - {"ok", "interrupted", "not-run"}, set(), "no job failed")
        self.assertTrue(interrupted, "the stop cut the jobs that were running")
        # A job that got to the tool is either measured or interrupted (one
        # cut before it got there, while its directory was readied, is
        # interrupted too); no image is measured whose job never got there.
        started = self.started(output)
        self.assertLessEqual(started, measured | interrupted)
        self.assertLessEqual(measured, started)
        for record in records:
            if record["status"] == "interrupted":
                self.assertEqual(record["flags"], "not-run", record["path"])
                self.assertIn("stopped", record["reason"])
        # The job log tells the jobs that ended, and they ended well.
        log = read_joblog(log_path)
        self.assertEqual({(code, sig) for _, _, code, sig in log}, {(0, 0)})
        return interrupted, measured, log

    def test_ctrl_c_interrupts_and_each_finish_runs_the_cut_jobs_again(self):
        finishes = [
            ("the stored command", None),
            ("--resume", ["--jobs", "4", "--resume"]),
            ("--resume-failed", ["--jobs", "4", "--resume-failed"]),
        ]
        for how, options in finishes:
            with self.subTest(how):
                output = os.path.join(self.temp.name, "scopes-" + how.strip("-").replace(" ", "-"))

                status, errors = self.stopped([self.images, output, "--jobs", "4"], output, signal.SIGINT,
                                              lambda out: self.running(out, os.path.join(out, "joblog.tsv")))
                self.assertEqual(status, 130, errors)
                interrupted, measured, log = self.assertStopTold(output, os.path.join(output, "joblog.tsv"))
                # A job may end while GNU parallel stops, unlogged: it is
                # measured, and counts as run.
                names = read_list(output)
                self.assertLessEqual({names[seq - 1] for seq, _, _, _ in log}, measured)
                # The tally: the jobs that ran, the interrupted among those not run.
                not_run = IMAGES - len(measured)
                self.assertRegex(errors, rf": {IMAGES} images: {len(measured)} measured, \d+ flagged( \([^)]*\))?, "
                                         rf"0 problems, {not_run} not run \({len(interrupted)} interrupted\); "
                                         rf"{len(measured)} run in ")
                self.assertIn(f": {not_run} images not run ({len(interrupted)} interrupted); finish the batch with: ",
                              errors)
                if how == "the stored command":
                    self.assertPageShowsInterrupted(output, interrupted)

                if options is None:
                    with open(os.path.join(output, "batch.json")) as f:
                        command = json.load(f)["command"]
                    finish = subprocess.run(["bash", "-c", command], env=self.environment(output),
                                            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
                else:
                    finish = subprocess.run([base.SCRIPT, self.images, output, *options],
                                            env=self.environment(output), capture_output=True, text=True,
                                            stdin=subprocess.DEVNULL, timeout=300)
                self.assertEqual(finish.returncode, 0, finish.stderr)
                self.assertEqual({r["status"] for r in read_summary(output)}, {"ok"})
                # An update measures what is not measured; a resumed run
                # what the job log does not tell as ended.
                self.assertIn(f"; {not_run if options is None else IMAGES - len(log)} run in ", finish.stderr)
                if options is not None:
                    # Each image's job is in the log once, as it ran once to its end.
                    seqs = [seq for seq, _, _, _ in read_joblog(os.path.join(output, "joblog.tsv"))]
                    self.assertEqual(sorted(seqs), list(range(1, IMAGES + 1)))

    def assertPageShowsInterrupted(self, output, interrupted):
        with HeadlessPage(1400, 1000, timeout=120) as page:
            page.open(pathlib.Path(output, "report.html").as_uri())
            cards = page.evaluate("""[...document.querySelectorAll('.card')].map(c => ({
                path: c.querySelector('h2').textContent, compact: c.classList.contains('compact'),
                status: (c.querySelector('.status') || {}).textContent || null,
                badges: [...c.querySelectorAll('.badge')].map(b => b.className)}))""")
            shown = {c["path"]: c for c in cards if c["status"] == INTERRUPTED_TEXT}
            self.assertEqual(set(shown), interrupted)
            for card in shown.values():
                self.assertTrue(card["compact"], card)
                self.assertFalse(any("problem" in b for b in card["badges"]), card)
            # No problem anywhere: the problem count stays hidden, the
            # not-run one counts the interrupted images too.
            self.assertTrue(page.evaluate("document.querySelector('button[data-filter=problem]').hidden"))
            not_run = page.evaluate("document.querySelector('button[data-filter=not-run]').textContent")
            self.assertEqual(int(re.search(r"\d+", not_run).group()),
                             sum(r["flags"] == "not-run" for r in read_summary(output)))
            self.assertEqual(page.errors, [])

    def test_cancelled_slice_task_interrupts_and_runs_again(self):
        output = os.path.join(self.temp.name, "scopes-task")
        listed = subprocess.run([base.SCRIPT, "--list", self.images, output, "--tasks", "1"],
                                env=self.environment(output), capture_output=True, text=True)
        self.assertEqual((listed.returncode, listed.stdout), (0, "1\n"), listed.stderr)
        task_log = os.path.join(output, "task-logs", "task-1.tsv")

        # Slurm ends a cancelled task with SIGTERM to its processes.
        status, errors = self.stopped(["--task", "1", "--tasks", "1", self.images, output], output, signal.SIGTERM,
                                      lambda out: self.running(out, task_log))
        self.assertEqual(status, 143, errors)
        report = subprocess.run([base.SCRIPT, "--report-only", output, "--fail-on", "problem"],
                                env=self.environment(output), capture_output=True, text=True)
        # No problem: the gate on problems holds, and the tally tells them.
        self.assertEqual(report.returncode, 0, report.stderr)
        interrupted, _, log = self.assertStopTold(output, task_log)
        self.assertIn(f"({len(interrupted)} interrupted)", report.stderr)

        # Run again, the task skips the jobs its log tells as ended.
        again = subprocess.run([base.SCRIPT, "--task", "1", "--tasks", "1", self.images, output],
                               env=self.environment(output), capture_output=True, text=True, timeout=300)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"{len(log)} of them measured before", again.stderr)
        subprocess.run([base.SCRIPT, "--report-only", output], env=self.environment(output), capture_output=True)
        self.assertEqual({r["status"] for r in read_summary(output)}, {"ok"})


if __name__ == "__main__":
    base.main(__doc__)
