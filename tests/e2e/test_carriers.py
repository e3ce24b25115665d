"""End-to-end: carriers.conf's carriers and routes with real peers on
loopback: the SNPP server of Net::SNPP::Server (snpp_peer.pl), pagersim as a
TAP host over TCP and as an SNPP server, and pagersim as the modem on a
pseudo-terminal. Each page must arrive once, at the peer its route names."""

import os
import shutil
import tempfile
import unittest

from carrier_peers import DeadPort, ListeningPagersim, SnppPeer, records, run_quillbeam
from qbterm import QUILLBEAM, USERS, Terminal, start_pagersim

# 9600 baud on Com1 (./COM1, the simulator), the host at 5551234, one dial attempt.
COMM = (b" 9600 7 1 EVEN Com1 5551234 TONE 2 55 3 30 0 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
GROUPS = b"~On Call\r\nAnn Lee\r\nCy Q Dee\r\nDi Fox\r\n"
TEXT = "Boiler 2 down, call 555-0199"


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def arrived(pages):
    """(pager, text) of each record, in the order taken."""
    return [(p["pager"], p["text"]) for p in pages]


class MemoByThreeCarriers(unittest.TestCase):
    def test_a_memo_to_a_group_goes_by_snpp_tap_over_tcp_and_the_modem(self):
        term = Terminal.for_test(self, "--record", "pages.jsonl")
        snpp = SnppPeer(self, term.dir)
        tap = ListeningPagersim(self, term.dir, "tap")
        write(term.dir, "group.idx", GROUPS)
        write(term.dir, "carriers.conf",
              "# the group's members, each by a carrier of its own\n"
              "office   snpp://127.0.0.1:%d\n"
              "encoder  tap://127.0.0.1:%d\n"
              "route user Ann Lee: office\n"
              "route user Cy Q Dee: encoder\n"
              "route user Di Fox: modem\n" % (snpp.port, tap.port))
        term.start_program()
        term.write_memo(to=["On Call"], sender="Pat", text=TEXT)
        term.keys("F2")
        # The modem's call comes after the carriers that need no modem.
        term.wait_status("Page Sent to Di Fox", "the modem's page, the Send's last", timeout=120)

        self.assertEqual(arrived(snpp.pages()), [("5550001", TEXT)])
        self.assertEqual([(p["carrier"], p["pager"], p["text"]) for p in tap.pages()], [("tap", "5550003", TEXT)])
        self.assertEqual([(p["carrier"], p["pager"], p["text"]) for p in term.pages()],
                         [("modem", "5550004", TEXT)])


class CarriersBySend(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qb-carriers-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        for name, data in (("COMM.IDX", COMM), ("USER.IDX", USERS), ("group.idx", GROUPS)):
            write(self.dir, name, data)
        self.modem = None

    def start_modem(self):
        self.modem = start_pagersim(self.dir, "--record", "modem-pages.jsonl")

        def stop():
            self.modem.terminate()
            self.modem.wait(timeout=10)
        self.addCleanup(stop)

    def modem_pages(self):
        return records(os.path.join(self.dir, "modem-pages.jsonl"))

    def quillbeam(self, *args):
        return run_quillbeam(QUILLBEAM, self.dir, *args)

    def test_a_dead_snpp_carrier_falls_back_to_the_modem_in_the_same_send(self):
        self.start_modem()
        dead = DeadPort(self)
        write(self.dir, "carriers.conf", "gone snpp://127.0.0.1:%d\nroute user Ann Lee: gone modem\n" % dead.port)
        result = self.quillbeam("send", "Ann", "-m", TEXT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "Ann Lee\t5550001\talpha\tsent\n")
        self.assertEqual([(p["carrier"], p["pager"], p["text"]) for p in self.modem_pages()], [("modem", "5550001", TEXT)])
        self.assertIn("Connection refused", result.stderr)  # why the first carrier was passed over

    def test_carriers_checks_each_carrier(self):
        self.start_modem()
        snpp = ListeningPagersim(self, self.dir, "snpp")
        tap = ListeningPagersim(self, self.dir, "tap")
        dead = DeadPort(self)
        live = "paging snpp://127.0.0.1:%d\nencoder tap://127.0.0.1:%d\n" % (snpp.port, tap.port)
        cases = (
            ("a dead carrier among live ones", live + "gone snpp://127.0.0.1:%d\n" % dead.port, 1),
            ("every carrier live", live, 0),
        )
        for name, conf, status in cases:
            with self.subTest(name):
                write(self.dir, "carriers.conf", conf)
                result = self.quillbeam("carriers")
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                rows = [[cell.strip() for cell in line.split("\t")] for line in result.stdout.splitlines()]
                self.assertEqual(rows[0], ["NAME", "ADDRESS", "STATE", "TIME"])
                by_name = {row[0]: row for row in rows[1:]}
                self.assertEqual(by_name["paging"][1:3],
                                 ["snpp://127.0.0.1:%d" % snpp.port, "220 pagersim SNPP server ready"])
                self.assertEqual(by_name["encoder"][1:3], ["tap://127.0.0.1:%d" % tap.port, "logged on"])
                self.assertEqual(by_name["modem"][2], "the modem answers")
                for row in rows[1:]:
                    self.assertEqual(len(row), 4, row)
                if status:
                    gone = by_name["gone"]
                    self.assertEqual(gone[1], "snpp://127.0.0.1:%d" % dead.port)
                    self.assertIn("Connection refused", gone[2])
                    self.assertEqual(gone[3], "-")
                else:
                    self.assertNotIn("gone", by_name)
        # Checking sends no page.
        self.assertEqual(snpp.pages() + tap.pages(), [])
        self.assertEqual(self.modem_pages(), [])

    def test_a_carriers_file_with_an_error_sends_nothing_and_names_the_line(self):
        self.start_modem()
        write(self.dir, "carriers.conf",
              "# fine so far\n"
              "office snpp://127.0.0.1:1444\n"
              "encoder tap://127.0.0.1\n"  # TAP wants a port
              "route default: office modem\n")
        result = self.quillbeam("send", "Ann", "-m", TEXT)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr, r"carriers\.conf line 3: ")
        self.assertNotRegex(result.stderr, r"carriers\.conf line [124]: ")
        self.assertEqual(self.modem_pages(), [])


if __name__ == "__main__":
    unittest.main()
