"""Runs scripts/batch-analyse (vantrel-batch, see docs/batch.md) on trees
meant to break it: names whose output directories would meet, links that
cannot be followed, an unreadable folder, and signals sent to the batch
while slow jobs are queued. The helpers are batch_analyse_test.py's.

Usage: batch_hostile_trees_test.py VANTREL_BINARY SOURCE_DIR VANTREL_REPORT"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_analyse_test as base  # noqa: E402
import imagegen  # noqa: E402
from batch_analyse_test import batch, read_summary  # noqa: E402


def write_images(root, paths):
    """Writes a small PNG at each path (bytes, relative to root)."""
    for rel in paths:
        path = os.path.join(os.fsencode(root), rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(imagegen.png_bytes(3, 2, imagegen.gradient(3, 2)))


def leftovers(output, tmpdir):
    """The temporaries a batch left in its output directory and in TMPDIR
    (where Qt may keep a runtime directory of its own)."""
    return sorted(n for n in os.listdir(output) if n.startswith(".")) + sorted(
        n for n in os.listdir(tmpdir) if n.startswith("tmp."))


class HostileTrees(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)
        self.tmpdir = os.path.join(self.temp.name, "tmp")
        os.mkdir(self.tmpdir)

    def test_output_directories_that_would_meet_are_refused(self):
        cases = [("escaped byte, image below its name", [b"a\xff.png", b"a%FF.png/waveform.png"],
                  "a%FF.png/waveform.png"),
                 ("Latin-1 byte, nested two folders deep", [b"x/caf\xe9.jpg", b"x/caf%E9.jpg/y/z.png"],
                  "x/caf%E9.jpg/y/z.png"),
                 ("escaped percent sign", [b"100%\xff.png", b"100%25%FF.png/a.tif"], "100%25%FF.png/a.tif")]
        cases += [(f"folder named {name}", [b"fine.png", os.fsencode(name) + b"/a.png"], name + "/a.png")
                  for name in ("images.list", "outputs.list", "joblog.tsv", "batch.json", "summary.csv",
                               "summary.jsonl", "report.html")]
        for label, images, clash in cases:
            with self.subTest(label):
                root = tempfile.mkdtemp(dir=self.temp.name)
                write_images(root, images)
                output = root + "-out"
                run = batch(root, output, tmpdir=self.tmpdir)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(clash, run.stderr)
                self.assertEqual(sorted(os.listdir(output)), [], "no job ran, no list is left")
                self.assertEqual(leftovers(output, self.tmpdir), [])

    def test_names_like_the_batchs_temporaries_are_measured(self):
        # The batch picks its temporaries' names afresh, never one in use.
        root = os.path.join(self.temp.name, "tree")
        images = [".images.list.Ab12Cd/a.png", ".images.found.Xy34Zw/b.png", "summary.csv.Qr56St/c.png"]
        write_images(root, map(os.fsencode, images))
        output = os.path.join(self.temp.name, "out")
        run = batch(root, output, tmpdir=self.tmpdir)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([r["path"] for r in read_summary(output)], sorted(images))
        self.assertEqual({r["status"] for r in read_summary(output)}, {"ok"})

    def test_entries_that_cannot_be_followed_are_skipped(self):
        # (label, links to make as (name, target), the skipped name stderr tells, if any)
        cases = [("link to itself at the top", [("self.png", "self.png")], "self.png"),
                 ("link to itself three folders down", [("a/b/c/self.jpg", "self.jpg")], "a/b/c/self.jpg"),
                 ("two links that name each other", [("a/x.png", "y.png"), ("a/y.png", "x.png")], "a/x.png"),
                 ("loop without an image name", [("a/b/spin", "spin")], None),
                 ("link to the root of the tree", [("a/b/root.png", "../.."), ("a/up", "..")], None),
                 ("link to nothing", [("a/gone.png", "nowhere.png")], "a/gone.png")]
        for label, links, skipped in cases:
            with self.subTest(label):
                root = tempfile.mkdtemp(dir=self.temp.name)
                write_images(root, [b"a/first.png", b"z/last.png"])
                for name, target in links:
                    os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                    os.symlink(target, os.path.join(root, name))
                output = root + "-out"
                run = batch(root, output, tmpdir=self.tmpdir)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual([(r["path"], r["status"]) for r in read_summary(output)],
                                 [("a/first.png", "ok"), ("z/last.png", "ok")])
                if skipped:
                    self.assertIn(f"skipped {os.path.join(root, skipped)}: ", run.stderr)
                self.assertEqual(leftovers(output, self.tmpdir), [])

    def test_unreadable_folder_is_skipped_and_earlier_outputs_kept(self):
        root = os.path.join(self.temp.name, "tree")
        write_images(root, [b"a/first.png", b"locked/inside.png"])
        output = os.path.join(self.temp.name, "out")
        self.assertEqual(batch(root, output, tmpdir=self.tmpdir).returncode, 0)
        os.chmod(os.path.join(root, "locked"), 0)
        self.addCleanup(os.chmod, os.path.join(root, "locked"), 0o755)
        run = batch(root, output, tmpdir=self.tmpdir, as_file_owner=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("locked", run.stderr)
        self.assertIn("could not be read in full", run.stderr)
        self.assertEqual([r["path"] for r in read_summary(output)], ["a/first.png"])
        self.assertTrue(os.path.exists(os.path.join(output, "locked/inside.png/result.json")))
        self.assertEqual(leftovers(output, self.tmpdir), [])

    def test_signal_to_the_batch_ends_its_jobs_and_writes_the_summary(self):
        root = os.path.join(self.temp.name, "slow")
        os.makedirs(root)
        count = 200
        for i in range(count):
            open(os.path.join(root, f"{i:03d}.png"), "wb").close()
        started = os.path.join(self.temp.name, "started")
        stand_in = os.path.join(self.temp.name, "slow-vantrel")
        with open(stand_in, "w") as f:
            f.write(f"#!/bin/sh\necho $$ >> {started!r}\nexec sleep 60\n")
        os.chmod(stand_in, 0o755)
        environment = dict(os.environ, VANTREL=stand_in, VANTREL_REPORT=base.REPORT, TMPDIR=self.tmpdir)
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGINT, 130)):
            with self.subTest(sig.name):
                output = os.path.join(self.temp.name, f"out-{sig.name}")
                if os.path.exists(started):
                    os.remove(started)
                # A session of its own, so that a batch that outlives the
                # test can be ended whole; the signal goes to its pid alone.
                run = subprocess.Popen([base.SCRIPT, root, output, "--jobs", "4"], env=environment,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       start_new_session=True)
                self.addCleanup(lambda r=run: r.poll() is not None or os.killpg(r.pid, signal.SIGKILL))
                deadline = time.monotonic() + 60
                while not (os.path.exists(started) and len(open(started).read().split()) >= 4):
                    self.assertLess(time.monotonic(), deadline, "the jobs never started")
                    time.sleep(0.05)
                run.send_signal(sig)
                errors = base.ended_after(self, run, sig, 10)
                self.assertEqual(run.returncode, status, errors)
                with open(started) as f:
                    jobs = [int(pid) for pid in f.read().split()]
                self.assertLess(len(jobs), count)
                self.assertEqual([pid for pid in jobs if os.path.exists(f"/proc/{pid}")], [],
                                 "no job outlives the batch")
                # The jobs that started were ended by the stop before their
                # documents: interrupted, not failed; the rest never ran, and
                # the summary tells the two apart.
                records = read_summary(output)
                self.assertEqual(len(records), count)
                statuses = [r["status"] for r in records]
                self.assertEqual(set(statuses), {"interrupted", "not-run"})
                self.assertGreaterEqual(statuses.count("interrupted"), len(jobs))
                self.assertIn(f"0 problems, {count} not run ({statuses.count('interrupted')} interrupted); 0 run in",
                              errors.decode())
                self.assertIn(b"not run", errors)
                self.assertEqual(leftovers(output, self.tmpdir), [])


if __name__ == "__main__":
    base.main(__doc__)
