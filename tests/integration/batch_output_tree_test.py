"""Runs scripts/batch-analyse (vantrel-batch, see docs/batch.md) and its
helper vantrel-report over output trees that were shared, synced, copied or
forged: lists that name paths outside the tree, links, FIFOs and devices at
the names the batch reads and writes, temporaries of a killed batch, job
logs of a job array that lead elsewhere. Whatever the output tree holds, no
run may read, write or remove anything outside it, hang or run out of
memory: every case keeps a victim directory beside the tree and checks that
everything outside the tree is as it was, name for name and byte for byte.

The helpers are batch_analyse_test.py's and batch_hostile_trees_test.py's;
runs over a hostile tree go through bounded(), which gives each run a
session of its own, ends it whole after LIMIT seconds and fails the test.

Usage: batch_output_tree_test.py VANTREL_QC SOURCE_DIR VANTREL_REPORT"""

import hashlib
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_analyse_test as base  # noqa: E402
from batch_analyse_test import batch, read_summary  # noqa: E402
from batch_hostile_trees_test import leftovers, write_images  # noqa: E402

# How long any run may take: enough for a loaded machine, short beside a hang.
LIMIT = 60
# The address space a run gets where a file could make it read without end.
MEMORY = 4 << 30
IMAGES = ["a.png", "b.png", "sub/c.png"]
# What a measured image's directory holds that the victim gets copies of.
COPIED = ["result.json", "qc.json", "source.json"]

WORK = None
TEMPLATE = None  # in/ and out/ of one measured batch, copied by each Scene


def snapshot(root, skip=()):
    """{relative path: what stands there} below root, links not followed,
    the top-level names in skip left out."""
    found = {}

    def walk(folder, rel):
        for entry in os.scandir(folder):
            name = os.path.join(rel, entry.name)
            if not rel and entry.name in skip:
                continue
            mode = entry.stat(follow_symlinks=False).st_mode
            if stat.S_ISLNK(mode):
                found[name] = ("link", os.readlink(entry.path))
            elif stat.S_ISDIR(mode):
                found[name] = ("dir",)
                walk(entry.path, name)
            elif stat.S_ISREG(mode):
                with open(entry.path, "rb") as f:
                    found[name] = ("file", hashlib.sha256(f.read()).hexdigest())
            else:
                found[name] = ("other", stat.S_IFMT(mode))

    walk(root, "")
    return found


def session_members(sid):
    """The pids of the live processes of a session."""
    members = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid and fields[0] != "Z":
            members.append(int(pid))
    return members


def end_session(sid):
    """Kills what is left of a session; returns how many processes were."""
    found = set()
    for _ in range(50):
        members = session_members(sid)
        if not members:
            break
        found.update(members)
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    return len(found)


def bounded(*command, tmpdir=None, memory=False):
    """Runs the batch (or, when command starts with the helper, the helper)
    as batch() does, in a session of its own: fails when it runs on for
    LIMIT seconds or leaves a process behind, and ends all of it."""
    environment = dict(os.environ, VANTREL=base.TOOL, VANTREL_REPORT=base.REPORT)
    if tmpdir:
        environment["TMPDIR"] = tmpdir
    program = list(command) if command[0] == base.REPORT else [base.SCRIPT, *command]
    # AddressSanitizer reserves terabytes of shadow memory at start-up, so a
    # sanitizer build (scripts/test-sanitizers sets ASAN_OPTIONS) runs
    # without the limit: its allocator aborts on a read without end anyway.
    if "ASAN_OPTIONS" in os.environ:
        memory = False
    limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))) if memory else None
    run = subprocess.Popen(program, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, encoding="utf-8", errors="replace", start_new_session=True,
                           preexec_fn=limit)
    try:
        printed, errors = run.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        end_session(run.pid)
        run.communicate()
        raise AssertionError(f"{os.path.basename(program[0])} {' '.join(map(str, program[1:]))} "
                             f"ran on for {LIMIT} s")
    if session_members(run.pid):
        time.sleep(1)  # one that was ending already
        left = end_session(run.pid)
        if left:
            raise AssertionError(f"{program} left {left} processes running")
    return subprocess.CompletedProcess(program, run.returncode, printed, errors)


