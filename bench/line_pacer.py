#!/usr/bin/env python3
"""Carries a program's bytes to pagersim no faster than a UART at the line
speed would: the program writes to a pseudo-terminal linked as LINK, the
pacer takes one byte at a time from it and passes it on to pagersim's
pseudo-terminal FAR at ten bits a character, so the bytes wait in the
terminal's queue as they would in the UART. pagersim paces its own answers.
Usage: line_pacer.py BAUD FAR LINK   (run by send_throughput.sh; ends on SIGTERM)"""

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


def main():
    baud, far_path, link = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    far = os.open(far_path, os.O_RDWR | os.O_NOCTTY)
    raw(far, baud)  # pagersim paces its answers at the speed its client set
    master, slave = pty.openpty()
    raw(slave, baud)
    os.symlink(os.ttyname(slave), link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    character = 10.0 / baud
    next_byte = 0.0
    try:
        while True:
            now = time.monotonic()
            ready = [far] + ([master] if now >= next_byte else [])
            timeout = None if now >= next_byte else next_byte - now
            readable, _, _ = select.select(ready, [], [], timeout)
            if far in readable:
                os.write(master, os.read(far, 4096))
            if master in readable:
                os.write(far, os.read(master, 1))
                # A late wake-up is made good on the next bytes, as a UART
                # keeps its pace; after a quiet spell the pace starts afresh.
                next_byte = (next_byte if next_byte > now - character else now) + character
    finally:
        os.unlink(link)


if __name__ == "__main__":
    main()
