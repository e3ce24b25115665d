"""End-to-end: with logging on and the log on a file, a Send through the
simulated paging host appends one record per delivered pager, byte for byte."""

import re
import unittest

from qbterm import Terminal, wait_until

OWNER = b"Pat Smith\r\nAcme Paging\r\n"
# 2400 baud on Com1 (./COM1, the simulator), 24-hour time, logging on into PAGER.LOG.
COMM = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 1 1 PAGER C: "
        b"\x80  PAGER.LOG LPT1")
USERS = (b"Ann ? Lee 5550001 3\r\n"
         b"Bob Q Ray 5550002 2\r\n"
         b"Cy ? Dee 5550003 3\r\n"
         b"Di ? Fox 5550004 3\r\n")
TEXT = "Call 555-0199 re lunch"
EARLIER = b"an earlier record\r\n"
# The clock's date and 24-hour time at the Send, as the first record shows them.
STAMP = re.compile(rb"([A-Z][a-z]+"
                   rb" \d{1,2}, \d{4}) (\d{1,2}:\d\d:\d\d )")


def record(stamp, name, sender, message):
    return stamp + name.ljust(25).encode() + b"    " + sender.ljust(25).encode() + b"\r\n  " + message + b"\r\n"


class MessageLog(unittest.TestCase):
    def setUp(self):
        self.term = Terminal.for_test(self, "--record", "pages.jsonl", owner=OWNER, comm=COMM, users=USERS)
        self.term.write_file("PAGER.LOG", EARLIER)

    def wait_for_log(self, last_name, timeout=30.0):
        """The log once the last record's name is in it: the program writes
        the records in one piece after the last page."""
        if wait_until(lambda: last_name in self.term.read_file("PAGER.LOG"), timeout):
            return self.term.read_file("PAGER.LOG")
        self.fail("no record for %r in the log: %r" % (last_name, self.term.read_file("PAGER.LOG")))

    def test_a_send_appends_a_record_for_each_delivered_pager(self):
        self.term.start_program()
        self.term.write_memo(to=["lee", "bob", "dee"], sender="Pat", text=TEXT)
        self.term.keys("F2")
        self.term.wait_status("Hanging Up Modem - Please Wait ...", "the numeric page's hang-up", timeout=120)
        log = self.wait_for_log(b"Cy Dee")
        self.assertTrue(log.startswith(EARLIER), log)
        found = STAMP.match(log, len(EARLIER))
        self.assertIsNotNone(found, log)
        date, clock = found.groups()
        stamp = date + b" " + clock.ljust(10) + b"  "  # the time left-aligned in ten columns
        self.assertEqual(log, EARLIER
                         + record(stamp, "Ann Lee", "Pat", TEXT.encode())
                         + record(stamp, "Bob Q Ray", "Pat", b"555-0199")
                         + record(stamp, "Cy Dee", "Pat", TEXT.encode()))


if __name__ == "__main__":
    unittest.main()
