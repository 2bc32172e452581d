"""Runs scripts/batch-analyse, the batch recipe of docs/batch.md, on a tree of
generated images: a whole batch with two jobs, an interrupted batch that
resumes, the same batch spread over two "hosts" through a stand-in for ssh
that runs the jobs on this machine (nothing connects anywhere), and the
single-image tasks of a job array.

Usage: batch_analyse_test.py VANTREL_BINARY SOURCE_DIR"""

import json
import os
import pty
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402

TOOL = None
SCRIPT = None
SCOPE_FILES = {"rgb-histogram.png", "waveform.png", "vectorscope.png"}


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
    for i in range(count - 1):
        suffix, write = writers[i % len(writers)]
        width, height = 5 + 3 * i, 3 + (7 * i) % 17
        rel = os.path.join(folders[i % len(folders)], f"frame {i:02d}.{suffix}")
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
    with open(path, encoding="utf-8") as log:
        lines = log.read().splitlines()
    assert lines[0].split("\t")[:2] == ["Seq", "Host"], lines[0]
    entries = []
    for line in lines[1:]:
        fields = line.split("\t")
        entries.append((int(fields[0]), fields[1], int(fields[6]), int(fields[7])))
    return entries


def read_list(output):
    with open(os.path.join(output, "images.list"), "rb") as f:
        return [name.decode() for name in f.read().split(b"\0") if name]


def batch(*arguments, scopes=None):
    environment = dict(os.environ, VANTREL=TOOL)
    if scopes:
        environment["VANTREL_SCOPES"] = scopes
    return subprocess.run([SCRIPT, *arguments], env=environment, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=600)


def batch_on_terminal(*arguments):
    """Runs the script with a terminal as its standard streams; returns the
    exit status and what it printed."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.environ["VANTREL"] = TOOL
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


class BatchAnalyse(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        # A few dozen images for the whole batch, fewer where a batch runs
        # more than once.
        cls.trees = {}
        for name, count in (("many", 32), ("few", 10), ("array", 5)):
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
                folder = os.path.join(output, rel)
                with open(os.path.join(folder, "result.json"), encoding="utf-8") as document:
                    rows = json.load(document)["data"]["Vantrel"]["value"]
                values = {k: v for row in rows for k, v in row.items()}
                if size is None:
                    self.assertEqual(values["Status"], "UnsupportedOrMalformed")
                    self.assertEqual(os.listdir(folder), ["result.json"])
                else:
                    self.assertEqual((values["Width"], values["Height"]), size)
                    self.assertEqual(set(os.listdir(folder)), SCOPE_FILES | {"result.json"})

    def test_whole_batch_with_two_jobs(self):
        images, expected = self.trees["many"]
        output = self.output_dir("whole")
        status, printed = batch_on_terminal(images, output, "--jobs", "2")
        self.assertEqual(status, 0, printed)
        self.assertIn("100%", printed, "a progress bar on the terminal")

        self.assertEqual(read_list(output), sorted(expected))
        log = read_joblog(os.path.join(output, "joblog.tsv"))
        self.assertEqual(sorted(seq for seq, _, _, _ in log), list(range(1, len(expected) + 1)))
        self.assertEqual({(code, signal) for _, _, code, signal in log}, {(0, 0)})
        self.assertDocuments(expected, output)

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
        run = batch(self.output_dir("few-link"), self.output_dir("spread-link"),
                    "--ssh", stand_in, "--sshlogin", ",".join("1/" + h for h in hosts))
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
        done = {rel for rel in names if os.path.exists(os.path.join(output, rel, "result.json"))}
        self.assertEqual(done, {names[0], names[-1]})
        self.assertDocuments(expected, output, skip=set(names[1:-1]))

        # VANTREL_SCOPES chooses the scopes of every job.
        self.assertEqual(batch("--task", "2", images, output, scopes="vectorscope, Waveform").returncode, 0)
        self.assertEqual(sorted(os.listdir(os.path.join(output, names[1]))),
                         ["result.json", "vectorscope.png", "waveform.png"])
        self.assertEqual(batch("--task", str(count + 1), images, output).returncode, 2)
        self.assertEqual(batch("--list", images, output).stdout, listed.stdout)
        self.assertEqual(read_list(output), names)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TOOL = os.path.abspath(sys.argv[1])
    SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    unittest.main(argv=sys.argv[:1], verbosity=2)
