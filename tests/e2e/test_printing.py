"""End-to-end: F3 on the memo screen prints the memo through a real CUPS
scheduler of the test's own, and straight to the printer port when no
destination is set. The scheduler is stopped at the end, also on failure.
A machine that cannot run the scheduler skips its tests and says why; under
CI (the CI variable set) that is a failure instead."""

import os
import sys
import unittest

from cups_scheduler import PrivateCups, SchedulerUnavailable
from qbterm import Terminal, wait_until

OWNER = b"Pat Smith\r\nAcme Paging\r\n"
USERS = (b"Ann ? Lee 5550001 3\r\n"
         b"Bob Q Ray 5550002 2\r\n")
TEXT = "Lunch at noon"
# The printout after its date and time, which come from the clock.
TAIL = (b"\r\n\r\n\r\n\r\n     TO: Ann  Lee, Bob Q Ray\r\n\r\n\r\n   From:  Pat"
        b"\r\n\r\n\r\n\r\nMessage: \r\n\r\n" + TEXT.encode())
HEADER = b"\r\n" + b" " * 35 + b"Pat Smith\r\n" + b" " * 34 + b"Acme Paging\r\n\r\n" + b" " * 50


class MemoPrinting(unittest.TestCase):
    def print_memo(self, environment):
        """A new terminal and directory, the program started there with these
        variables, and a memo printed with F3."""
        self.term = Terminal()
        self.addCleanup(self.term.close)
        self.term.write_setup(owner=OWNER, users=USERS)  # Com1 is never opened by printing: no simulator
        self.term.write_file("LPT1", b"")  # the printer port, to see that direct printing did not happen
        self.term.start_program(environment=environment)
        self.term.write_memo(to=["lee", "ray"], sender="Pat", text=TEXT)
        self.term.keys("F3")

    def spool_file(self):
        spooled = self.term.read_file("queue.tmp")
        self.assertTrue(spooled.startswith(HEADER), spooled)
        self.assertTrue(spooled.endswith(TAIL), spooled)
        return spooled


class ThroughTheScheduler(MemoPrinting):
    def setUp(self):
        self.cups = PrivateCups()
        self.addCleanup(self.cups.stop)
        try:
            self.cups.start()
        except SchedulerUnavailable as why:
            if os.environ.get("CI"):
                self.fail("the CUPS scheduler cannot run: %s" % why)
            print("SKIPPED: %s" % why, file=sys.stderr)
            self.skipTest(str(why))

    def test_the_queue_receives_the_spool_file_unchanged(self):
        self.print_memo({"CUPS_SERVER": self.cups.socket, "LPDEST": "memo"})
        arrived = wait_until(lambda: os.path.exists(os.path.join(self.term.dir, "queue.tmp"))
                             and self.cups.printed() == self.term.read_file("queue.tmp"))
        self.assertTrue(arrived, "the queue's file holds %r\nscheduler log:\n%s"
                        % (self.cups.printed(), self.cups.error_log()))
        self.spool_file()
        self.assertEqual(self.term.read_file("LPT1"), b"")
        self.assertNotIn("Error in printer queue", self.term.row(24))
        self.assertFalse([row for row in self.term.screen() if "request id" in row])  # lp's words stay off the screen

        # The printer's default destination, without LPDEST, takes the next one too.
        self.term.keys("F7")
        self.term.wait_text("MAIN:")
        self.term.keys("F6")
        self.term.wait_for(lambda rows: not self.term.program_pid(), "the program's exit")
        first = self.cups.printed()
        self.print_memo({"CUPS_SERVER": self.cups.socket})
        self.assertTrue(wait_until(lambda: len(self.cups.printed()) > len(first)), self.cups.error_log())
        self.assertTrue(wait_until(lambda: self.cups.printed() == first + self.term.read_file("queue.tmp")),
                        self.cups.printed())

    def test_a_destination_the_scheduler_lacks_is_an_error_in_the_printer_queue(self):
        self.print_memo({"CUPS_SERVER": self.cups.socket, "LPDEST": "nosuch"})
        self.term.wait_text("Error in printer queue")
        self.spool_file()
        self.assertEqual(self.cups.printed(), b"")
        self.assertEqual(self.term.read_file("LPT1"), b"")


class WithoutASpooler(MemoPrinting):
    def test_the_port_gets_the_spool_file_and_a_form_feed(self):
        # No scheduler answers, so there is no default destination.
        self.print_memo({"CUPS_SERVER": "/nonexistent/cups.sock"})
        self.assertTrue(wait_until(lambda: self.term.read_file("LPT1").endswith(b"\x0c")),
                        self.term.read_file("LPT1"))
        self.assertEqual(self.term.read_file("LPT1"), self.spool_file() + b"\x0c")
        self.assertEqual(self.term.row(24).strip(), "")


if __name__ == "__main__":
    unittest.main()