def statuses(output):
    return {r["path"]: r["status"] for r in read_summary(output)}


def names_entry(stderr, entry, position):
    """Whether a message names the entry of a list (as it is, with its
    line feeds shown as ? or \\n) or its position in it."""
    forms = {entry, entry.replace("\n", "?"), entry.replace("\n", "\\n")}
    return any(form in stderr for form in forms) or re.search(rf"\b{position}\b", stderr) is not None


def write_list(path, entries):
    with open(path, "wb") as f:
        f.write(b"".join(os.fsencode(e) + b"\0" for e in entries))


class Scene:
    """A fresh copy of the measured batch: in/ (IMAGES), out/ (unless
    measured is False), victim/ beside them with copies of a measured
    image's files and keep.txt, and tmp/ for TMPDIR. Everything but out/
    and tmp/ is outside the output tree."""

    def __init__(self, measured=True):
        self.root = tempfile.mkdtemp(dir=WORK.name)
        self.input = os.path.join(self.root, "in")
        self.output = os.path.join(self.root, "out")
        self.victim = os.path.join(self.root, "victim")
        self.tmp = os.path.join(self.root, "tmp")
        shutil.copytree(os.path.join(TEMPLATE, "in"), self.input, symlinks=True)
        if measured:
            shutil.copytree(os.path.join(TEMPLATE, "out"), self.output, symlinks=True)
        else:
            os.mkdir(self.output)
        os.mkdir(self.tmp)
        self.decoy("victim")

    def decoy(self, name):
        """A directory beside the tree that looks like an image's outputs."""
        folder = os.path.join(self.root, name)
        os.mkdir(folder)
        for file in COPIED:
            shutil.copy(os.path.join(TEMPLATE, "out", "a.png", file), folder)
        with open(os.path.join(folder, "keep.txt"), "w") as f:
            f.write("not the batch's\n")
        return folder

    def out(self, *parts):
        return os.path.join(self.output, *parts)

    def run(self, *options, memory=False):
        """The batch over this tree through bounded(): --report-only and
        --task where they go, other options after the directories."""
        if options[:1] == ("--report-only",):
            return bounded(*options[:1], self.output, *options[1:], tmpdir=self.tmp, memory=memory)
        if options[:1] == ("--task",):
            return bounded(*options, self.input, self.output, tmpdir=self.tmp, memory=memory)
        return bounded(self.input, self.output, *options, tmpdir=self.tmp, memory=memory)

    def outside(self):
        return snapshot(self.root, skip={"out", "tmp"})


class OutputTreeCase(unittest.TestCase):
    def assertOutsideUnchanged(self, scene, before):
        after = scene.outside()
        changed = sorted(n for n in before.keys() | after.keys() if before.get(n) != after.get(n))
        self.assertEqual(changed, [], "changed outside the output tree")

    def assertIsRegularFile(self, path):
        self.assertTrue(os.path.lexists(path), f"{path} is missing")
        self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode), f"{path} is no regular file")


