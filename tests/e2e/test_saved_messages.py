"""End-to-end: a saved message picked with F1 "Get Msg" while the text is
typed, the memo saved with F4, and a marked message deleted."""

import unittest

from qbterm import Terminal, wait_until

USERS = b"Ann ? Lee 5550001 3\r\n"
SAVED = b"Call the office\x7fMeeting at noon\r\nRoom 4\x7fOld news\x7f"


class SavedMessages(unittest.TestCase):
    def setUp(self):
        self.term = Terminal.for_test(self, users=USERS)
        self.term.write_file("MESSAGE", SAVED)

    def test_get_msg_inserts_a_saved_text_and_save_appends_the_memo(self):
        self.term.start_program()
        self.term.begin_memo(to=["lee"])  # no From
        self.term.type("Re: ")
        self.term.keys("F1")
        rows = self.term.wait_text("Meeting at noon")
        self.assertEqual(rows[0].rstrip(), "   Call the office")
        self.assertEqual(rows[1].rstrip(), "   Meeting at noon Room 4")  # the break shown as a blank
        self.assertEqual(rows[2].rstrip(), "   Old news")

        # The third is marked for deletion, the second chosen.
        self.term.keys("Down", "Down")
        self.term.type("d")
        self.term.wait_for(lambda r: r[2].startswith("D  Old news"), "the deletion mark")
        self.term.keys("Up", "Enter")
        self.term.wait_text("Delete the marked messages? (Y or N)")
        self.term.type("y")
        rows = self.term.wait_text("Re: Meeting at noon")
        text_row = next(i for i, r in enumerate(rows) if "Re: Meeting at noon" in r)
        self.assertEqual(rows[text_row + 1][2:8], "Room 4")
        self.assertEqual(self.term.read_file("MESSAGE"), b"Call the office\x7fMeeting at noon\r\nRoom 4\x7f")

        self.term.keys("C-z")
        self.term.wait_text("Clear")
        self.term.keys("F4")
        self.term.wait_for(lambda r: r[24].rstrip() == "Message Saved", "the save")  # the pane drops trailing blanks
        self.assertEqual(self.term.read_file("MESSAGE"),
                         b"Call the office\x7fMeeting at noon\r\nRoom 4\x7fRe: Meeting at noon\r\nRoom 4\x7f")


class TwoProgramsOnOneDirectory(unittest.TestCase):
    """A deletes a marked message while B has saved one since A's picker
    opened: B's message stays."""

    def setUp(self):
        self.a = Terminal.for_test(self, users=USERS)
        self.a.write_file("MESSAGE", SAVED)
        self.b = Terminal()
        self.addCleanup(self.b.close)
        self.b.run("cd " + self.a.dir)

    def test_a_deletion_keeps_the_message_saved_meanwhile(self):
        self.a.start_program()
        self.b.start_program()
        self.a.begin_memo(to=["lee"])
        self.a.type("Re: ")
        self.a.keys("F1")
        self.a.wait_text("Old news")
        self.a.type("d")  # "Call the office"
        self.a.wait_for(lambda r: r[0].startswith("D  Call the office"), "the deletion mark")

        self.b.write_memo(to=["lee"], text="From B")
        self.b.keys("F4")
        self.b.wait_for(lambda r: r[24].rstrip() == "Message Saved", "B's save")

        self.a.keys("Escape")
        self.a.wait_text("Delete the marked messages? (Y or N)")
        self.a.type("y")
        self.a.wait_text("Re: ")  # A is back at its memo; its picker has rewritten the file
        wait_until(lambda: b"Call the office" not in self.a.read_file("MESSAGE"), timeout=10)
        self.assertEqual(self.a.read_file("MESSAGE"), b"Meeting at noon\r\nRoom 4\x7fOld news\x7fFrom B\x7f")


if __name__ == "__main__":
    unittest.main()
