"""A single-node Slurm cluster for tests, all of it in one directory: munged
with a key, socket, pid and seed file of its own, and slurmctld and slurmd in
the foreground as children of the test, on unused ports of 127.0.0.1, with
no cgroups and no accounting. Nothing of the machine's own configuration
(/etc/slurm, /etc/munge, its services) is read or changed; clients reach the
cluster through SLURM_CONF in the environment that env() gives.

    cluster = SlurmCluster(directory, max_array_size=5)
    reason = cluster.start()   # "" once the node is idle, else why not
    ...
    cluster.stop()             # always, also after a failed start

skip_or_fail() turns a reason into the test's exit: the CTest skip status,
or a failure when VANTREL_REQUIRE_ENGINES=1 asks for every engine."""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

# Set as the SKIP_RETURN_CODE of the tests that use the cluster.
SKIP_STATUS = 77
SBIN = ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]
# How long the daemons may take to come up, a job to end, the daemons to go.
START_SECONDS = 60
STOP_SECONDS = 20


def skip_or_fail(reason):
    """Ends the test for a cluster that cannot run: a failure when
    VANTREL_REQUIRE_ENGINES=1, else the skip status, with the reason."""
    if os.environ.get("VANTREL_REQUIRE_ENGINES") == "1":
        print(f"FAIL: no Slurm cluster, and VANTREL_REQUIRE_ENGINES=1 requires one: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: no Slurm cluster: {reason}", file=sys.stderr)
    sys.exit(SKIP_STATUS)


def find_program(name):
    return shutil.which(name) or shutil.which(name, path=os.pathsep.join(SBIN))


def unused_port():
    """A TCP port of 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_with_parent():
    """In a daemon's child process: TERM it when the test process dies, so
    that a test killed by a timeout leaves no daemon behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


