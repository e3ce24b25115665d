"""End-to-end: a memo typed on the memo screen and sent with F2 reaches the
simulated paging host and the simulated pagers."""

import json
import os
import unittest

from qbterm import QUILLBEAM, Terminal

OWNER = b"Pat Smith\r\nAcme Paging\r\n1 Main St\r\nSpringfield, IL 62701\r\n555-1234\r\n"
# 2400 baud on Com1 (./COM1, the simulator), the host at 5551234, tone dialling.
COMM = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
USERS = (b"Ann ? Lee 5550001 3\r\n"
         b"Bob ? Ray 5550002 2\r\n"
         b"Cy Q Dee 5550003 3\r\n"
         b"Di ? Fox 5550004 3\r\n")
TEXT = "Call 555-0199 re lunch"


class Memo(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        self.term.start_simulator("--record", "pages.jsonl")
        self.term.write_file("NAME.IDX", OWNER)
        self.term.write_file("COMM.IDX", COMM)
        self.term.write_file("USER.IDX", USERS)

    def tearDown(self):
        self.term.close()

    def open_memo(self):
        self.term.run(QUILLBEAM)
        self.term.pass_welcome_pages()
        self.term.keys("F1")
        self.term.wait_text("TO:")

    def pages(self):
        path = os.path.join(self.term.dir, "pages.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def test_a_memo_to_two_alpha_users_and_a_numeric_one(self):
        self.open_memo()
        # A last name, a number written with a dash, a first name, the empty end.
        for entry in ["lee", "555-0003", "bob", ""]:
            self.term.type(entry)
            self.term.keys("Enter")
        rows = self.term.wait_text("From:")
        self.assertEqual(rows[8][2:14], "     TO: lee")  # below the five header lines
        self.term.type("Pat")
        self.term.keys("Enter")
        self.term.wait_text("Type Control-Z to end message")
        self.term.type(TEXT)
        self.term.keys("C-z")
        self.term.wait_text("Clear")
        self.term.keys("F2")
        rows = self.term.wait_for(lambda r: r[24].strip() == "Hanging Up Modem - Please Wait ...",
                                  "the numeric page's hang-up", timeout=120)
        got = sorted((p["type"], p["pager"], p["text"]) for p in self.pages())
        self.assertEqual(got, [("alpha", "5550001", TEXT), ("alpha", "5550003", TEXT),
                               ("numeric", "5550002", "5550199")])
        self.assertIn("Make", rows[23])  # the message key bar is back for the next command


if __name__ == "__main__":
    unittest.main()
