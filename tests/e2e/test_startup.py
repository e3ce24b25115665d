"""End-to-end: the first run, the main screen and leaving with F6, on a real
terminal through tmux."""

import os
import re
import signal
import unittest

from qbterm import OWNER, QUILLBEAM, Terminal, tmux


class Startup(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        self.term.start_simulator()

    def tearDown(self):
        self.term.close()

    def start(self):
        self.term.run("stty -g > stty.before; " + QUILLBEAM + "; echo exit=$?; stty -g > stty.after")

    def wait_for_stty_after(self):
        """stty.after once stty has written it whole: the shell makes the file
        before stty writes its line."""
        path = os.path.join(self.term.dir, "stty.after")

        def written():
            return os.path.exists(path) and self.term.read_file("stty.after").endswith(b"\n")
        self.term.wait_for(lambda r: written(), "stty after exit")

    def test_first_run_in_an_empty_directory(self):
        self.start()
        self.term.wait_text("Enter Your Name:")
        self.assertEqual(self.term.cursor(), (1, 32))
        answers = ["Pat Smith", "Acme Paging", "1 Main St", "Springfield, IL 62701", "555-1234"]
        prompts = ["Enter Your Name:", "Enter Your Company Name:", "Enter Address:",
                   "Enter City, State and Zip Code:", "Enter Phone Number:"]
        for i, (prompt, answer) in enumerate(zip(prompts, answers)):
            rows = self.term.wait_text(prompt)
            self.assertTrue(rows[1 + 2 * i].startswith(prompt))
            self.term.type(answer)
            self.term.keys("Enter")
        # The first run then opens the settings form; Up from BAUD RATE reaches Exit.
        self.term.wait_text("BAUD RATE")
        self.term.keys("Up", "Enter")
        # ... and the add-user screen, left with Esc, a yes to the abort question
        # and a no to adding another name.
        self.term.wait_text("ADDING USER")
        self.term.keys("Escape")
        self.term.wait_text("Do you wish to abort?")
        self.term.type("y")
        self.term.wait_text("Add Another Name? (Y or N)")
        self.term.type("n")
        self.term.pass_welcome_pages()
        self.assertEqual(self.term.read_file("NAME.IDX"), OWNER)

    def test_main_screen_and_f6(self):
        self.term.write_file("NAME.IDX", OWNER)
        self.start()
        rows = self.term.wait_text("QUILLBEAM")
        self.assertEqual(rows[9][27:52], "        QUILLBEAM        ")
        self.assertEqual(rows[8][26], "╔")
        self.assertEqual(rows[16][52], "╝")
        self.term.pass_welcome_pages()
        rows = self.term.wait_for(lambda r: re.search(r"\d+:\d\d:\d\d [AP]M", r[7]), "the clock")
        self.assertEqual(rows[1].strip("║ "), "Pat Smith")
        self.assertRegex(rows[6][50:], r"^[A-Z][a-z]+ \d+, \d{4}")
        self.assertEqual(rows[0][0], "╔")
        self.assertEqual(rows[21][79], "╝")
        self.assertTrue(rows[22].startswith("  MAIN:    F1      F2      F3      F4      F5      F6"))
        self.assertTrue(rows[23].startswith("          Make    User    Util    Tel Dir List Q  Dos"))
        first_time = rows[7][50:62]
        self.term.wait_for(lambda r: r[7][50:62] != first_time, "the clock to move")

        self.term.keys("F6")
        self.term.wait_text("exit=0")
        self.wait_for_stty_after()
        # The terminal is as it was: same line settings, main screen back, cursor shown.
        self.assertEqual(self.term.read_file("stty.after"), self.term.read_file("stty.before"))
        self.assertFalse(any("MAIN:" in r for r in self.term.screen()))
        self.assertEqual(tmux("display-message", "-p", "-t", self.term.name, "#{cursor_flag}").strip(), "1")

    def test_signals_from_outside_end_the_program_in_order(self):
        # Each ends it as SIGTERM does: the exit status of the signal, the
        # terminal as it was.
        for sig in (signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                self.term.run("clear")
                self.term.write_file("NAME.IDX", OWNER)
                if os.path.exists(os.path.join(self.term.dir, "stty.after")):
                    os.remove(os.path.join(self.term.dir, "stty.after"))
                self.start()
                self.term.wait_text("QUILLBEAM")
                os.kill(self.term.program_pid(), sig)
                self.term.wait_text("exit=%d" % (128 + sig))
                self.wait_for_stty_after()
                self.assertEqual(self.term.read_file("stty.after"), self.term.read_file("stty.before"))

    def test_sigpipe_is_ignored(self):
        self.term.write_file("NAME.IDX", OWNER)
        self.start()
        self.term.wait_text("QUILLBEAM")
        os.kill(self.term.program_pid(), signal.SIGPIPE)
        self.term.pass_welcome_pages()
        self.term.wait_text("MAIN:")
        self.term.keys("F6")
        self.term.wait_text("exit=0")


if __name__ == "__main__":
    unittest.main()
