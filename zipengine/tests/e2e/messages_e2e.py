"""End-to-end tests of what a person sees of a run, through engine_driver
with its messages captured as orvane::makeZIP captures them: every question
on standard error while the run waits for its answer, comments read from
standard error's descriptor when standard input held the names, a log that
could not be written, and progress lines in the log. Every archive written
is held against the independent readers.

Usage: messages_e2e.py PATH-TO-ENGINE-DRIVER
"""
import io
import os
import re
import resource
import select
import socket
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, check_split, comment_of, noise, parse_runs  # noqa: E402

DRIVER = None
# Generous: the run reaches its question within a second; the limit only
# keeps a broken build from hanging the suite.
QUESTION_DEADLINE = 60


def cut_archive():
    """An archive whose central directory and end record are cut off."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        archive.writestr("one.txt", b"one\n" * 100)
        archive.writestr("two.txt", b"two\n" * 100)
    data = out.getvalue()
    return data[:data.index(b"PK\x01\x02") + 10]


class WaitingRun:
    """The driver running the words, its standard input a pipe that stays
    open until the test answers."""

    def __init__(self, scratch, words):
        self.process = subprocess.Popen([DRIVER, "%phases", *words], cwd=scratch.path, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"))
        self.shown = b""

    def wait_for(self, text):
        """Reads standard error until the text is there; the run must still
        be waiting then."""
        deadline = time.monotonic() + QUESTION_DEADLINE
        stream = self.process.stderr
        while text not in self.shown:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stream], [], [], left)[0]:
                self.process.kill()
                raise AssertionError(f"{text!r} never shown; standard error: {self.shown!r}")
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"the run ended before {text!r}: {self.shown!r}")
            self.shown += chunk
        assert self.process.poll() is None, "the run did not wait for its answer"

    def finish(self, answer):
        """Answers, closes standard input and returns (code, captured text)."""
        out, err = self.process.communicate(answer, timeout=QUESTION_DEADLINE)
        self.shown += err
        assert self.process.returncode == 0, self.shown
        runs, _ = parse_runs(out)
        return runs[0]


class Questions(unittest.TestCase):
    """Each question is on standard error while the run waits on a pipe, and
    in the captured messages afterwards."""

    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def ask(self, words, question, answer, on_question=None):
        run = WaitingRun(self.s, words)
        run.wait_for(question)
        if on_question is not None:
            on_question()
        code, text = run.finish(answer)
        self.assertEqual(code, 0, text)
        self.assertIn(question.decode(), text, "the question is kept in the captured messages")
        return text

    def test_comment_questions(self):
        # (words, question, answer, check of the archive)
        def entry_comment(archive):
            return archive.getinfo("a.txt").comment

        cases = [
            (["-c"], b"Enter comment for a.txt:\n", b"typed for a\n", entry_comment, b"typed for a"),
            (["-z"], b"enter new zip file comment (end with .):\n", b"typed\n.\n",
             lambda archive: archive.comment, b"typed"),
        ]
        for index, (words, question, answer, taken, expected) in enumerate(cases):
            with self.subTest(index=index, words=words):
                self.s.file("a.txt", b"alpha\n" * 20)
                self.ask([*words, "a.zip", "a.txt"], question, answer)
                check(self.s.full("a.zip"))
                with zipfile.ZipFile(self.s.full("a.zip")) as archive:
                    self.assertEqual(taken(archive), expected)
                os.remove(self.s.full("a.zip"))

    def test_missing_split_menu(self):
        # The person puts the first split back while the menu waits, then
        # asks to try again.
        data = {f"part{i}.bin": noise(40000, i) for i in range(3)}
        for name, contents in data.items():
            self.s.file(name, contents)
        build = self.s.zip("-0", "-s", "64k", "s.zip", *data)
        self.assertEqual(build.code, 0, build.text)
        os.rename(self.s.full("s.z01"), self.s.full("away"))
        text = self.ask(["-s", "0", "s.zip", "--out", "joined.zip"],
                        b"\n or ENTER  (try reading this split again): ", b"\n",
                        lambda: os.rename(self.s.full("away"), self.s.full("s.z01")))
        self.assertIn("Could not find:\n  s.z01\n", text)
        self.assertIn("Found:  s.z01", text)
        check(self.s.full("joined.zip"), expect=data)

    def test_single_disk_question_of_ff(self):
        self.s.file("in.zip", cut_archive())
        text = self.ask(["-FF", "in.zip", "--out", "out.zip"], b"Is this a single-disk archive?  (y/n): ", b"y\n")
        self.assertIn("(y/n): \n  Assuming single-disk archive\n", text)
        check(self.s.full("out.zip"), expect={"one.txt": b"one\n" * 100, "two.txt": b"two\n" * 100})

    def test_split_path_question(self):
        self.s.file("big.bin", noise(100000, 7))
        self.ask(["-0", "-sp", "-s", "64k", "p.zip", "big.bin"], b"Path (or hit ENTER to continue): ", b"\n\n")
        report = check_split(self.s.full("p.zip"))
        self.assertEqual(len(report.splits), 2)

    def test_quiet_comment_run_asks_without_a_word(self):
        self.s.file("a.txt", b"alpha\n")
        run = self.s.zip("-q", "-z", "a.zip", "a.txt", stdin=b"quiet comment\n.\n")
        self.assertEqual((run.code, run.text), (0, ""))
        self.assertNotIn(b"comment", run.stderr)
        self.assertEqual(comment_of(self.s.full("a.zip")), b"quiet comment")
        check(self.s.full("a.zip"))


class CommentsBesideNames(unittest.TestCase):
    """With -@ standard input holds the names, so comments come from
    standard error's descriptor (here one end of a socket pair, which is
    read and written like a terminal)."""

    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)
        for name in ("a.txt", "b.txt"):
            self.s.file(name, name.encode() * 30)

    def run_with_comment_input(self, words, typed):
        ours, theirs = socket.socketpair()
        with ours, theirs:
            ours.sendall(typed)
            ours.shutdown(socket.SHUT_WR)
            result = subprocess.run([DRIVER, "%phases", *words], cwd=self.s.path, input=b"a.txt\nb.txt\n",
                                    stdout=subprocess.PIPE, stderr=theirs.fileno(), timeout=60,
                                    env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"))
            theirs.close()
            shown = b""
            while chunk := ours.recv(65536):
                shown += chunk
        self.assertEqual(result.returncode, 0, shown)
        (code, text), = parse_runs(result.stdout)[0]
        self.assertEqual(code, 0, text)
        check(self.s.full("a.zip"), expect={"a.txt": b"a.txt" * 30, "b.txt": b"b.txt" * 30})
        return shown

    def test_archive_comment(self):
        shown = self.run_with_comment_input(["-@", "-z", "a.zip"], b"from the terminal\nsecond line\n.\n")
        self.assertEqual(comment_of(self.s.full("a.zip")), b"from the terminal\r\nsecond line")
        self.assertIn(b"enter new zip file comment (end with .):\n", shown)

    def test_entry_comments(self):
        self.run_with_comment_input(["-@", "-c", "a.zip"], b"comment a\ncomment b\n")
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            self.assertEqual({i.filename: i.comment for i in archive.infolist()},
                             {"a.txt": b"comment a", "b.txt": b"comment b"})


class LogFile(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def test_log_on_a_full_device_is_reported(self):
        # Through a link, since a log name without a dot gets ".log".
        self.s.file("a.txt", b"alpha\n" * 50)
        os.symlink("/dev/full", self.s.full("full.log"))
        for index, words in enumerate([[], ["-q"]]):
            with self.subTest(index=index, words=words):
                run = self.s.zip(*words, "-lf", "full.log", "a.zip", "a.txt")
                self.assertEqual(run.code, 0, run.text)
                self.assertEqual(run.text.count("zip warning: could not write log file: full.log"
                                                " (No space left on device)\n"), 1, run.text)
                check(self.s.full("a.zip"), expect={"a.txt": b"alpha\n" * 50})
                os.remove(self.s.full("a.zip"))

    def test_failed_run_with_a_full_log_reports_both(self):
        os.symlink("/dev/full", self.s.full("full.log"))
        run = self.s.zip("-lf", "full.log", "a.zip", "missing.txt")
        self.assertEqual(run.code, 12, run.text)
        self.assertIn("zip error: Nothing to do!", run.text)
        self.assertTrue(run.text.endswith("zip warning: could not write log file: full.log"
                                          " (No space left on device)\n"), run.text)

    def test_written_log_gives_no_warning(self):
        self.s.file("a.txt", b"alpha\n")
        run = self.s.zip("-lf", "run.log", "-li", "a.zip", "a.txt")
        self.assertEqual(run.code, 0, run.text)
        self.assertNotIn("log file", run.text)
        self.assertIn("  adding: a.txt", self.s.read("run.log").decode())
        check(self.s.full("a.zip"))


class LongMessages(unittest.TestCase):
    """Runs that write more than the 25000 bytes the caller gets back, then
    fail: the capture keeps the beginning and the end, where the failure is
    reported, and the old archive stays as it was."""

    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def test_the_failure_report_survives_the_cap(self):
        self.s.file("old.txt", b"old\n")
        self.assertEqual(self.s.zip("a.zip", "old.txt").code, 0)
        before = self.s.read("a.zip")
        for n in range(3000):
            self.s.file(f"tree/file-{n:04}.bin", noise(300, n))
        tested = "test of a.zip FAILED\n\nzip error: Zip file invalid, could not spawn unzip, or wrong unzip" \
                 " (original files unmodified)\n"
        cases = [
            ("a failed test", ["-T", "-TT", "false"], None, 8, re.escape(tested)),
            ("an interrupt", ["-T", "-TT", "kill -TERM $PPID; true"], None, 9,
             r"\n\nzip error: Interrupted \(aborting\)\n"),
            ("a full disk", [], lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (500_000, 500_000)), 14,
             r"\n  adding: tree/file-\d+\.bin\nzip I/O error: [^\n]*\nzip error: Output file write failure"
             r" \([^\n]*\)\n"),
        ]
        for what, words, preexec, code, ending in cases:
            with self.subTest(what):
                run = self.s.zip(*words, "-0", "-r", "a.zip", "tree", preexec=preexec)
                self.assertEqual(run.code, code, run.text[-500:])
                self.assertLessEqual(len(run.text.encode()), 25000)
                self.assertTrue(run.text.startswith("  adding: tree/ (stored 0%)\n  adding: tree/file-"), run.text[:200])
                self.assertRegex(run.text, r"\n(  adding: tree/file-\d+\.bin \(stored 0%\)\n)+"
                                           r"\.\.\. \d+ bytes of messages left out \.\.\.\n"
                                           r"(  adding: tree/file-\d+\.bin \(stored 0%\)\n){100}")
                self.assertRegex(run.text, ending + "$")
                self.assertEqual(self.s.read("a.zip"), before)
                self.assertEqual(self.s.temp_files(), [])
                check(self.s.full("a.zip"), expect={"old.txt": b"old\n"})


class ProgressLines(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def test_copy_dots_stay_out_of_the_log(self):
        data = {f"f{i}.bin": noise(100000, i) for i in range(3)}
        for name, contents in data.items():
            self.s.file(name, contents)
        self.assertEqual(self.s.zip("-0", "old.zip", *data).code, 0)
        for index, words in enumerate([[], ["-li"]]):
            with self.subTest(index=index, words=words):
                run = self.s.zip("-ds", "32k", "-lf", "copy.log", *words, "old.zip", "--out", "new.zip")
                self.assertEqual(run.code, 0, run.text)
                self.assertRegex(run.text, r" copying: f0\.bin \.+\n")
                log = self.s.read("copy.log").decode()
                self.assertNotIn("..", log)
                if words:
                    for name in data:
                        self.assertIn(f" copying: {name}\n", log)
                check(self.s.full("new.zip"), expect=data)
                os.remove(self.s.full("new.zip"))

    def test_skipped_entry_ends_its_line(self):
        # -F on a split archive whose second split is gone; the menu's
        # answer s skips the entries that begin there. The last one is such
        # an entry, and the totals line of -v follows it.
        data = {"x.txt": b"x\n" * 500, "a.bin": noise(70000, 1), "b.bin": noise(100000, 2)}
        for name, contents in data.items():
            self.s.file(name, contents)
        self.assertEqual(self.s.zip("-0", "-s", "64k", "s.zip", *data).code, 0)
        os.remove(self.s.full("s.z02"))
        run = self.s.zip("-F", "-v", "-lf", "fix.log", "-li", "s.zip", "--out", "fixed.zip", stdin=b"s\n")
        self.assertEqual(run.code, 0, run.text)
        self.assertIn("bad - skipping: a.bin\n", run.text)
        for shown in (run.text, self.s.read("fix.log").decode()):
            self.assertRegex(shown, r"\n skipping: b\.bin\ntotal bytes=")
        check(self.s.full("fixed.zip"), expect={"x.txt": data["x.txt"]})


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
