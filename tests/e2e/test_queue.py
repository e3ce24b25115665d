"""End-to-end: a memo queued one minute ahead for two Alpha users and a
Numeric one goes out by itself while the program waits on the main menu:
the Alpha pages on one call, the Numeric page dialled, the queue empty."""

import json
import os
import time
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
# The settings form's Date and Time fields, ten and eleven rows down its first
# column; eleven Ups from Time wrap round to Exit.
DATE_FIELD_DOWNS = 9
TIME_TO_EXIT_UPS = 11


class Queue(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        self.term.start_simulator("--record", "pages.jsonl", trace="trace.log")
        self.term.write_file("NAME.IDX", OWNER)
        self.term.write_file("COMM.IDX", COMM)
        self.term.write_file("USER.IDX", USERS)

    def tearDown(self):
        self.term.close()

    def pages(self):
        path = os.path.join(self.term.dir, "pages.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def set_program_clock(self, date, clock):
        """The program's own clock, through the settings form: the seconds
        start at 0, so the next minute is a full minute away."""
        t = self.term
        t.keys("F3")
        t.wait_text("Exit")
        t.keys(*["Down"] * DATE_FIELD_DOWNS)
        t.type("x")
        t.wait_text("Enter New Date:")
        t.type(date)
        t.keys("Enter")
        t.keys("Down")
        t.type("x")
        t.wait_text("Enter New Time:")
        t.type(clock)
        t.keys("Enter")
        t.keys(*["Up"] * TIME_TO_EXIT_UPS)
        t.keys("Enter")
        t.wait_text("MAIN:")

    def answer(self, prompt, text):
        self.term.wait_text(prompt)
        self.term.type(text)
        self.term.keys("Enter")

    def test_a_memo_queued_a_minute_ahead_goes_out_from_the_main_menu(self):
        t = self.term
        t.run(QUILLBEAM)
        t.pass_welcome_pages()
        self.set_program_clock("06/15/27", "10:00 am")

        t.keys("F1")
        t.wait_text("TO:")
        for entry in ["lee", "555-0003", "bob", ""]:
            t.type(entry)
            t.keys("Enter")
        t.wait_text("From:")
        t.type("Pat")
        t.keys("Enter")
        t.wait_text("Type Control-Z to end message")
        t.type(TEXT)
        t.keys("C-z")
        t.wait_text("Clear")
        t.keys("F6")
        t.wait_text("Q Del")
        t.keys("F1")
        self.answer("Enter date (MM/DD/YY) to send the message to Ann Lee", "06/15/27")
        self.answer("Enter time (HH:MM (am or pm)) to send the message to Ann Lee", "10:01 am")
        t.wait_text("Make all entries in the queue the same date and time (Y or N)")
        t.type("y")
        t.wait_text("Messages Queued")
        self.assertEqual(self.pages(), [])

        t.keys("F2")  # the list, from the QUEUE menu
        rows = t.wait_text("Strike Enter key to exit")
        self.assertEqual([r[3:10] for r in rows[0:3]], ["Ann Lee", "Bob Ray", "Cy Q De"])
        self.assertEqual(rows[0][31:48], "6/15/27   10:01 A")
        t.keys("Enter")
        t.keys("F4")
        t.wait_text("Make")
        t.keys("F7")
        t.wait_text("MAIN:")

        # Left alone on the main menu: at 10:01 the queue sends itself.
        deadline = time.monotonic() + 100
        while len(self.pages()) < 3 and time.monotonic() < deadline:
            time.sleep(0.5)
        t.wait_for(lambda r: r[24].strip() == "Hanging Up Modem - Please Wait ...", "the numeric page's hang-up",
                   timeout=30)
        got = sorted((p["type"], p["pager"], p["text"]) for p in self.pages())
        self.assertEqual(got, [("alpha", "5550001", TEXT), ("alpha", "5550003", TEXT),
                               ("numeric", "5550002", "5550199")])
        with open(os.path.join(t.dir, "trace.log")) as f:
            trace = f.read()
        self.assertEqual(trace.count("connected to the paging host"), 1)  # both Alpha pages on one call

        t.keys("F5")
        t.wait_text("NO ENTRIES IN THE QUEUE")
        t.keys("Enter")
        t.wait_text("MAIN:")
        t.keys("F6")


if __name__ == "__main__":
    unittest.main()
