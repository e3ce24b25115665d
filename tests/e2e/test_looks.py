"""End-to-end: the program's screens look, cell by cell, as recorded in
looks/<TERM>.txt on each type of terminal: the characters, their colours and
attributes, the cursor. The program runs on a pseudo-terminal of this test's
own, and a terminal emulator (pyte) plays the terminal: it takes the bytes the
program sends and keeps the screen they make.

QB_RECORD_LOOKS=1 writes the files anew from what the program shows now.
"""

import os
import pty
import select
import shutil
import signal
import struct
import tempfile
import termios
import time
import unittest
import fcntl

import pyte

from qbterm import OWNER, QUILLBEAM, USERS, start_pagersim

HERE = os.path.dirname(os.path.abspath(__file__))
LOOKS = os.path.join(HERE, "looks")
RECORD = os.environ.get("QB_RECORD_LOOKS") == "1"
QUIET_S = 0.3   # no output for this long: the screen is drawn
BOUND_S = 20.0  # a guard against a screen that never comes, not a measure

# White on blue, intense: the usual screen. Then a blinking one on red.
COMM_PLAIN = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Blue Yes No 31 0 0 0 0 PAGER C: "
              b"\x80  LPT1 LPT1")
COMM_BLINK = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 Yellow Red Yes Yes 206 0 0 0 0 PAGER C: "
              b"\x80  LPT1 LPT1")
# The rows of the date and the clock: their text and its length change.
CLOCK_ROWS = (6, 7)
SETTINGS_CLOCK_ROWS = (15, 16)
TERMS = ("xterm-256color", "xterm", "screen", "linux", "vt100")


class Emulator(pyte.Screen):
    """pyte's screen, with blink carried in the italics slot (pyte keeps no
    blink, and the program uses no italics), and an erase of the display that
    reaches every cell (pyte's own skips those never written)."""

    def erase_in_display(self, how=0, private=False):
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(how, range(self.lines))
        for y in rows:
            for x in range(self.columns):
                self.buffer[y][x] = self.cursor.attrs
        self.dirty.update(rows)
        if how in (0, 1):
            self.erase_in_line(how)

    def select_graphic_rendition(self, *attrs, **kwargs):
        mapped = []
        i = 0
        while i < len(attrs):
            if attrs[i] in (38, 48):  # a colour by number: 38;5;N or 38;2;R;G;B
                length = 3 if attrs[i + 1:i + 2] == (5,) else 5
                mapped.extend(attrs[i:i + length])
                i += length
                continue
            mapped.append({5: 3, 25: 23}.get(attrs[i], attrs[i]))
            i += 1
        super().select_graphic_rendition(*mapped, **kwargs)


