"""Drives the real QuillBeam binary in a tmux pane of 80x25 and reads the
screen as a person would see it."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import uuid

BUILD_DIR = os.environ.get("QB_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
QUILLBEAM = os.path.abspath(os.path.join(BUILD_DIR, "quillbeam"))
PAGERSIM = os.path.abspath(os.path.join(BUILD_DIR, "pagersim"))

# tmux key names for the function keys the tests strike.
F = {n: f"F{n}" for n in range(1, 11)}

# The program's files for a memo that goes out: the owner, the line settings and
# the user directory.
OWNER = b"Pat Smith\r\nAcme Paging\r\n1 Main St\r\nSpringfield, IL 62701\r\n555-1234\r\n"
# 2400 baud on Com1 (./COM1, the simulator), the host at 5551234, tone dialling;
# logging off, the printer port LPT1.
COMM = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
# Two Alpha users, a Numeric one and an Alpha one.
USERS = (b"Ann ? Lee 5550001 3\r\n"
         b"Bob ? Ray 5550002 2\r\n"
         b"Cy Q Dee 5550003 3\r\n"
         b"Di ? Fox 5550004 3\r\n")


# A tmux server of the tests' own, never the user's: it ends with its last session.
TMUX_SERVER = "qb-test-%d" % os.getpid()


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", TMUX_SERVER, *args], check=check, capture_output=True, text=True).stdout


class Terminal:
    """A tmux session with a plain shell in a fresh directory."""

    def __init__(self, width=80, height=25):
        self.dir = tempfile.mkdtemp(prefix="qb-e2e-")
        self.name = "qb-" + uuid.uuid4().hex[:8]
        env_shell = "env -i PATH=/usr/bin:/bin TERM=xterm-256color HOME=%s bash --norc --noprofile" % self.dir
        tmux("new-session", "-d", "-s", self.name, "-x", str(width), "-y", str(height), "-c", self.dir, env_shell)
        tmux("set-option", "-t", self.name, "status", "off")
        tmux("resize-window", "-t", self.name, "-x", str(width), "-y", str(height), check=False)

        self.simulator = None

    @classmethod
    def for_test(cls, test, *simulator_options, trace=None, **files):
        """A terminal closed when the test ends, the simulator started with
        these options and the program's files written (see write_setup)."""
        term = cls()
        test.addCleanup(term.close)
        term.start_simulator(*simulator_options, trace=trace)
        term.write_setup(**files)
        return term

    def start_simulator(self, *options, trace=None):
        """The modem and paging host on ./COM1 of the test directory, so the
        program never touches a serial port of this machine. With trace, the
        simulator's log of the exchange goes to that file of the directory."""
        log = subprocess.DEVNULL
        if trace:
            options = (*options, "--trace")
            log = open(os.path.join(self.dir, trace), "wb")
        self.simulator = start_pagersim(self.dir, *options, stderr=log)
        if trace:
            log.close()

    def close(self):
        session = self.session_pids()
        tmux("kill-session", "-t", self.name, check=False)
        self.reap(session)
        if self.simulator:
            self.simulator.terminate()
            self.simulator.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def session_pids(self):
        """Every process of the pane's session (the shell leads it)."""
        shell = tmux("display-message", "-p", "-t", self.name, "#{pane_pid}", check=False).strip()
        if not shell:
            return []
        found = subprocess.run(["pgrep", "-s", shell], capture_output=True, text=True).stdout.split()
        return [int(pid) for pid in found]

    @staticmethod
    def reap(pids, grace=10.0):
        """Waits for the processes that the closed pane's hang-up ends; any
        still there after the grace time (a sanitizer's exit work caught by
        the hang-up can spin for ever) is killed, so that no stray process
        takes the machine's time from the tests after it."""
        deadline = time.monotonic() + grace
        while pids and time.monotonic() < deadline:
            pids = [pid for pid in pids if os.path.exists("/proc/%d" % pid)]
            time.sleep(0.05)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def write_file(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def write_setup(self, owner=OWNER, comm=COMM, users=USERS):
        """NAME.IDX, COMM.IDX and USER.IDX, so the program starts at its
        welcome pages rather than the first-run questions."""
        self.write_file("NAME.IDX", owner)
        self.write_file("COMM.IDX", comm)
        self.write_file("USER.IDX", users)

    def read_file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def pages(self):
        """The records of the pages the simulator delivered, in the order it
        took them, when it was started with --record pages.jsonl."""
        path = os.path.join(self.dir, "pages.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def run(self, command):
        tmux("send-keys", "-t", self.name, "-l", command)
        tmux("send-keys", "-t", self.name, "Enter")

    def keys(self, *names):
        """tmux key names, e.g. 'F6', 'Enter', 'Up'."""
        for name in names:
            tmux("send-keys", "-t", self.name, name)

    def type(self, text):
        tmux("send-keys", "-t", self.name, "-l", text)

    def screen(self):
        return tmux("capture-pane", "-p", "-t", self.name).split("\n")

    def row(self, r):
        rows = self.screen()
        return rows[r] if r < len(rows) else ""

    def program_pid(self):
        """The process that the pane's shell is running in the foreground."""
        shell = tmux("display-message", "-p", "-t", self.name, "#{pane_pid}").strip()
        children = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        return int(children[0]) if children else None

    def cursor(self):
        out = tmux("display-message", "-p", "-t", self.name, "#{cursor_y} #{cursor_x}")
        y, x = out.split()
        return int(y), int(x)

    def wait_for(self, predicate, what, timeout=20.0):
        """Polls the screen until predicate(screen rows) holds; the bound is a
        guard against a hung program, not a measure of speed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            rows = self.screen()
            if predicate(rows):
                return rows
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(self.screen())))

    def pass_welcome_pages(self):
        """From the title box to the main menu: a key for each welcome page."""
        self.wait_text("Strike any key to continue")
        self.type("a")
        self.wait_text("The keys:")
        self.type("b")
        self.wait_text("MAIN:")

    def wait_text(self, text, timeout=20.0):
        return self.wait_for(lambda rows: any(text in r for r in rows), repr(text), timeout)

    def wait_status(self, text, what, timeout=20.0):
        """Waits until the status line, the last row, reads text and no more."""
        return self.wait_for(lambda rows: rows[24].strip() == text, what, timeout)

    def start_program(self, *args, environment=None):
        """The program in the pane with these arguments and variables, left at
        its main menu."""
        assignments = ["%s=%s" % item for item in (environment or {}).items()]
        self.run(" ".join([*assignments, QUILLBEAM, *args]))
        self.pass_welcome_pages()

    def begin_memo(self, to, sender=""):
        """F1 from the main menu and the memo's header: each TO entry with
        Enter, the empty one that ends the list, then the From line. Returns
        the screen as the From prompt showed it; the text is next."""
        self.keys("F1")
        self.wait_text("TO:")
        for entry in [*to, ""]:
            self.type(entry)
            self.keys("Enter")
        rows = self.wait_text("From:")
        self.type(sender)
        self.keys("Enter")
        self.wait_text("Type Control-Z to end message")
        return rows

    def write_memo(self, to, sender="", text=""):
        """A whole memo from the main menu (see begin_memo), its text ended
        with Ctrl-Z, up to the command bar with Clear that awaits Send, Print,
        Save or Queue. Returns the screen at the From prompt."""
        rows = self.begin_memo(to, sender)
        self.type(text)
        self.keys("C-z")
        self.wait_text("Clear")
        return rows


def start_pagersim(directory, *options, stderr=subprocess.DEVNULL):
    """The simulator on ./COM1 of the directory, once it has made that link."""
    simulator = subprocess.Popen([PAGERSIM, "--link", "./COM1", *options], cwd=directory,
                                 stdout=subprocess.DEVNULL, stderr=stderr)
    if not wait_until(lambda: os.path.lexists(os.path.join(directory, "COM1")), timeout=10):
        raise AssertionError("pagersim did not create COM1")
    return simulator


def wait_until(predicate, timeout=30.0):
    """Polls predicate() until it holds; False when the bound, a guard against
    a file that never arrives, runs out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False