class ForgedLists(OutputTreeCase):
    # (label, outputs.list or images.list, the bad entry's position from 1);
    # {victim} is the victim's absolute path, {empty} that of an empty folder beside it.
    ESCAPES = [("a parent folder", ["a.png", "../victim", "sub/c.png"], 2),
               ("an absolute path", ["a.png", "{victim}", "sub/c.png"], 2),
               ("a climb out of a folder", ["a.png", "sub/../../victim", "sub/c.png"], 2)]
    OUTPUT_NAMES = ESCAPES + [("an empty folder by absolute path", ["a.png", "{empty}", "sub/c.png"], 2),
                              ("a dot folder", ["a.png/./x", "b.png", "sub/c.png"], 1),
                              ("a doubled slash", ["a.png", "a//b.png", "sub/c.png"], 2),
                              ("a line feed", ["a.png", "../vic\ntim", "sub/c.png"], 2)]

    @staticmethod
    def entries(scene, entries):
        return [e.replace("{victim}", scene.victim).replace("{empty}", os.path.join(scene.root, "empty"))
                for e in entries]

    def test_plain_run_refuses_a_forged_outputs_list(self):
        for label, entries, position in self.OUTPUT_NAMES:
            with self.subTest(label):
                scene = Scene()
                scene.decoy("vic\ntim")
                os.mkdir(os.path.join(scene.root, "empty"))
                entries = self.entries(scene, entries)
                write_list(scene.out("outputs.list"), entries)
                documents = {i: os.stat(scene.out(i, "result.json")).st_ino for i in IMAGES}
                before = scene.outside()
                run = scene.run()
                self.assertOutsideUnchanged(scene, before)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertTrue(names_entry(run.stderr, entries[position - 1], position), run.stderr)
                self.assertEqual({i: os.stat(scene.out(i, "result.json")).st_ino for i in IMAGES}, documents,
                                 "no image is measured again")

    def test_newer_forged_outputs_list_is_rebuilt(self):
        # A listed tree that no job has run in: every job of these runs would
        # write where the forged entry leads. A task may refuse instead.
        modes = [(["--resume"], IMAGES), (["--task", "2"], ["b.png"]), (["--task", "1", "--tasks", "1"], IMAGES)]
        for mode, measured in modes:
            for label, entries, _ in self.ESCAPES:
                with self.subTest(mode=mode, case=label):
                    scene = Scene(measured=False)
                    batch("--list", scene.input, scene.output, tmpdir=scene.tmp)
                    write_list(scene.out("outputs.list"), self.entries(scene, entries))
                    listed = os.stat(scene.out("images.list")).st_mtime
                    os.utime(scene.out("outputs.list"), (listed + 10, listed + 10))
                    before = scene.outside()
                    run = scene.run(*mode)
                    self.assertOutsideUnchanged(scene, before)
                    if mode[0] == "--task" and run.returncode == 2:
                        self.assertIn("outputs.list", run.stderr)
                        continue
                    self.assertEqual(run.returncode, 0, run.stderr)
                    for image in measured:
                        self.assertIsRegularFile(scene.out(image, "result.json"))

    def test_forged_images_list_is_refused(self):
        # Each component short enough for a file name, the whole longer than a path may be.
        long_entry = ("d" * 200 + "/") * 21 + "x.png"
        cases = self.ESCAPES + [("an entry longer than a path", ["a.png", "b.png", long_entry], 3)]
        for mode in ("--resume", "--task"):
            for label, entries, position in cases:
                with self.subTest(mode=mode, case=label):
                    scene = Scene()
                    entries = self.entries(scene, entries)
                    write_list(scene.out("images.list"), entries)
                    os.remove(scene.out("joblog.tsv"))  # so that --resume runs every job
                    before = scene.outside()
                    run = scene.run(mode) if mode == "--resume" else scene.run(mode, str(position))
                    self.assertOutsideUnchanged(scene, before)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertTrue(names_entry(run.stderr, entries[position - 1], position), run.stderr)

    def test_summary_reads_no_document_outside_the_tree(self):
        # The victim holds a measured image's documents: read through a
        # forged entry, they would give its record figures.
        for label, entries, position in self.ESCAPES:
            with self.subTest(label):
                scene = Scene()
                entries = self.entries(scene, entries)
                write_list(scene.out("images.list"), entries)
                os.remove(scene.out("summary.csv"))
                before = scene.outside()
                run = scene.run("--report-only")
                self.assertOutsideUnchanged(scene, before)
                if os.path.exists(scene.out("summary.csv")):
                    self.assertNotEqual(read_summary(scene.output)[position - 1]["status"], "ok", run.stderr)
                else:
                    self.assertNotEqual(run.returncode, 0)

    def test_lists_that_are_no_regular_files(self):
        def fifo(scene, path):
            os.mkfifo(path)

        def folder_link(scene, path):
            os.symlink(scene.victim, path)

        # (label, list, what takes its place, the run's options)
        cases = [("outputs.list a FIFO, plain run", "outputs.list", fifo, []),
                 ("outputs.list a FIFO, --resume", "outputs.list", fifo, ["--resume"]),
                 ("images.list a FIFO, --resume", "images.list", fifo, ["--resume"]),
                 ("images.list a link to a folder outside, plain run", "images.list", folder_link, [])]
        for label, name, make, options in cases:
            with self.subTest(label):
                scene = Scene()
                os.remove(scene.out(name))
                make(scene, scene.out(name))
                if options:
                    os.remove(scene.out("joblog.tsv"))  # so that --resume runs every job
                before = scene.outside()
                scene.run(*options)
                self.assertOutsideUnchanged(scene, before)