class Program:
    """QuillBeam on a pseudo-terminal of the given size and TERM, its output
    fed to the emulator."""

    def __init__(self, directory, term, cols, rows):
        self.screen = Emulator(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            env = {"PATH": "/usr/bin:/bin", "HOME": directory, "TERM": term, "LANG": "C.UTF-8"}
            os.execve(QUILLBEAM, [QUILLBEAM], env)

    def pump(self, seconds):
        """Feeds the emulator until the output has been quiet for a while."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], QUIET_S)
            if not ready:
                return
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.stream.feed(chunk)

    def wait_text(self, text):
        end = time.monotonic() + BOUND_S
        while not any(text in line for line in self.screen.display):
            if time.monotonic() > end:
                raise AssertionError("no %r on the screen:\n%s" % (text, "\n".join(self.screen.display)))
            self.pump(0.5)
        self.pump(BOUND_S)  # the rest of the frame

    def keys(self, data):
        os.write(self.fd, data.encode())

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def cell_look(char):
    """A cell as it looks: a blank shows only its background (the foreground
    when reversed) and whether it blinks."""
    if char.data == " ":
        return "_/%s%s" % (char.fg if char.reverse else char.bg, "/k" if char.italics else "")
    flags = "".join(f for f, on in (("b", char.bold), ("k", char.italics), ("r", char.reverse)) if on)
    return "%s/%s%s" % (char.fg, char.bg, "/" + flags if flags else "")


def describe(screen, skip_rows, cursor_shown=False):
    """The screen as lines of text: each row's characters, then its looks as
    runs (look*count); the rows in skip_rows as a mark only. The cursor's
    place is recorded where the program shows it; where it hides it, a
    terminal that cannot hide it (vt100) leaves it where the clock put it."""
    lines = []
    for y in range(screen.lines):
        if y in skip_rows:
            lines.append("%2d (the clock)" % y)
            continue
        row = screen.buffer[y]
        chars = [row[x] for x in range(screen.columns)]
        runs = []
        for char in chars:
            look = cell_look(char)
            if runs and runs[-1][0] == look:
                runs[-1][1] += 1
            else:
                runs.append([look, 1])
        lines.append("%2d %s" % (y, "".join(c.data for c in chars)))
        lines.append("   " + " ".join("%s*%d" % (look, n) for look, n in runs))
    cursor = screen.cursor
    if cursor.hidden:
        lines.append("cursor hidden")
    else:
        lines.append("cursor at %d %d" % (cursor.y, cursor.x) if cursor_shown else "cursor not hidden")
    return lines


class Looks(unittest.TestCase):
    def run_program(self, term, cols=80, rows=25, comm=COMM_PLAIN):
        directory = tempfile.mkdtemp(prefix="qb-looks-")
        self.addCleanup(shutil.rmtree, directory, True)
        for name, data in (("NAME.IDX", OWNER), ("COMM.IDX", comm), ("USER.IDX", USERS)):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
        simulator = start_pagersim(directory)
        self.addCleanup(simulator.wait)
        self.addCleanup(simulator.terminate)
        program = Program(directory, term, cols, rows)
        self.addCleanup(program.stop)
        return program

    def screens(self, term):
        """(name, description) of each screen of the walk on this terminal."""
        seen = []
        # The three start together: the title box takes its time.
        p = self.run_program(term)
        blinking = self.run_program(term, comm=COMM_BLINK)
        larger = self.run_program(term, cols=90, rows=27)
        p.wait_text("Paging by Modem")
        seen.append(("title box", describe(p.screen, ())))
        p.wait_text("Strike any key")
        seen.append(("welcome page", describe(p.screen, ())))
        p.keys("a")
        p.wait_text("The keys:")
        seen.append(("the keys", describe(p.screen, ())))
        p.keys("b")
        p.wait_text("MAIN:")
        seen.append(("main menu", describe(p.screen, CLOCK_ROWS)))
        p.keys("\x1bOP")  # F1
        p.wait_text("TO:")
        p.keys("lee\r")
        p.pump(1.0)
        p.keys("\r")
        p.wait_text("From:")
        p.keys("Pat\r")
        p.wait_text("Control-Z")
        p.keys("Hello there")
        p.wait_text("Hello there")
        seen.append(("memo text", describe(p.screen, CLOCK_ROWS, cursor_shown=True)))
        p.keys("\x1a")
        p.wait_text("Clear")
        seen.append(("memo commands", describe(p.screen, CLOCK_ROWS)))
        p.keys("\x1b[18~")  # F7: back to the main menu
        p.wait_text("MAIN:")
        p.keys("\x1bOR")  # F3: the settings form
        p.wait_text("BAUD RATE")
        seen.append(("settings form", describe(p.screen, SETTINGS_CLOCK_ROWS)))
        p.keys("x")
        p.wait_text("Strike Enter key when completed")
        seen.append(("settings field", describe(p.screen, SETTINGS_CLOCK_ROWS)))

        blinking.wait_text("Strike any key")
        seen.append(("welcome page, blinking yellow on red", describe(blinking.screen, ())))

        larger.wait_text("Strike any key")
        seen.append(("welcome page on 90x27", describe(larger.screen, ())))
        return seen

    def check(self, term):
        path = os.path.join(LOOKS, term + ".txt")
        got = []
        for name, lines in self.screens(term):
            got.append("## " + name)
            got.extend(lines)
        if RECORD:
            os.makedirs(LOOKS, exist_ok=True)
            with open(path, "w") as f:
                f.write("\n".join(got) + "\n")
            return
        with open(path) as f:
            want = f.read().split("\n")[:-1]
        screen = "?"
        for i, (w, g) in enumerate(zip(want, got)):
            if w.startswith("## "):
                screen = w
            self.assertEqual(g, w, "%s, %s line %d" % (term, screen, i + 1))
        self.assertEqual(len(got), len(want))

    def test_each_terminal_type(self):
        for term in TERMS:
            with self.subTest(TERM=term):
                self.check(term)


if __name__ == "__main__":
    unittest.main()
