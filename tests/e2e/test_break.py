"""End-to-end: Ctrl-Break (Ctrl-\\ on the terminal) during a call hangs up
and resets the modem and brings back the main menu; a memo then goes out as
usual."""

import json
import os
import unittest

from qbterm import QUILLBEAM, Terminal

OWNER = b"Pat Smith\r\nAcme Paging\r\n1 Main St\r\nSpringfield, IL 62701\r\n555-1234\r\n"
COMM = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
USERS = b"Ann ? Lee 5550001 3\r\n"


class Break(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        # Host replies a second late: the call lasts long enough to be broken.
        self.term.start_simulator("--record", "pages.jsonl", "--delay", "1000", trace="trace.log")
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

    def trace(self):
        return self.term.read_file("trace.log").decode("latin-1")

    def send_memo(self, text):
        self.term.keys("F1")
        self.term.wait_text("TO:")
        for entry in ["lee", "", ""]:
            self.term.type(entry)
            self.term.keys("Enter")
        self.term.wait_text("Type Control-Z to end message")
        self.term.type(text)
        self.term.keys("C-z")
        self.term.wait_text("Clear")
        self.term.keys("F2")

    def test_a_break_during_a_call_then_a_memo_sent_normally(self):
        self.term.run(QUILLBEAM)
        self.term.pass_welcome_pages()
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
        self.assertEqual(self.pages(), [])

        self.send_memo("Second try")
        self.term.wait_for(lambda r: r[24].startswith("Page Sent to Ann Lee"), "the page", timeout=60)
        self.assertEqual([(p["pager"], p["text"]) for p in self.pages()], [("5550001", "Second try")])


if __name__ == "__main__":
    unittest.main()
