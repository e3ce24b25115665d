"""A private CUPS scheduler for the tests: its own configuration, spool and
state directories in a temporary directory, listening only on a socket there,
with one raw queue "memo" as the default destination. The queue's backend is
a small script of the tests' own (in a private ServerBin beside the system's
filters) that appends every job, unchanged, to the file its URI names."""

import os
import pwd
import grp
import shutil
import subprocess
import tempfile
import time

SYSTEM_SERVER_BIN = "/usr/lib/cups"
SEARCH_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

BACKEND = """#!/bin/sh
# qbfile:/path appends each job to /path. Without arguments: what it offers.
if [ $# -eq 0 ]; then echo 'direct qbfile "Unknown" "QuillBeam test file"'; exit 0; fi
out="${DEVICE_URI#qbfile:}"
if [ -n "$6" ]; then cat -- "$6" >> "$out"; else cat >> "$out"; fi
"""


class SchedulerUnavailable(Exception):
    """Why this machine cannot run the scheduler."""


class PrivateCups:
    def __init__(self):
        self.dir = None
        self.process = None

    @property
    def socket(self):
        return os.path.join(self.dir, "cups.sock")

    @property
    def output(self):
        """The file the queue's printer writes to."""
        return os.path.join(self.dir, "printed.bin")

    def printed(self):
        with open(self.output, "rb") as f:
            return f.read()

    def start(self):
        cupsd = shutil.which("cupsd", path=SEARCH_PATH)
        if not cupsd:
            raise SchedulerUnavailable("cupsd is not installed (scripts/install-deps.sh --test installs cups)")
        if not shutil.which("lp", path=SEARCH_PATH):
            raise SchedulerUnavailable("lp is not installed (scripts/install-deps.sh --test installs cups-client)")
        if not os.path.isdir(os.path.join(SYSTEM_SERVER_BIN, "daemon")):
            raise SchedulerUnavailable("no CUPS helper programs in %s" % SYSTEM_SERVER_BIN)
        self.dir = tempfile.mkdtemp(prefix="qb-cups-")
        os.chmod(self.dir, 0o755)  # the backend runs as the scheduler's user
        self._write_files()
        log = open(os.path.join(self.dir, "log", "cupsd.out"), "wb")
        self.process = subprocess.Popen(
            [cupsd, "-f", "-c", self._path("etc", "cupsd.conf"), "-s", self._path("etc", "cups-files.conf")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, cwd=self.dir)
        log.close()
        self._wait_until_ready()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def error_log(self):
        lines = []
        for name in ("error_log", "cupsd.out"):
            try:
                with open(self._path("log", name), errors="replace") as f:
                    lines += f.read().splitlines()
            except OSError:
                pass
        return "\n".join(line for line in lines if not line.startswith("D "))[-3000:]

    def _path(self, *parts):
        return os.path.join(self.dir, *parts)

    def _write_files(self):
        for sub in ("etc", "spool", "cache", "state", "tmp", "log", "bin", "bin/backend"):
            os.makedirs(self._path(sub), exist_ok=True)
            os.chmod(self._path(sub), 0o755)
        for sub in ("filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"):
            if os.path.exists(os.path.join(SYSTEM_SERVER_BIN, sub)):
                os.symlink(os.path.join(SYSTEM_SERVER_BIN, sub), self._path("bin", sub))
        backend = self._path("bin", "backend", "qbfile")
        with open(backend, "w") as f:
            f.write(BACKEND)
        os.chmod(backend, 0o755)
        with open(self.output, "wb"):
            pass
        os.chmod(self.output, 0o666)

        if os.geteuid() == 0:
            # A scheduler started as root runs its backends as lp.
            try:
                pwd.getpwnam("lp")
                grp.getgrnam("lp")
            except KeyError:
                raise SchedulerUnavailable("running as root, but there is no lp user or group for the scheduler")
            identity = "User lp\nGroup lp\nSystemGroup root\n"
        else:
            identity = "SystemGroup %s\n" % grp.getgrgid(os.getegid()).gr_name
        with open(self._path("etc", "cups-files.conf"), "w") as f:
            f.write(identity + "".join("%s %s\n" % (key, self._path(*value)) for key, value in [
                ("ServerRoot", ["etc"]), ("ServerBin", ["bin"]), ("RequestRoot", ["spool"]),
                ("CacheDir", ["cache"]), ("StateDir", ["state"]), ("TempDir", ["tmp"]),
                ("Printcap", ["state", "printcap"]), ("AccessLog", ["log", "access_log"]),
                ("ErrorLog", ["log", "error_log"]), ("PageLog", ["log", "page_log"])]))
        with open(self._path("etc", "cupsd.conf"), "w") as f:
            f.write("Listen %s\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n"
                    % self.socket)
        with open(self._path("etc", "printers.conf"), "w") as f:
            f.write("<DefaultPrinter memo>\nDeviceURI qbfile:%s\nState Idle\nAccepting Yes\nShared No\n"
                    "</DefaultPrinter>\n" % self.output)

    def _wait_until_ready(self, timeout=30.0):
        """Until the scheduler answers on its socket: the bound guards against
        a scheduler that never comes up."""
        env = dict(os.environ, CUPS_SERVER=self.socket, LC_ALL="C")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise SchedulerUnavailable("cupsd ended at start:\n" + self.error_log())
            answer = subprocess.run(["lpstat", "-r"], env=env, capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL)
            if answer.returncode == 0 and "is running" in answer.stdout and "not" not in answer.stdout:
                return
            time.sleep(0.1)
        raise SchedulerUnavailable("cupsd did not answer on its socket:\n" + self.error_log())
