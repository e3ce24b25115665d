"""End-to-end: the full-screen program and a modem that another program
holds. The power prompt names the holder, SPACE tries again once it has let
go, the memo then goes out, the trace of the line has it, and F6 removes the
lock."""

import os
import subprocess
import unittest

from qbterm import QUILLBEAM, Terminal
from test_memo import COMM, OWNER, USERS


class ModemLock(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        self.term.start_simulator("--record", "pages.jsonl")
        self.term.write_file("NAME.IDX", OWNER)
        self.term.write_file("COMM.IDX", COMM)
        self.term.write_file("USER.IDX", USERS)
        self.locks = os.path.join(self.term.dir, "locks")
        os.mkdir(self.locks)
        device = os.path.basename(os.path.realpath(os.path.join(self.term.dir, "COM1")))
        self.lock = os.path.join(self.locks, "LCK.." + device)
        self.holder = subprocess.Popen(["sleep", "300"])
        with open(self.lock, "w") as f:
            f.write("%10d\n" % self.holder.pid)

    def tearDown(self):
        if self.holder.poll() is None:
            self.holder.kill()
            self.holder.wait()
        self.term.close()

    def test_the_power_prompt_names_the_holder_and_space_tries_again(self):
        self.term.run("QUILLBEAM_LOCK_DIR=%s %s --trace line.trace" % (self.locks, QUILLBEAM))
        self.term.pass_welcome_pages()
        self.term.keys("F1")
        self.term.wait_text("TO:")
        for entry in ["lee", ""]:
            self.term.type(entry)
            self.term.keys("Enter")
        self.term.wait_text("From:")
        self.term.keys("Enter")
        self.term.wait_text("Type Control-Z to end message")
        self.term.type("Lunch at noon")
        self.term.keys("C-z")
        self.term.wait_text("Clear")
        self.term.keys("F2")
        self.term.wait_for(lambda r: r[24].strip() == "Modem in use by process %d" % self.holder.pid,
                           "the holder named at the power prompt", timeout=60)

        self.holder.kill()
        self.holder.wait()
        self.term.keys("Space")
        self.term.wait_for(lambda r: r[24].strip() == "Page Sent to Ann Lee", "the page", timeout=120)
        with open(self.lock) as f:
            self.assertEqual(f.read(), "%10d\n" % self.term.program_pid())  # the stale lock taken over

        self.term.keys("F7")
        self.term.wait_text("MAIN:")
        self.term.keys("F6")
        self.term.wait_for(lambda r: self.term.program_pid() is None, "the program's end")
        self.assertFalse(os.path.exists(self.lock))
        trace = self.term.read_file("line.trace").decode()
        self.assertIn("> <STX>5550001<CR>Lunch at noon<CR><ETX>", trace)


if __name__ == "__main__":
    unittest.main()
