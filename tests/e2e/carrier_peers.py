"""The network peers of the carrier tests, each on a loopback port of its own
and ended with the test: pagersim listening for TAP or SNPP, the SNPP server
of Debian's Net::SNPP::Server (snpp_peer.pl), and a port that nothing answers."""

import json
import os
import select
import socket
import subprocess

from qbterm import PAGERSIM, wait_until

SNPP_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "snpp_peer.pl")
# Bound on a peer's start: reaching it means it never came up.
START_BOUND = 20.0


def records(path):
    """The JSON lines of a record file, [] before its first page."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


class ListeningPagersim:
    """pagersim with --tap-listen or --snpp-listen on a free loopback port."""

    def __init__(self, test, directory, kind, *options):
        self.record = os.path.join(directory, "%s-pages.jsonl" % kind)
        log_path = os.path.join(directory, "%s-pagersim.log" % kind)
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen([PAGERSIM, "--%s-listen" % kind, "127.0.0.1:0", "--record", self.record,
                                             *options], stdout=subprocess.DEVNULL, stderr=log)
        test.addCleanup(self.stop)

        def said_listening():
            with open(log_path) as f:
                return "pagersim: listening" in f.read()
        if not wait_until(said_listening, timeout=START_BOUND):
            raise AssertionError("pagersim --%s-listen did not start" % kind)
        with open(log_path) as f:
            line = next(l for l in f if l.startswith("pagersim: %s on 127.0.0.1:" % kind))
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def pages(self):
        return records(self.record)


class SnppPeer:
    """snpp_peer.pl, which refuses the pager ids given, bounded by its own
    lifetime as well as by the test's end."""

    def __init__(self, test, directory, *refused, seconds=240):
        self.record = os.path.join(directory, "snpp-peer-pages.jsonl")
        self.process = subprocess.Popen(["/usr/bin/perl", SNPP_PEER, "--record", self.record, "--seconds",
                                         str(seconds), *refused], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        test.addCleanup(self.stop)
        ready, _, _ = select.select([self.process.stdout], [], [], START_BOUND)
        first = self.process.stdout.readline() if ready else ""
        if not first.startswith("listening on 127.0.0.1:"):
            raise AssertionError("the SNPP peer did not start: %r" % first)
        self.port = int(first.rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process.stdout.close()

    def pages(self):
        return records(self.record)


class DeadPort:
    """A loopback port bound but not listening for the test's time: a
    connection to it is refused, and no other process can take it meanwhile."""

    def __init__(self, test):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        test.addCleanup(self.sock.close)


def run_quillbeam(quillbeam, directory, *args):
    """quillbeam ARGS in the directory, without a terminal; bounded."""
    environment = {"PATH": "/usr/bin:/bin", "QUILLBEAM_LOCK_DIR": directory}
    return subprocess.run([quillbeam, *args], cwd=directory, capture_output=True, text=True, env=environment,
                          stdin=subprocess.DEVNULL, timeout=180, start_new_session=True)
