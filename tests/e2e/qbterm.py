"""Drives the real QuillBeam binary in a tmux pane of 80x25 and reads the
screen as a person would see it."""

import os
import shutil
import subprocess
import tempfile
import time
import uuid

BUILD_DIR = os.environ.get("QB_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
QUILLBEAM = os.path.abspath(os.path.join(BUILD_DIR, "quillbeam"))
PAGERSIM = os.path.abspath(os.path.join(BUILD_DIR, "pagersim"))

# tmux key names for the PC keys the tests strike.
F = {n: f"F{n}" for n in range(1, 11)}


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

    def start_simulator(self, *options, trace=None):
        """The modem and paging host on ./COM1 of the test directory, so the
        program never touches a serial port of this machine. With trace, the
        simulator's log of the exchange goes to that file of the directory."""
        log = subprocess.DEVNULL
        if trace:
            options = (*options, "--trace")
            log = open(os.path.join(self.dir, trace), "wb")
        self.simulator = subprocess.Popen([PAGERSIM, "--link", "./COM1", *options], cwd=self.dir,
                                          stdout=subprocess.DEVNULL, stderr=log)
        if trace:
            log.close()
        link = os.path.join(self.dir, "COM1")
        deadline = time.monotonic() + 10
        while not os.path.lexists(link):
            if time.monotonic() > deadline:
                raise AssertionError("pagersim did not create COM1")
            time.sleep(0.05)

    def close(self):
        tmux("kill-session", "-t", self.name, check=False)
        if self.simulator:
            self.simulator.terminate()
            self.simulator.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def write_file(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read_file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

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
