#!/usr/bin/env python3
"""Carries a program's bytes to pagersim as a UART at the line speed would:
the program writes to a pseudo-terminal linked as LINK, the pacer takes its
bytes as they come and hands each on to pagersim's pseudo-terminal FAR when
its stop bit would have gone out: one character time (ten bits) after it was
written to an idle line, or after the byte before it. pagersim paces its own
answers the same way. (A pseudo-terminal tells the program nothing of the
bytes it holds, so where they wait makes no difference to the program.)
Usage: line_pacer.py BAUD FAR LINK   (run by send_throughput.sh; ends on SIGTERM)"""

import collections
import os
import pty
import select
import signal
import sys
import termios
import time
import tty

SPEEDS = {300: termios.B300, 1200: termios.B1200, 2400: termios.B2400, 9600: termios.B9600}


def raw(fd, baud):
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = SPEEDS[baud]
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


class Line:
    """The bytes on their way, each with the time it was written, and the
    time the last byte delivered had its stop bit out."""

    def __init__(self, baud):
        self.character = 10.0 / baud
        self.waiting = collections.deque()
        self.free = 0.0

    def written(self, data, now):
        self.waiting.extend((now, byte) for byte in data)

    def next_arrival(self):
        return max(self.free, self.waiting[0][0]) + self.character if self.waiting else None

    def arrived(self, now):
        """The bytes whose stop bit is out by now. A late wake-up does not
        hold back the bytes behind them: the line keeps its pace."""
        out = bytearray()
        while self.waiting and self.next_arrival() <= now:
            self.free = self.next_arrival()
            out.append(self.waiting.popleft()[1])
        return bytes(out)


def main():
    baud, far_path, link = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    far = os.open(far_path, os.O_RDWR | os.O_NOCTTY)
    raw(far, baud)  # pagersim paces its answers at the speed its client set
    master, slave = pty.openpty()
    raw(slave, baud)
    os.symlink(os.ttyname(slave), link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    line = Line(baud)
    try:
        while True:
            due = line.next_arrival()
            timeout = None if due is None else max(0.0, due - time.monotonic())
            readable, _, _ = select.select([far, master], [], [], timeout)
            # Bytes are stamped when seen, never before they were written.
            now = time.monotonic()
            if far in readable:
                os.write(master, os.read(far, 4096))
            if master in readable:
                line.written(os.read(master, 4096), now)
            arrived = line.arrived(time.monotonic())
            if arrived:
                os.write(far, arrived)
    finally:
        os.unlink(link)


if __name__ == "__main__":
    main()
