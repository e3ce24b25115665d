"""End-to-end: a saved message picked with F1 "Get Msg" while the text is
typed, the memo saved with F4, and a marked message deleted."""

import unittest

from qbterm import Terminal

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


if __name__ == "__main__":
    unittest.main()