class LinksInTheOutputTree(OutputTreeCase):
    MODES = [[], ["--resume"], ["--update"], ["--report-only"]]

    @staticmethod
    def link_image(scene):
        shutil.rmtree(scene.out("a.png"))
        os.symlink("../victim", scene.out("a.png"))
        return "a.png"

    @staticmethod
    def link_folder(scene):
        shutil.move(scene.out("sub"), os.path.join(scene.root, "elsewhere"))
        os.symlink(os.path.join(scene.root, "elsewhere"), scene.out("sub"))
        return "sub/c.png"

    @staticmethod
    def link_files(scene):
        for name in COPIED:
            os.remove(scene.out("b.png", name))
            os.symlink(os.path.join(scene.victim, name), scene.out("b.png", name))
        return "b.png"

    @staticmethod
    def run_mode(scene, mode):
        if mode == ["--resume"]:
            os.remove(scene.out("joblog.tsv"))  # so that every job runs again
        return scene.run(*mode)

    def test_links_in_place_of_directories_are_not_followed(self):
        for make in (self.link_image, self.link_folder):
            for mode in self.MODES:
                with self.subTest(case=make.__name__, mode=mode):
                    scene = Scene()
                    linked = make(scene)
                    before = scene.outside()
                    run = self.run_mode(scene, mode)
                    self.assertOutsideUnchanged(scene, before)
                    found = statuses(scene.output)
                    self.assertIn(found.pop(linked), {"failed", "not-run"}, run.stderr)
                    self.assertEqual(set(found.values()), {"ok"}, run.stderr)
                    if mode == []:
                        self.assertNotEqual(run.returncode, 0, "a job failed")
                    if mode == ["--report-only"]:
                        self.assertEqual(run.returncode, 0, run.stderr)

    def test_links_at_an_images_files_are_replaced(self):
        for mode in self.MODES:
            with self.subTest(mode=mode):
                scene = Scene()
                image = self.link_files(scene)
                before = scene.outside()
                run = self.run_mode(scene, mode)
                self.assertOutsideUnchanged(scene, before)
                if mode == ["--report-only"]:
                    self.assertEqual(run.returncode, 0, run.stderr)
                if mode in ([], ["--update"]):
                    self.assertEqual(statuses(scene.output)[image], "ok", run.stderr)
                    for name in COPIED:
                        self.assertIsRegularFile(scene.out(image, name))

    def test_outputs_of_vanished_images_are_not_removed_through_links(self):
        for make in (self.link_image, self.link_folder):
            with self.subTest(make.__name__):
                scene = Scene()
                gone = make(scene)
                os.remove(os.path.join(scene.input, gone))
                before = scene.outside()
                run = scene.run()
                self.assertOutsideUnchanged(scene, before)
                self.assertEqual(set(statuses(scene.output).values()), {"ok"}, run.stderr)
                self.assertNotIn(gone, statuses(scene.output))


