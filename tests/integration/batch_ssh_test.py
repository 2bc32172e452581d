"""Runs scripts/batch-analyse (vantrel-batch, see docs/batch.md) over real
ssh: an OpenSSH server of the test's own (ssh_server.py) on 127.0.0.1 and
127.0.0.2, reached as two GNU parallel log-ins that see this machine's
files as a shared filesystem would show them. Nothing connects beyond
loopback. Exits with ssh_server.SKIP_STATUS, and a reason, where sshd
cannot run; with VANTREL_REQUIRE_ENGINES=1 that is a failure instead.

Usage: batch_ssh_test.py VANTREL_QC SOURCE_DIR VANTREL_REPORT"""

import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_analyse_test as batch_test  # noqa: E402
import imagegen  # noqa: E402
import ssh_server  # noqa: E402

SERVER = None
# A name that breaks a job command that is not quoted for the shell on
# both sides of the connection: GNU parallel's remote command goes through
# ssh to a log-in shell, which reads it once more.
HOSTILE = "reel 2/it's \"cut\" $HOME $(exit 7) `false` & more; *.png"
HOSTILE_SIZE = (11, 6)


class BatchOverSsh(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.images = os.path.join(cls.temp.name, "images")
        cls.expected = batch_test.make_tree(cls.images, 12)
        path = os.path.join(cls.images, HOSTILE)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(imagegen.png_bytes(*HOSTILE_SIZE, imagegen.gradient(*HOSTILE_SIZE)))
        cls.expected[HOSTILE] = HOSTILE_SIZE
        cls.output = os.path.join(cls.temp.name, "scopes")
        cls.logins_before = SERVER.accepted_logins()
        cls.first = batch_test.batch(cls.images, cls.output, "--ssh", SERVER.ssh_command,
                                     "--sshlogin", ",".join("1/" + a for a in ssh_server.ADDRESSES))
        cls.logins = SERVER.accepted_logins() - cls.logins_before
        # As the batch left them: the update below rewrites both.
        if not os.path.exists(os.path.join(cls.output, "joblog.tsv")):
            raise AssertionError(f"the batch ran no job: {cls.first.stderr}")
        cls.records = cls.summary_records()
        cls.log = batch_test.read_joblog(os.path.join(cls.output, "joblog.tsv"))

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    @classmethod
    def summary_records(cls):
        with open(os.path.join(cls.output, "summary.jsonl"), encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def test_every_image_measured_on_the_logins(self):
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        # Every image, the hostile name among them, is measured as itself.
        records = {r["path"]: r for r in self.records}
        listed = sorted(self.expected, key=os.fsencode)
        self.assertEqual(list(records), [batch_test.output_name(rel) for rel in listed])
        for rel, size in self.expected.items():
            with self.subTest(image=rel):
                record = records[batch_test.output_name(rel)]
                if size is None:
                    self.assertEqual(record["status"], "UnsupportedOrMalformed")
                else:
                    self.assertEqual((record["status"], record["width"], record["height"]), ("ok", *size))

    def test_jobs_ran_on_both_logins(self):
        log = self.log
        self.assertEqual(sorted(seq for seq, _, _, _ in log), list(range(1, len(self.expected) + 1)))
        self.assertEqual({(code, signal) for _, _, code, signal in log}, {(0, 0)})
        self.assertEqual({host for _, host, _, _ in log}, set(ssh_server.ADDRESSES))
        # Through sshd: a log-in for every job at least.
        self.assertGreaterEqual(self.logins, len(log), SERVER.log_text())

    def test_progress_and_summary_lines(self):
        # Each job names its image back over its connection: with fewer
        # images than a hundred, every one shows in a progress line of its
        # own, control characters as '?'.
        me = os.path.basename(batch_test.SCRIPT)
        total = len(self.expected)
        shown = re.findall(rf"^{me}: \d+% \((\d+) of {total}\) (.*)$", self.first.stderr, re.M)
        self.assertEqual([int(done) for done, _ in shown], list(range(1, total + 1)), self.first.stderr)
        self.assertEqual(sorted(name for _, name in shown),
                         sorted(batch_test.output_name(rel).replace("\n", "?") for rel in self.expected))
        self.assertIn(f"{me}: summary in {shlex.quote(self.output)}/summary.csv", self.first.stderr)

    def test_finish_command_reaches_the_logins(self):
        # The command the batch stores to finish it keeps the ssh options:
        # run as it is shown, it measures over the same log-ins again what
        # has lost its document.
        with open(os.path.join(self.output, "batch.json"), encoding="utf-8") as f:
            command = json.load(f)["command"]
        self.assertIn(SERVER.ssh_command, shlex.split(command))
        redone = batch_test.output_name(HOSTILE)
        os.remove(os.path.join(self.output, redone, "result.json"))
        before = SERVER.accepted_logins()
        finished = subprocess.run(["bash", "-c", command], capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=600,
                                  env=dict(os.environ, VANTREL_REPORT=batch_test.REPORT))
        self.assertEqual(finished.returncode, 0, finished.stderr)
        self.assertIn("100% (1 of 1)", finished.stderr)
        self.assertGreater(SERVER.accepted_logins(), before, "the job went through sshd")
        record = {r["path"]: r for r in self.summary_records()}[redone]
        self.assertEqual((record["status"], record["width"], record["height"]), ("ok", *HOSTILE_SIZE))


def commands_naming(path):
    """{process id: argument list} of the processes whose command line names
    path."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:  # gone meanwhile
            continue
        if any(os.fsencode(path) in word for word in words):
            found[int(pid)] = words
    return found


def end_processes(path):
    """Ends what a failed check may have left of the processes naming path."""
    for pid in commands_naming(path):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class InterruptedOverSsh(unittest.TestCase):
    def test_interrupt_ends_the_remote_jobs(self):
        # Signals do not cross ssh: GNU parallel ends a job on its log-in
        # when the batch stops it. The tool here hangs until it is ended.
        with tempfile.TemporaryDirectory() as temp:
            images = os.path.join(temp, "images")
            os.makedirs(images)
            count = 4
            for i in range(count):
                with open(os.path.join(images, f"{i}.png"), "wb") as f:
                    f.write(imagegen.png_bytes(4, 4, imagegen.gradient(4, 4)))
            hanging = os.path.join(temp, "hanging-qc")
            with open(hanging, "w") as f:
                f.write('#!/bin/bash\nexec -a "$0" sleep 600\n')
            os.chmod(hanging, 0o755)
            self.addCleanup(end_processes, hanging)
            output = os.path.join(temp, "scopes")
            # One job at a time on each.
            logins = len(ssh_server.ADDRESSES)
            environment = dict(os.environ, VANTREL=hanging, VANTREL_REPORT=batch_test.REPORT)
            running = subprocess.Popen(
                [batch_test.SCRIPT, images, output, "--ssh", SERVER.ssh_command,
                 "--sshlogin", ",".join("1/" + a for a in ssh_server.ADDRESSES)],
                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                text=True)
            try:
                deadline = time.monotonic() + 120
                # The tool itself, not the job shells that name it.
                while sum(words[0] == os.fsencode(hanging) for words in commands_naming(hanging).values()) < logins:
                    self.assertLess(time.monotonic(), deadline, "no job started on each log-in in 120 s")
                    self.assertIsNone(running.poll(), "the batch ended before its jobs started")
                    time.sleep(0.2)
                running.send_signal(signal.SIGINT)
                _, printed = running.communicate(timeout=120)
            finally:
                if running.poll() is None:
                    running.kill()
                    running.wait()
            self.assertEqual(running.returncode, 130, printed)
            deadline = time.monotonic() + 60
            while commands_naming(hanging):
                self.assertLess(time.monotonic(), deadline, "a job outlived its interrupted batch by 60 s")
                time.sleep(0.2)
            # The summary is written all the same: the jobs that started on
            # the log-ins were interrupted, not failed, the others did not run.
            records = batch_test.read_summary(output)
            statuses = [r["status"] for r in records]
            self.assertEqual(sorted(statuses), ["interrupted"] * logins + ["not-run"] * (count - logins), printed)
            self.assertEqual({r["flags"] for r in records}, {"not-run"})
            self.assertIn(f"0 problems, {count} not run ({logins} interrupted); 0 run in", printed)


def main():
    global SERVER
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    batch_test.TOOL = os.path.abspath(sys.argv[1])
    batch_test.SCRIPT = os.path.join(os.path.abspath(sys.argv[2]), "scripts", "batch-analyse")
    batch_test.REPORT = os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as directory:
        SERVER, why = ssh_server.start(directory)
        if SERVER is None:
            ssh_server.unavailable(why)
        try:
            result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
        finally:
            SERVER.stop()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
