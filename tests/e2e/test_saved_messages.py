"""End-to-end: a saved message picked with F1 "Get Msg" while the text is
typed, the memo saved with F4, and a marked message deleted."""

import unittest

from qbterm import QUILLBEAM, Terminal

OWNER = b"Pat Smith\r\nAcme Paging\r\n1 Main St\r\nSpringfield, IL 62701\r\n555-1234\r\n"
COMM = (b" 2400 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
USERS = b"Ann ? Lee 5550001 3\r\n"
SAVED = b"Call the office\x7fMeeting at noon\r\nRoom 4\x7fOld news\x7f"


class SavedMessages(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        self.term.start_simulator()
        self.term.write_file("NAME.IDX", OWNER)
        self.term.write_file("COMM.IDX", COMM)
        self.term.write_file("USER.IDX", USERS)
        self.term.write_file("MESSAGE", SAVED)

    def tearDown(self):
        self.term.close()

    def test_get_msg_inserts_a_saved_text_and_save_appends_the_memo(self):
        self.term.run(QUILLBEAM)
        self.term.pass_welcome_pages()
        self.term.keys("F1")
        self.term.wait_text("TO:")
        for entry in ["lee", "", ""]:  # one recipient, the empty end, no From
            self.term.type(entry)
            self.term.keys("Enter")
        self.term.wait_text("Type Control-Z to end message")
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
