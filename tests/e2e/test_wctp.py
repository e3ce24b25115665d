"""End-to-end: WCTP carriers of carriers.conf against the tests' WCTP server
(wctp_server.py, HTTPS with a certificate authority the test makes) beside
the modem (pagersim on a pseudo-terminal): each page arrives once at the
peer its route names, a 6xx answer passes the page on along the route, and a
certificate nobody vouches for sends nothing by WCTP."""

import os
import shutil
import tempfile
import unittest

from carrier_peers import records, run_quillbeam
from qbterm import QUILLBEAM, USERS, start_pagersim
from wctp_server import WctpServer, make_certificates

# 9600 baud on Com1 (./COM1, the simulator), the host at 5551234, one dial attempt.
COMM = (b" 9600 7 1 EVEN Com1 5551234 TONE 2 55 3 30 0 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
GROUPS = b"~On Call\r\nAnn Lee\r\nCy Q Dee\r\nDi Fox\r\n"
TEXT = 'Boiler 2 <down> & "hot", call 555-0199'


class Wctp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certificates = tempfile.mkdtemp(prefix="qb-wctp-ca-")
        make_certificates(cls.certificates)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certificates, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qb-wctp-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        for name, data in (("COMM.IDX", COMM), ("USER.IDX", USERS), ("group.idx", GROUPS)):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        modem = start_pagersim(self.dir, "--record", "modem-pages.jsonl")

        def stop_modem():
            modem.terminate()
            modem.wait(timeout=10)
        self.addCleanup(stop_modem)

    def certificate(self, name):
        return os.path.join(self.certificates, name)

    def start_server(self, *options, signed_by_the_test_ca=True):
        prefix = "server" if signed_by_the_test_ca else "unknown-ca-server"
        server = WctpServer(self.dir, "--cert", self.certificate(prefix + ".pem"),
                            "--key", self.certificate(prefix + ".key"), "--lifetime", "240", *options)
        server.start()
        self.addCleanup(server.stop)
        return server

    def wctp_line(self, name, server, trust=True):
        ca = " ca=" + self.certificate("ca.pem") if trust else ""
        return "%s wctp+https://127.0.0.1:%d/wctp sender=desk%s\n" % (name, server.port, ca)

    def write_carriers(self, text):
        with open(os.path.join(self.dir, "carriers.conf"), "w") as f:
            f.write(text)

    def send(self, *args):
        return run_quillbeam(QUILLBEAM, self.dir, "send", *args)

    def modem_pages(self):
        return [(p["carrier"], p["pager"], p["text"])
                for p in records(os.path.join(self.dir, "modem-pages.jsonl"))]

    @staticmethod
    def submissions(server):
        """(recipient, text) of each page the server took, other requests left out."""
        return [(r["recipient"], r["text"]) for r in server.records()
                if r.get("valid") and r["operation"].startswith("wctp-Submit")]

    def test_a_group_goes_by_wctp_and_by_the_modem(self):
        server = self.start_server()
        self.write_carriers(self.wctp_line("hospital", server) +
                            "route user Ann Lee: hospital\n"
                            "route user Di Fox: hospital\n"
                            "route default: modem\n")
        result = self.send("on call", "-m", TEXT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "Ann Lee\t5550001\talpha\tsent\n"
                                        "Cy Q Dee\t5550003\talpha\tsent\n"
                                        "Di Fox\t5550004\talpha\tsent\n")
        self.assertEqual(sorted(self.submissions(server)), [("5550001", TEXT), ("5550004", TEXT)])
        self.assertTrue(all(r.get("valid") for r in server.records()), server.records())
        self.assertEqual(self.modem_pages(), [("modem", "5550003", TEXT)])

    def test_a_604_passes_the_page_to_the_next_carrier_of_the_route(self):
        busy = self.start_server("--scenario", "internal-error")
        second = self.start_server()
        cases = (("the modem", "modem", [("modem", "5550001", TEXT)], []),
                 ("a second WCTP carrier", "second", [], [("5550001", TEXT)]))
        for name, next_carrier, at_the_modem, at_the_second in cases:
            with self.subTest(name):
                before = len(self.submissions(busy)), self.modem_pages(), self.submissions(second)
                self.write_carriers(self.wctp_line("busy", busy) + self.wctp_line("second", second) +
                                    "route user Ann Lee: busy %s\n" % next_carrier)
                result = self.send("Ann", "-m", TEXT)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "Ann Lee\t5550001\talpha\tsent\n")
                self.assertEqual(len(self.submissions(busy)), before[0] + 1)  # tried once, answered 604
                self.assertEqual(self.modem_pages()[len(before[1]):], at_the_modem)
                self.assertEqual(self.submissions(second)[len(before[2]):], at_the_second)

    def test_a_certificate_of_an_unknown_authority_sends_nothing_by_wctp(self):
        stranger = self.start_server(signed_by_the_test_ca=False)
        cases = (("a route on to the modem", "stranger modem", 0, "sent", [("modem", "5550001", TEXT)]),
                 ("the carrier alone", "stranger", 1, "failed", []))
        for name, route, status, outcome, at_the_modem in cases:
            with self.subTest(name):
                before = self.modem_pages()
                self.write_carriers(self.wctp_line("stranger", stranger, trust=False) +
                                    "route user Ann Lee: %s\n" % route)
                result = self.send("Ann", "-m", TEXT)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "Ann Lee\t5550001\talpha\t%s\n" % outcome)
                self.assertRegex(result.stderr, r"(?i)certificate")  # the reason is given
                self.assertEqual(self.modem_pages()[len(before):], at_the_modem)
        self.assertEqual(stranger.records(), [])  # not one document crossed


if __name__ == "__main__":
    unittest.main()
