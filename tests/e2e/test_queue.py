"""End-to-end: a memo queued one minute ahead for two Alpha users and a
Numeric one goes out by itself while the program waits on the main menu:
the Alpha pages on one call, the Numeric page dialled, the queue empty."""

import unittest

from qbterm import Terminal, wait_until

TEXT = "Call 555-0199 re lunch"
# The settings form's Date and Time fields, ten and eleven rows down its first
# column; eleven Ups from Time wrap round to Exit.
DATE_FIELD_DOWNS = 9
TIME_TO_EXIT_UPS = 11


class Queue(unittest.TestCase):
    def setUp(self):
        self.term = Terminal.for_test(self, "--record", "pages.jsonl", trace="trace.log")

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
        t.start_program()
        self.set_program_clock("06/15/27", "10:00 am")

        t.write_memo(to=["lee", "555-0003", "bob"], sender="Pat", text=TEXT)
        t.keys("F6")
        t.wait_text("Q Del")
        t.keys("F1")
        self.answer("Enter date (MM/DD/YY) to send the message to Ann Lee", "06/15/27")
        self.answer("Enter time (HH:MM (am or pm)) to send the message to Ann Lee", "10:01 am")
        t.wait_text("Make all entries in the queue the same date and time (Y or N)")
        t.type("y")
        t.wait_text("Messages Queued")
        self.assertEqual(t.pages(), [])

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
        wait_until(lambda: len(t.pages()) >= 3, timeout=100)
        t.wait_status("Hanging Up Modem - Please Wait ...", "the numeric page's hang-up", timeout=30)
        got = sorted((p["type"], p["pager"], p["text"]) for p in t.pages())
        self.assertEqual(got, [("alpha", "5550001", TEXT), ("alpha", "5550003", TEXT),
                               ("numeric", "5550002", "5550199")])
        trace = t.read_file("trace.log").decode("latin-1")
        self.assertEqual(trace.count("connected to the paging host"), 1)  # both Alpha pages on one call

        t.keys("F5")
        t.wait_text("NO ENTRIES IN THE QUEUE")
        t.keys("Enter")
        t.wait_text("MAIN:")
        t.keys("F6")


if __name__ == "__main__":
    unittest.main()
