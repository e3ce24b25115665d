"""End-to-end: `quillbeam serve`, the SNPP gateway, on a free loopback port in
front of the simulated modem and paging host, with clients nobody here wrote
(Net::SNPP of libnet-snpp-perl and HylaFAX's sendpage) and with raw sockets
for what those clients never do (vanish mid-DATA, flood, HOLD)."""

import calendar
import json
import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

from qbterm import QUILLBEAM, start_pagersim, wait_until
from test_send import make_data_directory

# Net::SNPP sends one page and prints the reply code and text of SEND.
NET_SNPP = r"""
use Net::SNPP;
my ($port, $pager, $text) = @ARGV;
my $s = Net::SNPP->new("127.0.0.1", Port => $port, Timeout => 110) or die "no connection\n";
$s->send(Pager => [$pager], Message => $text);
print $s->code, " ", $s->message;
$s->quit;
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    """A raw SNPP connection: lines out, reply lines in, each read bounded."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=110)
        self.file = self.sock.makefile("rb")

    def reply(self):
        return self.file.readline().decode("latin-1").rstrip("\r\n")

    def command(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.reply()

    def close(self):
        self.file.close()
        self.sock.close()


class Serve(unittest.TestCase):
    def setUp(self):
        self.dir, self.locks = make_data_directory("qb-serve-")
        self.simulator = None
        self.gateway = None
        self.port = free_port()

    def tearDown(self):
        for process in (self.gateway, self.simulator):
            if process and process.poll() is None:
                process.kill()
                process.wait(timeout=10)
        if self.gateway and not self.gateway.stderr.closed:
            self.gateway.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_simulator(self, *options):
        self.simulator = start_pagersim(self.dir, "--record", "pages.jsonl", *options)

    def start_gateway(self, *options):
        self.gateway = subprocess.Popen(
            [QUILLBEAM, "serve", "-d", self.dir, "--listen", "127.0.0.1:%d" % self.port, *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env={"PATH": "/usr/bin:/bin", "QUILLBEAM_LOCK_DIR": self.locks}, start_new_session=True)
        self.assertTrue(wait_until(self.listening, timeout=20), "the gateway does not listen")

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def stop_gateway(self):
        self.gateway.send_signal(signal.SIGTERM)
        self.gateway.wait(timeout=60)
        log = self.gateway.stderr.read()
        self.gateway.stderr.close()
        return log

    def pages(self):
        path = os.path.join(self.dir, "pages.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return sorted((p["pager"], p["text"]) for p in map(json.loads, f) if p)

    def net_snpp(self, pager, text):
        result = subprocess.run(["perl", "-e", NET_SNPP, str(self.port), pager, text], capture_output=True,
                                text=True, timeout=120)
        return result.stdout.strip()

    def test_independent_clients_page_once_each_and_hear_the_truth(self):
        self.start_simulator()
        self.start_gateway()
        self.assertTrue(self.net_snpp("Ann Lee", "Boiler 2 is down").startswith("250 "))
        sendpage = subprocess.run(["sendpage", "-N", "-h", "127.0.0.1:%d" % self.port, "-p", "5550004",
                                   "Chiller alarm"], capture_output=True, text=True, timeout=120)
        self.assertEqual(sendpage.returncode, 0, sendpage.stdout + sendpage.stderr)
        self.assertEqual(self.pages(), [("5550001", "Boiler 2 is down"), ("5550004", "Chiller alarm")])
        log = self.stop_gateway()
        self.assertEqual(self.gateway.returncode, 0)
        self.assertIn("page to Ann Lee sent", log)
        self.assertIn("page to 5550004 sent", log)

    def test_refused_and_failed_pages_get_their_codes(self):
        for name, option, code in (("refused pager", ("--refuse", "5550001"), "550 "),
                                   ("busy host past the retries", ("--busy", "5"), "554 ")):
            with self.subTest(name):
                self.start_simulator(*option)
                self.start_gateway()
                reply = self.net_snpp("Ann Lee", "Boiler 2 is down")
                self.assertTrue(reply.startswith(code), reply)
                sendpage = subprocess.run(["sendpage", "-N", "-h", "127.0.0.1:%d" % self.port, "-p", "5550001",
                                           "Boiler 2 is down"], capture_output=True, text=True, timeout=120)
                self.assertNotEqual(sendpage.returncode, 0)
                self.assertIn(code, sendpage.stdout + sendpage.stderr)
                self.assertEqual(self.pages(), [])
                self.stop_gateway()
                self.simulator.terminate()
                self.simulator.wait(timeout=10)
                self.simulator = None
                for name in ("pages.jsonl", "COM1"):
                    if os.path.lexists(os.path.join(self.dir, name)):
                        os.unlink(os.path.join(self.dir, name))

    def test_a_client_vanishing_mid_data_sends_nothing_and_the_gateway_stays_up(self):
        self.start_simulator()
        self.start_gateway()
        vanishing = Client(self.port)
        self.assertTrue(vanishing.reply().startswith("220"))
        self.assertTrue(vanishing.command("PAGE Ann Lee").startswith("250"))
        self.assertTrue(vanishing.command("DATA").startswith("354"))
        vanishing.sock.sendall(b"half a message\r\n")
        vanishing.close()
        self.assertTrue(self.net_snpp("5550004", "after the vanishing").startswith("250 "))
        self.assertEqual(self.pages(), [("5550004", "after the vanishing")])

    def test_a_carriers_conf_in_error_keeps_the_gateway_from_starting(self):
        with open(os.path.join(self.dir, "carriers.conf"), "w") as f:
            f.write("office snpp://snpp.example.net\nbroken\nroute nowhere: office\n")
        result = subprocess.run([QUILLBEAM, "serve", "-d", self.dir, "--listen", "127.0.0.1:%d" % self.port],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                                env={"PATH": "/usr/bin:/bin", "QUILLBEAM_LOCK_DIR": self.locks})
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("carriers.conf line 2", result.stderr)
        self.assertIn("carriers.conf line 3", result.stderr)
        self.assertFalse(self.listening())

    def test_an_unknown_recipient_and_a_flood_of_unknown_commands(self):
        self.start_gateway()
        client = Client(self.port)
        client.reply()
        self.assertTrue(client.command("PAGE Nobody Here").startswith("550"))
        replies = [client.command("XYZZY") for _ in range(10)]
        self.assertEqual({r[:4] for r in replies}, {"500 "})
        self.assertTrue(client.reply().startswith("421"))  # after the tenth
        self.assertEqual(client.file.read(), b"")  # and the connection is over
        client.close()
        self.assertIsNone(self.gateway.poll())
        self.assertTrue(self.net_snpp("Nobody Here", "x").startswith("550"))

    def test_an_address_outside_the_allowed_networks_is_refused(self):
        self.start_gateway("--allow", "192.0.2.0/24")
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            self.assertEqual(s.recv(100), b"")  # not even the greeting
        log = self.stop_gateway()
        self.assertIn("refused, not in the allowed networks", log)

    def test_a_flood_of_connections_is_told_421_past_the_limit_and_the_gateway_serves_on(self):
        self.start_simulator()
        self.start_gateway()
        flood = [socket.create_connection(("127.0.0.1", self.port), timeout=30) for _ in range(40)]
        greetings = [s.makefile("rb").readline()[:3] for s in flood]
        self.assertEqual(greetings.count(b"220"), 32)
        self.assertEqual(greetings.count(b"421"), 8)
        for s in flood:
            s.close()
        self.assertTrue(wait_until(lambda: self.net_snpp("Di Fox", "after the flood").startswith("250 "), timeout=60))
        self.assertEqual(self.pages(), [("5550004", "after the flood")])

    def test_with_a_password_file_page_needs_a_login(self):
        hashed = subprocess.run(["openssl", "passwd", "-6", "-salt", "qbtestsa", "s3cret"], capture_output=True,
                                text=True, check=True, timeout=30).stdout.strip()
        passwords = os.path.join(self.dir, "passwords")
        with open(passwords, "w") as f:
            f.write("ops:%s\n" % hashed)
        os.chmod(passwords, 0o600)
        self.start_gateway("--passwords", passwords)
        client = Client(self.port)
        client.reply()
        self.assertTrue(client.command("PAGE Ann Lee").startswith("530"))
        self.assertTrue(client.command("LOGI ops s3cret").startswith("250"))
        self.assertTrue(client.command("PAGE Ann Lee").startswith("250"))
        client.close()
        log = self.stop_gateway()
        self.assertIn("login ops", log)
        self.assertNotIn("s3cret", log)

    def test_the_modem_is_shared_through_its_lock_and_one_held_too_long_is_554(self):
        # Slow host replies keep `quillbeam send` on the line for a while.
        self.start_simulator("--delay", "1500")
        self.start_gateway()
        desk = subprocess.Popen([QUILLBEAM, "send", "-d", self.dir, "Ann Lee", "-m", "from the desk"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env={"PATH": "/usr/bin:/bin", "QUILLBEAM_LOCK_DIR": self.locks})
        lock = "LCK.." + os.path.basename(os.readlink(os.path.join(self.dir, "COM1")))
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.locks, lock)), timeout=30),
                        "the send took no lock")
        self.assertTrue(self.net_snpp("Di Fox", "from the gateway").startswith("250 "))
        self.assertEqual(desk.wait(timeout=120), 0)
        self.assertEqual(self.pages(), [("5550001", "from the desk"), ("5550004", "from the gateway")])
        # A live process (this one) holds the line past the gateway's wait,
        # taking it once the gateway has hung up (its answer comes when the
        # page is through, before the call ends) and let it go.
        self.assertTrue(wait_until(lambda: not os.path.exists(os.path.join(self.locks, lock)), timeout=30),
                        "the gateway kept the modem's lock")
        with open(os.path.join(self.locks, lock), "w") as f:
            f.write("%10d\n" % os.getpid())
        reply = self.net_snpp("Di Fox", "never")
        self.assertTrue(reply.startswith("554 "), reply)
        self.assertIn("Modem in use by process %d" % os.getpid(), reply)
        os.unlink(os.path.join(self.locks, lock))

    def hold(self, client, pager, text, due):
        stamp = time.strftime("%y%m%d%H%M%S", time.gmtime(due))
        self.assertTrue(client.command("PAGE " + pager).startswith("250"))
        self.assertTrue(client.command("MESS " + text).startswith("250"))
        self.assertTrue(client.command("HOLD %s +0000" % stamp).startswith("250"))
        reply = client.command("SEND")
        self.assertTrue(reply.startswith("250 Message Held"), reply)

    def test_held_pages_survive_kill_9_and_a_page_cut_short_in_delivery_goes_again(self):
        self.start_simulator()
        self.start_gateway()
        client = Client(self.port)
        client.reply()
        due = calendar.timegm(time.gmtime()) + 4
        for pager, text in (("5550001", "held one"), ("5550004", "held two"), ("5550003", "held three")):
            self.hold(client, pager, text, due)
        client.close()
        self.gateway.kill()
        self.gateway.wait(timeout=10)
        listed = subprocess.run([QUILLBEAM, "serve", "-d", self.dir, "--list"], capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(len(listed.stdout.splitlines()), 3, listed.stdout)
        # As if the gateway had died while it delivered the first one.
        spool = os.path.join(self.dir, "spool")
        held = sorted(n for n in os.listdir(spool) if n.endswith(".held"))
        os.rename(os.path.join(spool, held[0]), os.path.join(spool, held[0].replace(".held", ".sending")))
        self.gateway.stderr.close()
        self.start_gateway()
        expected = [("5550001", "held one"), ("5550003", "held three"), ("5550004", "held two")]
        self.assertTrue(wait_until(lambda: self.pages() == expected, timeout=100), self.pages())
        log = self.stop_gateway()
        self.assertIn("(resent)", log)
        self.assertEqual(sorted(n for n in os.listdir(spool) if n.endswith((".held", ".sending"))), [])

    def test_sigterm_finishes_the_page_in_hand_and_tells_the_others_421(self):
        self.start_simulator()
        self.start_gateway()
        idle = Client(self.port)
        idle.reply()
        sender = Client(self.port)
        sender.reply()
        sender.command("PAGE Ann Lee")
        sender.command("MESS in hand at the end")
        sender.sock.sendall(b"SEND\r\n")
        self.assertTrue(wait_until(lambda: os.listdir(self.locks), timeout=30), "no delivery started")
        self.gateway.send_signal(signal.SIGTERM)
        self.assertTrue(sender.reply().startswith("250"))
        self.assertTrue(idle.reply().startswith("421"))
        self.gateway.wait(timeout=60)
        self.assertEqual(self.gateway.returncode, 0)
        self.assertEqual(self.pages(), [("5550001", "in hand at the end")])
        idle.close()
        sender.close()


if __name__ == "__main__":
    unittest.main()