class ReportPages(OutputTreeCase):
    COUNT = 2001  # one more than a page holds

    def scene(self):
        scene = Scene(measured=False)
        write_list(scene.out("images.list"), [f"img{i:04d}.png" for i in range(1, self.COUNT + 1)])
        return scene

    # The helper on its own, and the batch that runs it.
    RUNS = [("vantrel-report summary", lambda scene: bounded(base.REPORT, "summary", scene.output, tmpdir=scene.tmp)),
            ("--report-only", lambda scene: scene.run("--report-only"))]

    def test_pages_folder_linked_outside_is_not_written(self):
        scene = self.scene()
        elsewhere = os.path.join(scene.root, "elsewhere")
        os.mkdir(elsewhere)
        for name in ("0001.html", "0009.html", "keep.txt"):
            with open(os.path.join(elsewhere, name), "w") as f:
                f.write(f"{name}, not the batch's\n")
        os.symlink(elsewhere, scene.out("report-pages"))
        before = scene.outside()
        for label, run_it in self.RUNS:
            with self.subTest(label):
                run = run_it(scene)
                self.assertOutsideUnchanged(scene, before)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn("report-pages", run.stderr)

    def test_fifo_at_a_page_ends_the_run(self):
        for label, run_it in self.RUNS:
            with self.subTest(label):
                scene = self.scene()
                os.mkdir(scene.out("report-pages"))
                os.mkfifo(scene.out("report-pages", "0001.html"))
                run = run_it(scene)
                self.assertIn(run.returncode, (0, 1), run.stderr)
                self.assertEqual(len(read_summary(scene.output)), self.COUNT)


class SpecialFiles(OutputTreeCase):
    """FIFOs, devices and huge files at the names of an image's files and
    of the batch's own."""

    def test_fifos_at_an_images_files(self):
        # (file made a FIFO, files removed beside it, a.png's status under --report-only)
        cases = [("result.json", [], "failed"), ("qc.json", [], "ok"), ("source.json", ["result.json"], "failed")]
        for mode in ("--report-only", "--update"):
            for name, removed, status in cases:
                with self.subTest(mode=mode, fifo=name):
                    scene = Scene()
                    for file in [name, *removed]:
                        os.remove(scene.out("a.png", file))
                    os.mkfifo(scene.out("a.png", name))
                    before = scene.outside()
                    run = scene.run(mode)
                    self.assertOutsideUnchanged(scene, before)
                    records = {r["path"]: r for r in read_summary(scene.output)}
                    self.assertEqual(records["b.png"]["status"], "ok")
                    if mode == "--update":
                        self.assertEqual(records["a.png"]["status"], "ok", run.stderr)
                        self.assertIsRegularFile(scene.out("a.png", name))
                    else:
                        self.assertEqual(records["a.png"]["status"], status, run.stderr)
                        if name == "qc.json":
                            self.assertEqual(records["a.png"]["luma_mean"], "")

    def test_fifo_at_the_job_log_ends_a_resumed_batch(self):
        scene = Scene()
        os.remove(scene.out("joblog.tsv"))
        os.mkfifo(scene.out("joblog.tsv"))
        before = scene.outside()
        run = scene.run("--resume")
        self.assertOutsideUnchanged(scene, before)
        if run.returncode == 2:
            self.assertIn("joblog.tsv", run.stderr)
        else:
            self.assertEqual(run.returncode, 0, run.stderr)

    def test_devices_and_huge_files_are_read_within_bounds(self):
        with open(os.path.join(TEMPLATE, "out", "a.png", "result.json"), "rb") as f:
            padded = f.read() + b" " * (2 << 20)

        def zero(path):
            os.remove(path)
            os.symlink("/dev/zero", path)

        def write(content):
            def put(path):
                with open(path, "wb") as f:
                    f.write(content)
            return put

        # (label, the file, how it is made, the run, a.png's status and luma_mean; None: all measured)
        cases = [("/dev/zero at qc.json", "a.png/qc.json", zero, "--report-only", ("ok", "")),
                 ("/dev/zero at result.json", "a.png/result.json", zero, "--report-only", ("failed", "")),
                 ("/dev/zero at batch.json", "batch.json", zero, "--report-only", None),
                 ("/dev/zero at qc.json", "a.png/qc.json", zero, "--update", None),
                 ("/dev/zero at result.json", "a.png/result.json", zero, "--update", None),
                 ("/dev/zero at batch.json", "batch.json", zero, "--update", None),
                 ("2 MiB document, padded", "a.png/result.json", write(padded), "--report-only", ("failed", "")),
                 ("2 MiB of junk", "a.png/result.json", write(b"x" * (2 << 20)), "--report-only", ("failed", ""))]
        for label, name, make, mode, expected in cases:
            with self.subTest(label, mode=mode):
                scene = Scene()
                make(scene.out(name))
                before = scene.outside()
                run = scene.run(mode, memory=True)
                self.assertOutsideUnchanged(scene, before)
                self.assertNotIn("terminate called", run.stderr)
                self.assertNotEqual(run.returncode, 2, run.stderr)
                if mode == "--report-only":
                    self.assertEqual(run.returncode, 0, run.stderr)
                records = {r["path"]: r for r in read_summary(scene.output)}
                if expected:
                    self.assertEqual((records["a.png"]["status"], records["a.png"]["luma_mean"]), expected)
                    records.pop("a.png")
                self.assertEqual({r["status"] for r in records.values()}, {"ok"}, run.stderr)


