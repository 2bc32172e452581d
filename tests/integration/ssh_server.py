"""A real OpenSSH server on loopback for the tests, and the client settings
that reach it: sshd runs in the foreground as a child, with its own host key,
port, authorised key, pid file and log in a temporary directory, listening
on 127.0.0.1 and 127.0.0.2 only, and the client reads an ssh config file of
its own (with the host key pinned) instead of the machine's or the user's.

    server, why = ssh_server.start(directory)
    if server is None: ssh_server.unavailable(why)
    try: ... ["--ssh", server.ssh_command, "--sshlogin", "1/127.0.0.1,1/127.0.0.2"]
    finally: server.stop()

Nothing of the machine's own configuration is read or changed, with one
exception: sshd started by root wants its empty privilege separation
directory, which a machine that never started the ssh service lacks; it is
made (as the service would make it) and left, empty, in /run."""

import os
import pwd
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

ADDRESSES = ("127.0.0.1", "127.0.0.2")
# CTest's SKIP_RETURN_CODE of the tests that use an engine like this one.
SKIP_STATUS = 77
# sshd's compiled-in privilege separation directory on Debian.
PRIVSEP_DIR = "/run/sshd"
# How long sshd may take to listen and to let a first log-in in.
START_SECONDS = 30
PORT_ATTEMPTS = 5


def unavailable(why):
    """Ends the test run: skipped with the reason, or failed when the
    environment asks for the engines (VANTREL_REQUIRE_ENGINES=1, as CI
    does)."""
    if os.environ.get("VANTREL_REQUIRE_ENGINES") == "1":
        print(f"FAILED: no ssh server, which VANTREL_REQUIRE_ENGINES=1 requires: {why}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIPPED: no ssh server: {why}", file=sys.stderr)
    sys.exit(SKIP_STATUS)


def _free_port():
    """A port that both loopback addresses can bind now, or (None, why)."""
    with socket.socket() as first:
        try:
            first.bind((ADDRESSES[0], 0))
        except OSError as e:
            return None, f"cannot bind {ADDRESSES[0]}: {e}"
        port = first.getsockname()[1]
        for address in ADDRESSES[1:]:
            with socket.socket() as other:
                try:
                    other.bind((address, port))
                except OSError as e:
                    return None, f"cannot bind {address} port {port}: {e}"
    return port, ""


def _greeting(address, port):
    """(whether an ssh server greets on the address, why no connection can
    be made at all, as when loopback is down)."""
    try:
        with socket.create_connection((address, port), timeout=2) as connection:
            return connection.recv(8).startswith(b"SSH-"), ""
    except (ConnectionRefusedError, TimeoutError):
        return False, ""
    except OSError as e:
        return False, f"cannot connect to {address} port {port}: {e}"


