#!/usr/bin/env python3
"""SNPP clients at once against `quillbeam serve` (run by serve_load.sh).

send PORT CLIENTS PAGES FIRST_PAGER USERS: each client connects, sends PAGES
transactions one after the other (PAGE, MESS, SEND, the answer awaited), page
n of the run (0 and up) to pager FIRST_PAGER + n % USERS (the directory holds
50 users) with the text "load page n"; prints the seconds from the first
connection to the last answer and the count of each SEND reply code.
hold PORT CLIENTS PAGES FIRST_PAGER USERS: the same with HOLD a day ahead, so
the pages stay in the spool."""

import collections
import socket
import sys
import threading
import time


def connect(port, codes, lock):
    """A connection past the greeting; one told 421 (the gateway's 32
    connections are taken) tries again a moment later, as a monitoring system would."""
    for _ in range(3000):
        sock = socket.create_connection(("127.0.0.1", port), timeout=600)
        lines = sock.makefile("rb")
        if lines.readline().startswith(b"220"):
            return sock, lines
        with lock:
            codes["greeting 421"] += 1
        lines.close()
        sock.close()
        time.sleep(0.2)
    raise RuntimeError("no connection")


def client(port, numbers, first, users, hold, codes, lock):
    sock, lines = connect(port, codes, lock)
    with sock, lines:

        def command(text):
            sock.sendall(text.encode() + b"\r\n")
            return lines.readline().decode("latin-1")

        for n in numbers:
            command("PAGE %d" % (first + n % users))
            command("MESS load page %d" % n)
            if hold:
                command("HOLD %s +0000" % time.strftime("%y%m%d%H%M%S", time.gmtime(time.time() + 86400)))
            code = command("SEND")[:3]
            with lock:
                codes[code] += 1
        command("QUIT")


def main():
    mode, port, clients, pages, first, users = sys.argv[1], *map(int, sys.argv[2:7])
    codes = collections.Counter()
    lock = threading.Lock()
    threads = [threading.Thread(target=client, args=(port, range(c * pages, (c + 1) * pages), first, users,
                                                     mode == "hold", codes, lock)) for c in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("%.2f %s" % (time.monotonic() - start, " ".join("%s:%d" % item for item in sorted(codes.items()))))


main()
