"""The independent SNPP peer of the tests (snpp_peer.pl around Debian's
Net::SNPP::Server) talked to by a tiny client of the test's own: the pages
it takes and records, the pager ids it refuses, and its ends by SIGTERM and
by its own bound."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "snpp_peer.pl")
# Bound on an answer that should come at once: reaching it means it never came.
BOUND = 5.0


class SnppClient:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        self.replies = self.sock.makefile("rb")

    def reply(self):
        return self.replies.readline().decode("ascii")

    def command(self, line):
        self.sock.sendall(line.encode("ascii") + b"\r\n")
        return self.reply()

    def close(self):
        self.replies.close()
        self.sock.close()


class SnppPeer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qb-snpp-peer-")
        self.record = os.path.join(self.dir, "pages.jsonl")
        self.peer = None
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        if self.peer:
            if self.peer.poll() is None:
                self.peer.kill()
                self.peer.wait(timeout=BOUND)
            self.peer.stdout.close()
            self.peer.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *refused, seconds=60):
        self.peer = subprocess.Popen(["/usr/bin/perl", PEER, "--record", self.record, "--seconds", str(seconds),
                                      *refused], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.peer.stdout.readline()
        if not first.startswith("listening on 127.0.0.1:"):
            self.peer.kill()
            self.fail("the peer did not start: " + first + self.peer.stderr.read())
        self.port = int(first.rsplit(":", 1)[1])

    def connect(self):
        client = SnppClient(self.port)
        self.clients.append(client)
        self.assertEqual(client.reply(), "220 SNPP Gateway Ready\r\n")
        return client

    def records(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def test_pages_are_recorded_and_refused_pagers_get_550(self):
        self.start("5550000", "5559999")
        c = self.connect()
        self.assertEqual(c.command("PAGE 5550000"), "550 Error, Invalid Pager ID\r\n")
        self.assertEqual(c.command("PAGE 5551234"), "250 Pager ID Accepted\r\n")
        self.assertEqual(c.command("PAGE 42"), "250 Pager ID Accepted\r\n")
        self.assertEqual(c.command("MESS Boiler 2 down"), "250 Message OK\r\n")
        self.assertEqual(c.command("SEND"), "250 Message Sent Successfully\r\n")
        # A second transaction on the same connection, its text by DATA.
        self.assertEqual(c.command("PAGE 7"), "250 Pager ID Accepted\r\n")
        self.assertEqual(c.command("DATA"), "354 Begin Input; End with <CRLF>'.'<CRLF>\r\n")
        c.sock.sendall(b"first line\r\n..dot line\r\n.\r\n")
        self.assertEqual(c.reply(), "250 Message OK\r\n")
        self.assertEqual(c.command("SEND"), "250 Message Sent Successfully\r\n")
        self.assertEqual(c.command("PAGE 5559999"), "550 Error, Invalid Pager ID\r\n")
        self.assertEqual(c.command("QUIT"), "221 OK, Goodbye\r\n")
        self.assertEqual(c.reply(), "")  # the peer closed the connection
        self.assertEqual(self.records(), [
            {"pager": "5551234", "text": "Boiler 2 down"},
            {"pager": "42", "text": "Boiler 2 down"},
            {"pager": "7", "text": "first line\n.dot line"},
        ])

    def test_send_out_of_order_and_reset_record_nothing(self):
        self.start()
        c = self.connect()
        self.assertEqual(c.command("SEND"), "503 Error, Pager ID needed\r\n")
        self.assertEqual(c.command("PAGE 1"), "250 Pager ID Accepted\r\n")
        self.assertEqual(c.command("SEND"), "503 Error, Pager ID or Message Incomplete\r\n")
        self.assertEqual(c.command("MESS x"), "250 Message OK\r\n")
        self.assertEqual(c.command("RESE"), "250 RESET OK\r\n")
        self.assertEqual(c.command("SEND"), "503 Error, Pager ID needed\r\n")
        self.assertEqual(self.records(), [])

    def test_two_clients_at_once_are_both_served(self):
        self.start()
        first, second = self.connect(), self.connect()
        for client, pager in ((second, "2"), (first, "1")):
            self.assertEqual(client.command("PAGE " + pager), "250 Pager ID Accepted\r\n")
            self.assertEqual(client.command("MESS from " + pager), "250 Message OK\r\n")
            self.assertEqual(client.command("SEND"), "250 Message Sent Successfully\r\n")
        self.assertEqual(sorted(r["pager"] for r in self.records()), ["1", "2"])

    def test_sigterm_ends_the_peer_and_its_open_connections(self):
        self.start()
        c = self.connect()
        self.peer.send_signal(signal.SIGTERM)
        self.assertEqual(self.peer.wait(timeout=BOUND), 0)
        self.assertEqual(c.reply(), "")  # its connection ended with it

    def test_the_peer_stops_by_itself_after_its_bound(self):
        self.start(seconds=1)
        # A connection open at the bound does not keep it up. The bound is
        # counted in whole seconds and may come before the greeting does.
        c = SnppClient(self.port)
        self.clients.append(c)
        self.assertEqual(self.peer.wait(timeout=BOUND), 0)
        self.assertIn(c.reply(), ("220 SNPP Gateway Ready\r\n", ""))
        self.assertEqual(c.reply(), "")


if __name__ == "__main__":
    unittest.main()
