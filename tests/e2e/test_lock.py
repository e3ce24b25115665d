"""End-to-end: the full-screen program and a modem that another program
holds. The power prompt names the holder, SPACE tries again once it has let
go, the memo then goes out, the trace of the line has it, and F6 removes the
lock."""

import os
import subprocess
import unittest

from qbterm import Terminal


class ModemLock(unittest.TestCase):
    def setUp(self):
        self.term = Terminal.for_test(self, "--record", "pages.jsonl")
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

    def test_the_power_prompt_names_the_holder_and_space_tries_again(self):
        self.term.start_program("--trace", "line.trace", environment={"QUILLBEAM_LOCK_DIR": self.locks})
        self.term.write_memo(to=["lee"], text="Lunch at noon")
        self.term.keys("F2")
        self.term.wait_status("Modem in use by process %d" % self.holder.pid, "the holder named at the power prompt",
                              timeout=60)

        self.holder.kill()
        self.holder.wait()
        self.term.keys("Space")
        self.term.wait_status("Page Sent to Ann Lee", "the page", timeout=120)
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
