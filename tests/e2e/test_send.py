"""End-to-end: `quillbeam send` run as a script runs it, without a terminal,
against the simulated modem and paging host: the outcome lines, the exit
status, the status texts on standard error, the trace of the line and the
lock on the modem shared by two processes."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from qbterm import QUILLBEAM, USERS, start_pagersim, wait_until

# 9600 baud on Com1 (./COM1, the simulator), the host at 5551234, tone
# dialling, two dial attempts with a one-second pause between them.
COMM = (b" 9600 7 1 EVEN Com1 5551234 TONE 2 55 3 30 0 4 White Red Yes No 31 0 0 0 0 PAGER C: "
        b"\x80  LPT1 LPT1")
GROUPS = b"~On Call\r\nAnn Lee\r\nBob Ray\r\nCy Q Dee\r\n"
TEXT = "Call 555-0199 re boiler 2"
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ")


def make_data_directory(prefix):
    """A new data directory holding COMM.IDX, USER.IDX and group.idx, and the
    directory in it that takes the modem's lock: both paths."""
    directory = tempfile.mkdtemp(prefix=prefix)
    locks = os.path.join(directory, "locks")
    os.mkdir(locks)
    for name, data in (("COMM.IDX", COMM), ("USER.IDX", USERS), ("group.idx", GROUPS)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return directory, locks


class Send(unittest.TestCase):
    def setUp(self):
        self.dir, self.locks = make_data_directory("qb-send-")
        self.simulator = None

    def tearDown(self):
        if self.simulator:
            self.simulator.terminate()
            self.simulator.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_simulator(self, *options):
        self.simulator = start_pagersim(self.dir, "--record", "pages.jsonl", *options)

    def environment(self):
        # No terminal at all, as under cron; the locks in the test's own directory.
        return {"PATH": "/usr/bin:/bin", "QUILLBEAM_LOCK_DIR": self.locks}

    def command(self, *args):
        return [QUILLBEAM, "send", "-d", self.dir, *args]

    def send(self, *args, stdin=None):
        return subprocess.run(self.command(*args), input=stdin, capture_output=True, text=True,
                              env=self.environment(), stdin=None if stdin is not None else subprocess.DEVNULL,
                              timeout=120, start_new_session=True)

    def start_send(self, *args):
        return subprocess.Popen(self.command(*args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                stdin=subprocess.DEVNULL, env=self.environment(), start_new_session=True)

    def pages(self):
        path = os.path.join(self.dir, "pages.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return sorted((p["type"], p["pager"], p["text"]) for p in map(json.loads, f) if p)

    def lock_files(self):
        return [n for n in os.listdir(self.locks) if n.startswith("LCK..")]

    def wait_for_lock(self):
        self.assertTrue(wait_until(self.lock_files, timeout=20), "the first send took no lock")
        return self.lock_files()[0]

    def test_a_group_of_two_alpha_users_and_a_numeric_one(self):
        self.start_simulator()
        trace = os.path.join(self.dir, "line.trace")
        result = self.send("--trace", trace, "-f", "Boiler room", "on call", "-m", TEXT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "Ann Lee\t5550001\talpha\tsent\n"
                                        "Bob Ray\t5550002\tnumeric\tsent\n"
                                        "Cy Q Dee\t5550003\talpha\tsent\n")
        self.assertEqual(self.pages(), [("alpha", "5550001", TEXT), ("alpha", "5550003", TEXT),
                                        ("numeric", "5550002", "5550199")])
        status = result.stderr.splitlines()
        self.assertTrue(all(STAMP.match(line) for line in status), status)
        texts = [STAMP.sub("", line) for line in status]
        for shown in ("Initializing Modem ...", "Dialing Host Computer", "Page Sent to Ann Lee",
                      "Page Sent to Cy Q Dee", "Sending Message To Bob Ray"):
            self.assertIn(shown, texts)
        self.assertEqual(self.lock_files(), [])

        with open(trace) as f:
            lines = f.read().splitlines()
        line = re.compile(r"^ *(\d+) ([<>]) (.+)$")
        self.assertTrue(all(line.match(l) for l in lines), lines)
        bursts = [(m.group(2), m.group(3)) for m in map(line.match, lines)]
        self.assertIn((">", "AT DT 555-1234<CR>"), bursts)  # the number as COMM.IDX keeps it
        self.assertIn(("<", "ID="), bursts)
        self.assertIn((">", "<ESC>PG1<CR>"), bursts)
        blocks = [b for d, b in bursts if d == ">" and b.startswith("<STX>")]
        self.assertEqual([re.sub(r"<ETX>...<CR>$", "<ETX>", b) for b in blocks],
                         ["<STX>5550001<CR>%s<CR><ETX>" % TEXT, "<STX>5550003<CR>%s<CR><ETX>" % TEXT])
        times = [int(m.group(1)) for m in map(line.match, lines)]
        self.assertEqual(times, sorted(times))

    def test_the_log_records_carry_the_date_and_time(self):
        # The same line with logging on into PAGER.LOG and the 24-hour clock.
        with open(os.path.join(self.dir, "COMM.IDX"), "wb") as f:
            f.write(COMM.replace(b" 31 0 0 0 0 PAGER C: \x80  LPT1 LPT1", b" 31 0 0 1 1 PAGER C: \x80  PAGER.LOG LPT1"))
        self.start_simulator()
        result = self.send("-f", "Pat", "lee", "-m", TEXT)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dir, "PAGER.LOG"), "rb") as f:
            log = f.read()
        self.assertRegex(log, rb"^[A-Z][a-z]+ \d{1,2}, \d{4} \d{1,2}:\d\d:\d\d +Ann Lee +Pat +\r\n  "
                         + re.escape(TEXT.encode()) + rb"\r\n$")

    def test_a_log_that_cannot_be_written_says_why(self):
        # The page goes all the same; what kept the record out is on standard error.
        os.mkdir(os.path.join(self.dir, "PAGER.LOG"))
        os.symlink("/dev/full", os.path.join(self.dir, "LPT2"))
        cases = (("a directory where the file should be", b"PAGER.LOG", "Access Denied-please correct"),
                 ("a device's path", b"/dev/full", "Access Denied-please correct"),
                 ("a port behind which the device is full", b"LPT2",
                  "Printer  Write Fault - Check if Device is On-Line-please correct - press any key ..."))
        self.start_simulator()
        for what, device, said in cases:
            with self.subTest(what):
                with open(os.path.join(self.dir, "COMM.IDX"), "wb") as f:
                    f.write(COMM.replace(b" 0 0 PAGER C: \x80  LPT1 LPT1", b" 0 1 PAGER C: \x80  " + device + b" LPT1"))
                result = self.send("lee", "-m", TEXT)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(said, [STAMP.sub("", line) for line in result.stderr.splitlines()])

    def test_a_busy_host_past_the_retries_fails_the_alpha_pages(self):
        self.start_simulator("--busy", "5")
        result = self.send("-q", "lee", "555-0002", "Cy Q Dee", "-m", TEXT)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "Ann Lee\t5550001\talpha\tfailed\n"
                                        "Bob Ray\t5550002\tnumeric\tsent\n"
                                        "Cy Q Dee\t5550003\talpha\tfailed\n")
        self.assertEqual(self.pages(), [("numeric", "5550002", "5550199")])
        # Quiet: the troubles only.
        texts = [STAMP.sub("", line) for line in result.stderr.splitlines()]
        self.assertIn("Maximum Retries Exceeded - Try Again Later", texts)
        self.assertNotIn("Initializing Modem ...", texts)

    def test_an_unknown_name_dials_nothing(self):
        self.start_simulator()
        trace = os.path.join(self.dir, "line.trace")
        result = self.send("--trace", trace, "lee", "Zed Zulu", "555-9999", "-m", TEXT)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn("Zed Zulu", result.stderr)
        self.assertIn("555-9999", result.stderr)
        self.assertNotIn("lee", result.stderr)
        with open(trace) as f:
            self.assertEqual(f.read(), "")  # not one byte to the modem
        self.assertEqual(self.pages(), [])

    def test_a_text_on_standard_input_with_line_breaks(self):
        self.start_simulator()
        result = self.send("Ann", stdin="Boiler 2 down\r\nCall 555-0199\n\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.pages(), [("alpha", "5550001", "Boiler 2 down\nCall 555-0199")])

        nothing = self.send("Ann", stdin="\n")
        self.assertEqual(nothing.returncode, 2)
        self.assertIn("no message", nothing.stderr)

        long_text = " ".join("word%d" % i for i in range(60))
        refused = self.send("Ann", stdin=long_text)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("239", refused.stderr)
        split = self.send("--split", "Ann", stdin=long_text)
        self.assertEqual(split.returncode, 0, split.stderr)
        parts = [text for kind, _, text in self.pages() if text.startswith("word")]
        self.assertEqual(len(parts), 2)
        self.assertEqual(sorted(p[-6:] for p in parts), [" (1/2)", " (2/2)"])

    def test_a_message_or_from_line_past_its_bounds_dials_nothing(self):
        # Logging on: a refused run writes no record either.
        with open(os.path.join(self.dir, "COMM.IDX"), "wb") as f:
            f.write(COMM.replace(b" 31 0 0 0 0 PAGER C: \x80  LPT1 LPT1", b" 31 0 0 1 1 PAGER C: \x80  PAGER.LOG LPT1"))
        self.start_simulator()
        trace = os.path.join(self.dir, "line.trace")
        cases = [
            ("ten megabytes on standard input", ["--split"], "x" * 10_000_000, "more than 65536 bytes"),
            ("a hundred pages", ["--split"], "x" * (99 * 231 + 1), "makes 100 pages and a run sends at most 99"),
            ("a From line with CR LF", ["-f", "Ops\r\nDec 25 forged", "-m", TEXT], None,
             "byte 0Dh at 4"),
        ]
        for name, args, stdin, said in cases:
            with self.subTest(name):
                result = self.send("--trace", trace, *args, "lee", stdin=stdin)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn(said, result.stderr)
                self.assertFalse(os.path.exists(trace) and os.path.getsize(trace), "bytes went to the modem")
        self.assertEqual(self.pages(), [])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "PAGER.LOG")))

    def test_two_processes_on_one_line(self):
        # Slow host replies keep the first call on the line for a while.
        self.start_simulator("--delay", "1500")
        first = self.start_send("Ann", "Di", "-m", TEXT)
        lock = self.wait_for_lock()
        with open(os.path.join(self.locks, lock)) as f:
            self.assertEqual(f.read(), "%10d\n" % first.pid)

        refused = self.send("Cy Q Dee", "-m", TEXT)
        self.assertEqual(refused.returncode, 3)
        self.assertEqual(refused.stdout, "")
        self.assertIn("Modem in use by process %d" % first.pid, refused.stderr)

        waiting = self.start_send("--wait", "90", "Cy Q Dee", "-m", TEXT)
        out, err = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 0, err)
        out, err = waiting.communicate(timeout=120)
        self.assertEqual(waiting.returncode, 0, err)
        self.assertEqual(out, "Cy Q Dee\t5550003\talpha\tsent\n")
        self.assertEqual([p for _, p, _ in self.pages()], ["5550001", "5550003", "5550004"])
        self.assertEqual(self.lock_files(), [])

    def test_a_stale_lock_is_taken_over_and_a_signal_lets_the_lock_go(self):
        self.start_simulator("--delay", "1500")
        gone = subprocess.Popen(["true"])
        gone.wait()
        device = os.path.basename(os.path.realpath(os.path.join(self.dir, "COM1")))
        with open(os.path.join(self.locks, "LCK.." + device), "w") as f:
            f.write("%10d\n" % gone.pid)
        running = self.start_send("Ann", "-m", TEXT)
        lock = os.path.join(self.locks, "LCK.." + device)

        def taken_over():
            with open(lock) as f:
                return f.read() == "%10d\n" % running.pid
        self.assertTrue(wait_until(taken_over, timeout=20), "the stale lock was not taken over")
        running.send_signal(signal.SIGTERM)
        running.communicate(timeout=30)
        self.assertEqual(running.returncode, 128 + signal.SIGTERM)
        self.assertEqual(self.lock_files(), [])

    def test_every_ending_signal_lets_the_lock_go(self):
        self.start_simulator("--delay", "1500")
        for signo in (signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
            with self.subTest(signal=signo.name):
                running = self.start_send("Ann", "-m", TEXT)
                self.wait_for_lock()
                running.send_signal(signo)
                running.communicate(timeout=30)
                self.assertEqual(running.returncode, 128 + signo)
                self.assertEqual(self.lock_files(), [])


if __name__ == "__main__":
    unittest.main()