class SlurmCluster:
    NODE = "vantrel-node"
    PROGRAMS = ("munged", "slurmctld", "slurmd", "sbatch", "scontrol", "sinfo", "squeue", "scancel")

    def __init__(self, directory, max_array_size, cpus=2):
        self.directory = os.path.abspath(directory)
        self.max_array_size = max_array_size
        self.cpus = cpus
        self.conf = os.path.join(self.directory, "slurm.conf")
        self.daemons = {}
        self.programs = {}

    def path(self, *parts):
        return os.path.join(self.directory, *parts)

    def env(self, **extra):
        return dict(os.environ, SLURM_CONF=self.conf, **extra)

    def run(self, *command, **options):
        """A client command on this cluster; its CompletedProcess."""
        return subprocess.run([self.programs.get(command[0], command[0]), *command[1:]], env=self.env(),
                              capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60, **options)

    def start(self):
        """Starts munged, slurmctld and slurmd and waits until the node is
        idle; "" then, else why the cluster cannot run."""
        if os.geteuid() != 0:
            return "not root: slurmd starts every job as its user"
        for name in self.PROGRAMS:
            found = find_program(name)
            if not found:
                return f"{name} is not installed (scripts/install-deps test installs slurmctld, slurmd, slurm-client and munge)"
            self.programs[name] = found
        for folder in ("munge", "state", "spool", "log"):
            os.makedirs(self.path(folder), mode=0o700, exist_ok=True)
        # munged refuses a key that others can read.
        key = self.path("munge", "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o400), "wb") as f:
            f.write(os.urandom(1024))
        self.socket = self.path("munge", "munge.socket")
        why = self.launch("munged", "--foreground", "--force", f"--socket={self.socket}", f"--key-file={key}",
                          f"--pid-file={self.path('munge', 'munged.pid')}",
                          f"--log-file={self.path('log', 'munged.log')}",
                          f"--seed-file={self.path('munge', 'munged.seed')}")
        if why or (why := self.await_condition("munged's socket", lambda: os.path.exists(self.socket))):
            return why
        self.write_configuration()
        if (why := self.launch("slurmctld", "-D", "-f", self.conf)):
            return why
        if (why := self.await_condition("slurmctld to answer", lambda: self.run("scontrol", "ping").returncode == 0)):
            return why
        if (why := self.launch("slurmd", "-D", "-N", self.NODE, "-f", self.conf)):
            return why
        return self.await_condition(f"node {self.NODE} to be idle", self.node_idle)

    def write_configuration(self):
        # The controller must be named as this machine calls itself; its
        # address and the node's are loopback, and the daemons bind to them
        # alone (NoCtldInAddrAny, NoInAddrAny) rather than to every address.
        host = socket.gethostname().split(".")[0]
        plugins = self.path("plugstack.conf")
        open(plugins, "w").close()
        settings = {
            "ClusterName": "vantrel-test",
            "SlurmctldHost": f"{host}(127.0.0.1)",
            "SlurmctldPort": unused_port(),
            "SlurmdPort": unused_port(),
            "CommunicationParameters": "NoCtldInAddrAny,NoInAddrAny",
            "SlurmUser": "root",
            "SlurmdUser": "root",
            "AuthType": "auth/munge",
            "CredType": "cred/munge",
            "AuthInfo": f"socket={self.socket}",
            "StateSaveLocation": self.path("state"),
            "SlurmdSpoolDir": self.path("spool"),
            "SlurmctldPidFile": self.path("slurmctld.pid"),
            "SlurmdPidFile": self.path("slurmd.pid"),
            "SlurmctldLogFile": self.path("log", "slurmctld.log"),
            "SlurmdLogFile": self.path("log", "slurmd.log"),
            "PlugStackConfig": plugins,
            # Nothing that needs cgroups, a database or mail.
            "ProctrackType": "proctrack/linuxproc",
            "TaskPlugin": "task/none",
            "JobAcctGatherType": "jobacct_gather/none",
            "AccountingStorageType": "accounting_storage/none",
            "JobCompType": "jobcomp/none",
            "MpiDefault": "none",
            "MailProg": "/bin/true",
            "SelectType": "select/cons_tres",
            "SelectTypeParameters": "CR_CPU",
            "ReturnToService": 2,
            "MaxArraySize": self.max_array_size,
            # Ended jobs stay in scontrol's view for the rest of the test.
            "MinJobAge": 3600,
        }
        with open(self.conf, "w") as f:
            for name, value in settings.items():
                f.write(f"{name}={value}\n")
            f.write(f"NodeName={self.NODE} NodeAddr=127.0.0.1 CPUs={self.cpus} State=UNKNOWN\n")
            f.write(f"PartitionName=test Nodes={self.NODE} Default=YES MaxTime=INFINITE State=UP\n")

    def launch(self, name, *arguments):
        """Starts a daemon in the foreground, its output in log/NAME.out;
        "" or why it could not start."""
        out = open(self.path("log", f"{name}.out"), "wb")
        try:
            self.daemons[name] = subprocess.Popen([self.programs[name], *arguments], env=self.env(),
                                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                                  start_new_session=True, preexec_fn=end_with_parent)
        except OSError as e:
            return f"{name} does not start: {e}"
        finally:
            out.close()
        return ""

    def await_condition(self, what, ready):
        """Waits at most START_SECONDS for ready() while every daemon runs;
        "" or why not, with the log of a daemon that ended."""
        deadline = time.monotonic() + START_SECONDS
        while True:
            for name, daemon in self.daemons.items():
                if daemon.poll() is not None:
                    return (f"{name} ended with status {daemon.returncode} while waiting for {what}:\n"
                            + tail(self.path("log", f"{name}.out")) + tail(self.path("log", f"{name}.log")))
            if ready():
                return ""
            if time.monotonic() > deadline:
                return f"no {what} within {START_SECONDS} s"
            time.sleep(0.3)

    def node_idle(self):
        shown = self.run("sinfo", "--noheader", "--Node", "--nodes", self.NODE, "--format=%T")
        return shown.returncode == 0 and shown.stdout.strip() == "idle"

    def job_fields(self, job):
        """The Name=value fields of `scontrol show job` for a job (for an
        array, one dict per task), [] when scontrol knows no such job."""
        shown = self.run("scontrol", "--oneliner", "show", "job", str(job))
        if shown.returncode != 0:
            return []
        return [dict(field.split("=", 1) for field in line.split() if "=" in field)
                for line in shown.stdout.splitlines() if line.strip()]

    def await_job(self, job, seconds=300):
        """Waits at most the given time for a job (every task of an array)
        to end; its fields, or None when it has not ended."""
        ended = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY", "PREEMPTED",
                 "BOOT_FAIL", "DEADLINE"}
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            fields = self.job_fields(job)
            if fields and all(f.get("JobState") in ended for f in fields):
                return fields
            time.sleep(0.5)
        return None

    def stop(self):
        """Cancels every job, then ends the daemons (TERM, then KILL) with
        anything they started, and waits for them."""
        if "slurmctld" in self.daemons and self.daemons["slurmctld"].poll() is None:
            self.run("scancel", "--full", "--user", "root")
            deadline = time.monotonic() + STOP_SECONDS
            while time.monotonic() < deadline:
                queue = self.run("squeue", "--noheader")
                if queue.returncode != 0 or not queue.stdout.strip():
                    break
                time.sleep(0.3)
        for name in ("slurmd", "slurmctld", "munged"):
            daemon = self.daemons.pop(name, None)
            if daemon is None:
                continue
            daemon.terminate()
            try:
                daemon.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
            # Job steps that slurmd started in its session.
            try:
                os.killpg(daemon.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