class Temporaries(OutputTreeCase):
    def test_temporaries_of_a_killed_batch_are_removed(self):
        # An image whose output directory has a temporary's name is the batch's own.
        image = ".images.list.Ab.png"
        for mode in ([], ["--resume"]):
            with self.subTest(mode=mode):
                scene = Scene()
                write_images(scene.input, [os.fsencode(image)])
                batch(scene.input, scene.output, tmpdir=scene.tmp)
                for name in (".images.found.Ab12Cd", ".images.list.Xy34Zw"):
                    with open(scene.out(name), "wb") as f:
                        f.write(b"a.png\0")
                before = scene.outside()
                run = scene.run(*mode)
                self.assertOutsideUnchanged(scene, before)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(leftovers(scene.output, scene.tmp), [image])
                self.assertEqual(statuses(scene.output)[image], "ok")
                self.assertIsRegularFile(scene.out(image, "result.json"))


class JobLogs(OutputTreeCase):
    def test_task_logs_that_lead_outside(self):
        def linked_folder(scene):
            elsewhere = os.path.join(scene.root, "elsewhere")
            shutil.move(scene.out("task-logs"), elsewhere)
            os.symlink(elsewhere, scene.out("task-logs"))

        def fifo_and_linked_log(scene):
            os.remove(scene.out("task-logs", "tasks"))
            os.mkfifo(scene.out("task-logs", "tasks"))
            os.symlink(os.path.join(scene.victim, "keep.txt"), scene.out("task-logs", "task-1.tsv"))

        for make in (linked_folder, fifo_and_linked_log):
            with self.subTest(make.__name__):
                scene = Scene(measured=False)
                batch("--list", scene.input, scene.output, "--tasks", "2", tmpdir=scene.tmp)
                make(scene)
                before = scene.outside()
                run = scene.run("--task", "1", "--tasks", "2")
                self.assertOutsideUnchanged(scene, before)
                if run.returncode == 2:
                    self.assertIn("task-logs", run.stderr)
                else:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIsRegularFile(scene.out("a.png", "result.json"))

    def test_job_log_linked_outside_is_not_written_through(self):
        for mode in ([], ["--resume"]):
            with self.subTest(mode=mode):
                scene = Scene()
                with open(scene.out("joblog.tsv")) as f:
                    header = f.readline()
                outside = os.path.join(scene.root, "joblog-elsewhere.tsv")
                with open(outside, "w") as f:
                    f.write(header)  # a log of no job: --resume runs every one
                os.remove(scene.out("joblog.tsv"))
                os.symlink(outside, scene.out("joblog.tsv"))
                before = scene.outside()
                run = scene.run(*mode)
                self.assertOutsideUnchanged(scene, before)
                self.assertEqual(set(statuses(scene.output).values()), {"ok"}, run.stderr)


def setUpModule():
    global WORK, TEMPLATE
    WORK = tempfile.TemporaryDirectory()
    TEMPLATE = os.path.join(WORK.name, "template")
    write_images(os.path.join(TEMPLATE, "in"), map(os.fsencode, IMAGES))
    run = batch(os.path.join(TEMPLATE, "in"), os.path.join(TEMPLATE, "out"))
    assert run.returncode == 0, run.stderr
    assert set(statuses(os.path.join(TEMPLATE, "out")).values()) == {"ok"}


def tearDownModule():
    WORK.cleanup()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    base.TOOL = os.path.abspath(sys.argv[1])
    base.SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    base.REPORT = os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
