"""End-to-end: Ctrl-Break (Ctrl-\\ on the terminal) during a call hangs up
and resets the modem and brings back the main menu; a memo then goes out as
usual."""

import unittest

from qbterm import Terminal

USERS = b"Ann ? Lee 5550001 3\r\n"


class Break(unittest.TestCase):
    def setUp(self):
        # Host replies a second late: the call lasts long enough to be broken.
        self.term = Terminal.for_test(self, "--record", "pages.jsonl", "--delay", "1000", trace="trace.log",
                                      users=USERS)

    def trace(self):
        return self.term.read_file("trace.log").decode("latin-1")

    def send_memo(self, text):
        self.term.write_memo(to=["lee"], text=text)
        self.term.keys("F2")

    def test_a_break_during_a_call_then_a_memo_sent_normally(self):
        self.term.start_program()
        self.send_memo("First try")
        self.term.wait_for(lambda r: r[24].startswith("Logging into Host Computer"), "the logon", timeout=60)
        self.term.keys("C-\\")
        rows = self.term.wait_for(lambda r: "MAIN:" in r[22] and "Clear" not in r[23], "the main menu", timeout=30)
        self.assertIn("Pat Smith", rows[1])

        def hung_up_and_reset(trace):
            connected = trace.find("connected to the paging host")
            dropped = trace.find("DTR dropped", connected)
            return connected >= 0 and dropped > connected and "<- ATZ<CR>" in trace[dropped:]

        self.term.wait_for(lambda _: hung_up_and_reset(self.trace()), "the hang-up and the reset at the modem")
        self.assertEqual(self.term.pages(), [])

        self.send_memo("Second try")
        self.term.wait_for(lambda r: r[24].startswith("Page Sent to Ann Lee"), "the page", timeout=60)
        self.assertEqual([(p["pager"], p["text"]) for p in self.term.pages()], [("5550001", "Second try")])


if __name__ == "__main__":
    unittest.main()
