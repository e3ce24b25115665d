"""End-to-end: a memo typed on the memo screen and sent with F2 reaches the
simulated paging host and the simulated pagers."""

import unittest

from qbterm import Terminal

TEXT = "Call 555-0199 re lunch"


class Memo(unittest.TestCase):
    def setUp(self):
        self.term = Terminal.for_test(self, "--record", "pages.jsonl")

    def test_a_memo_to_two_alpha_users_and_a_numeric_one(self):
        self.term.start_program()
        # A last name, a number written with a dash, a first name.
        rows = self.term.write_memo(to=["lee", "555-0003", "bob"], sender="Pat", text=TEXT)
        self.assertEqual(rows[8][2:14], "     TO: lee")  # below the five header lines
        self.term.keys("F2")
        rows = self.term.wait_status("Hanging Up Modem - Please Wait ...", "the numeric page's hang-up", timeout=120)
        got = sorted((p["type"], p["pager"], p["text"]) for p in self.term.pages())
        self.assertEqual(got, [("alpha", "5550001", TEXT), ("alpha", "5550003", TEXT),
                               ("numeric", "5550002", "5550199")])
        self.assertIn("Make", rows[23])  # the message key bar is back for the next command


if __name__ == "__main__":
    unittest.main()