class SshServer:
    def __init__(self, directory, sshd, port):
        self.directory = directory
        self.port = port
        self.log = os.path.join(directory, "sshd.log")
        self.client_config = os.path.join(directory, "ssh_config")
        # What GNU parallel's --ssh takes: ssh with the config made here.
        self.ssh_command = f"ssh -F {shlex.quote(self.client_config)}"
        self.sshd = sshd
        self.process = None
        self._write_config()

    def _path(self, name):
        return os.path.join(self.directory, name)

    def _write_config(self):
        user = pwd.getpwuid(os.geteuid()).pw_name
        with open(self._path("host_key.pub")) as f:
            host_key = " ".join(f.read().split()[:2])
        server = [
            f"Port {self.port}",
            *[f"ListenAddress {address}" for address in ADDRESSES],
            f"HostKey {self._path('host_key')}",
            f"PidFile {self._path('sshd.pid')}",
            f"AuthorizedKeysFile {self._path('authorized_keys')}",
            f"AllowUsers {user}",
            "AuthenticationMethods publickey",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            # The tests run as root in CI; a key is the only way in.
            "PermitRootLogin prohibit-password",
            # Without PAM sshd needs no configuration of the machine's.
            "UsePAM no",
            # The files live below /tmp, which anyone may write to: strict
            # modes would refuse the authorised key for that.
            "StrictModes no",
            "AllowAgentForwarding no",
            "AllowTcpForwarding no",
            "X11Forwarding no",
            "PermitTunnel no",
            "PermitUserRC no",
            "PrintMotd no",
            "LogLevel INFO",
        ]
        with open(self._path("sshd_config"), "w") as f:
            f.write("\n".join(server) + "\n")
        with open(self._path("known_hosts"), "w") as f:
            f.writelines(f"[{address}]:{self.port} {host_key}\n" for address in ADDRESSES)
        # The loopback log-ins get the test's key and pinned host key; any
        # other name would go nowhere.
        client = [
            f"Host {' '.join(ADDRESSES)}",
            f"  Port {self.port}",
            f"  IdentityFile {self._path('client_key')}",
            "  IdentitiesOnly yes",
            "  IdentityAgent none",
            f"  UserKnownHostsFile {self._path('known_hosts')}",
            "  GlobalKnownHostsFile /dev/null",
            "  StrictHostKeyChecking yes",
            "  UpdateHostKeys no",
            "  CheckHostIP no",
            "  BatchMode yes",
            "  ForwardAgent no",
            "  ForwardX11 no",
            "  ControlMaster no",
            "  ControlPath none",
            "  ProxyCommand none",
            "  ConnectTimeout 10",
            "  LogLevel ERROR",
            "Host *",
            "  ProxyCommand false",
        ]
        with open(self.client_config, "w") as f:
            f.write("\n".join(client) + "\n")

    def _start(self):
        """Starts sshd and waits until it greets on both addresses: "" or
        why not, with its log."""
        log = open(self.log, "wb")
        self.process = subprocess.Popen([self.sshd, "-D", "-e", "-f", self._path("sshd_config")],
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        start_new_session=True)
        log.close()
        deadline = time.monotonic() + START_SECONDS
        waiting = list(ADDRESSES)
        while waiting:
            if self.process.poll() is not None:
                return f"sshd exited with status {self.process.returncode}: {self.log_text().strip()}"
            # It goes on with the addresses it could bind, without the others.
            if "Bind to port" in self.log_text():
                return self.log_text().strip()
            if time.monotonic() > deadline:
                return f"sshd did not answer on {', '.join(waiting)} within {START_SECONDS} s: {self.log_text()}"
            greets, why = _greeting(waiting[0], self.port)
            if why:
                return why
            if greets:
                waiting.pop(0)
            else:
                time.sleep(0.1)
        return ""

    def login(self, address, *command):
        """Runs a command on a log-in through the client config."""
        return subprocess.run(["ssh", "-F", self.client_config, address, *command], capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=START_SECONDS)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def accepted_logins(self):
        """How many log-ins sshd has let in so far."""
        return self.log_text().count("Accepted publickey for ")

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            # sshd and the children it has not handed to a session yet.
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None


def _keygen(path, comment):
    return subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)


def start(directory):
    """(a running SshServer, "") or (None, why it cannot run here)."""
    sshd = shutil.which("sshd", path=os.pathsep.join(["/usr/sbin", "/usr/local/sbin", os.environ.get("PATH", "")]))
    if sshd is None:
        return None, "sshd is not installed (Debian: openssh-server)"
    for tool in ("ssh", "ssh-keygen"):
        if shutil.which(tool) is None:
            return None, f"{tool} is not installed (Debian: openssh-client)"
    # sshd re-executes itself, which it can do only from an absolute path.
    sshd = os.path.abspath(sshd)
    if os.geteuid() == 0 and not os.path.isdir(PRIVSEP_DIR):
        try:
            os.makedirs(PRIVSEP_DIR, mode=0o755)
        except OSError as e:
            return None, f"sshd needs its privilege separation directory {PRIVSEP_DIR}, which cannot be made: {e}"
    for name, comment in (("host_key", "vantrel test host"), ("client_key", "vantrel test client")):
        made = _keygen(os.path.join(directory, name), comment)
        if made.returncode != 0:
            return None, f"ssh-keygen failed: {made.stderr.strip()}"
    # The key lets in a command and nothing else: no forwarding, no terminal.
    with open(os.path.join(directory, "client_key.pub")) as key, \
            open(os.path.join(directory, "authorized_keys"), "w") as authorised:
        authorised.write("restrict " + key.read())

    why = ""
    for _ in range(PORT_ATTEMPTS):
        port, why = _free_port()
        if port is None:
            return None, why
        server = SshServer(directory, sshd, port)
        why = server._start()
        if not why:
            break
        server.stop()
        # Another program may have taken the port in between: try another.
        if "Address already in use" not in why:
            return None, why
    else:
        return None, why

    for address in ADDRESSES:
        tried = server.login(address, "true")
        if tried.returncode != 0:
            server.stop()
            return None, (f"no log-in on {address} with the test's key: {tried.stderr.strip()}; "
                          f"sshd said: {server.log_text().strip()}")
    return server, ""
