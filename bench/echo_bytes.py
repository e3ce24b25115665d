#!/usr/bin/env python3
"""Bytes that QuillBeam sends to the terminal for one typed character of a
message text.

Usage: bench/echo_bytes.py [characters] [TERM]   (default 40, xterm-256color)
Needs build/quillbeam and build/pagersim. The program runs on a
pseudo-terminal of 80x25 that this script holds; it counts the bytes that
follow each keystroke until the terminal has been quiet for a moment, and
prints the median, the smallest and the largest count. A clock tick that
falls in a window adds its bytes to that one count: the median leaves it out.
"""

import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import fcntl

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("QB_BUILD_DIR", os.path.join(TOP, "build"))
OWNER = b"Bench Owner\r\nBench Co\r\n1 Bench St\r\nBench, BC 00000\r\n555-0000\r\n"
COMM = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Blue Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
USERS = b"Ann ? Lee 5550001 3\r\n"
QUIET_S = 0.25      # no output for this long ends a keystroke's window
BOUND_S = 20.0      # a screen that has not come by then will not come


class Program:
    def __init__(self, work, term):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            env = {"PATH": "/usr/bin:/bin", "HOME": work, "TERM": term, "LANG": "C.UTF-8"}
            os.execve(os.path.join(BUILD, "quillbeam"), ["quillbeam"], env)
        self.seen = b""

    def read(self, seconds):
        """What arrives within `seconds`, ending early after a quiet spell."""
        got = b""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], QUIET_S)
            if not ready:
                if got:
                    break
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
        self.seen += got
        return got

    def wait_text(self, text):
        end = time.monotonic() + BOUND_S
        while text.encode() not in self.seen:
            if time.monotonic() > end:
                raise SystemExit("no %r on the screen" % text)
            self.read(0.5)
        self.seen = b""

    def keys(self, data):
        os.write(self.fd, data.encode() if isinstance(data, str) else data)

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    term = sys.argv[2] if len(sys.argv) > 2 else "xterm-256color"
    work = tempfile.mkdtemp(prefix="qb-echo-")
    simulator = None
    program = None
    try:
        for name, data in (("NAME.IDX", OWNER), ("COMM.IDX", COMM), ("USER.IDX", USERS)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        simulator = subprocess.Popen([os.path.join(BUILD, "pagersim"), "--link", "./COM1"], cwd=work,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not os.path.lexists(os.path.join(work, "COM1")):
            time.sleep(0.05)
        program = Program(work, term)
        program.wait_text("Strike any key")
        program.keys("a")
        program.wait_text("The keys:")
        program.keys("b")
        program.wait_text("MAIN:")
        program.keys("\x1bOP")  # F1
        program.wait_text("TO:")
        program.keys("lee\r")
        program.read(1.0)
        program.keys("\r")
        program.wait_text("From:")
        program.keys("Pat\r")
        program.wait_text("Control-Z")
        program.read(1.0)
        sizes = []
        sample = b""
        text = ("the quick brown fox jumps over the lazy dog " * 4)[:count]
        for ch in text:
            program.keys(ch)
            out = program.read(5.0)
            sizes.append(len(out))
            sample = sample or out
        median = statistics.median(sizes)
        print("%s: %g bytes to the terminal per typed character (median of %d; min %d, max %d)"
              % (term, median, len(sizes), min(sizes), max(sizes)))
        print("  the first:", repr(sample))
    finally:
        if program:
            program.stop()
        if simulator:
            simulator.terminate()
            simulator.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
