"""End-to-end tests of the engine's run frame through engine_driver.

Usage: run_frame_e2e.py PATH-TO-ENGINE-DRIVER
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from scratch import ScratchCase

DRIVER = None
RUN_HEADER = re.compile(rb"=== run (\d+) code (-?\d+) length (\d+)\n")


def parse(output):
    """Returns ([(code, text bytes)], trailer lines) from the driver's output."""
    runs = []
    position = 0
    while True:
        match = RUN_HEADER.match(output, position)
        if not match:
            break
        length = int(match.group(3))
        start = match.end()
        text = output[start:start + length]
        end_marker = b"\n=== end\n"
        assert output[start + length:start + length + len(end_marker)] == end_marker, output
        runs.append((int(match.group(2)), text))
        position = start + length + len(end_marker)
    return runs, output[position:].decode().splitlines()


def drive(*words, stdin=subprocess.DEVNULL, env=None):
    result = subprocess.run([DRIVER, *words], stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60, env=env)
    if result.returncode != 0:
        raise AssertionError(f"driver ended with {result.returncode}: {result.stderr!r}")
    runs, trailer = parse(result.stdout)
    return runs, trailer


def numbered_lines(count):
    return b"".join(b"line %d\n" % n for n in range(1, count + 1))


def split_cut(case, text, full):
    """(head, left out, tail) of a capture that kept the beginning and the end
    of the full text; checks that the pieces are the full text's own, that
    the marker counts what is missing, and that the capture fits its room."""
    case.assertLessEqual(len(text), 25000)
    match = re.search(rb"\n\.\.\. (\d+) bytes of messages left out \.\.\.\n", text)
    case.assertIsNotNone(match, text[-300:])
    head, left_out, tail = text[:match.start() + 1], int(match.group(1)), text[match.end():]
    if not full.startswith(head):
        head = head[:-1]  # the line end the cut added
    case.assertTrue(full.startswith(head))
    case.assertTrue(full.endswith(tail))
    case.assertEqual(len(head) + left_out + len(tail), len(full))
    return head, left_out, tail


class Capture(ScratchCase):
    def test_messages_and_warnings_are_captured_in_order(self):
        runs, trailer = drive("%line=adding: a.txt", "%piece=...", "%warn=name not matched: b",
                              "%piece=dots", "%endline")
        self.assertEqual(runs, [(0, b"adding: a.txt\n...\n        zip warning: name not matched: b\n"
                                    b"dots\n")])
        self.assertIn("=== dispositions restored: yes", trailer)

    def test_capture_of_up_to_25000_bytes_is_the_whole_text(self):
        for written in (24999, 25000):
            with self.subTest(written=written):
                runs, _ = drive(f"%bulk={written}")
                self.assertEqual(runs, [(0, b"x" * written)])

    def test_longer_text_keeps_its_beginning_and_its_end_with_the_outcome(self):
        report = (b"zip I/O error: No space left on device\n"
                  b"zip error: Output file write failure (was writing a.zip)\n")
        cases = [
            ("one byte over", ["%bulk=25001"], 0, b"x" * 25001),
            ("one long line, then a failure", ["%bulk=60000", "%fail=13:no archive"], 13,
             b"x" * 60000 + b"\n\nzip error: Missing or empty zip file (no archive)\n"),
            ("many lines, then a failure", ["%lines=4000", "%piece=adding: a.txt", "%errno=28",
                                            "%fail=14:was writing a.zip"], 14,
             numbered_lines(4000) + b"adding: a.txt\n" + report),
            ("many lines, then an early end", ["%lines=4000", "%end=12"], 12, numbered_lines(4000)),
            ("many lines, then the normal end", ["%lines=30000"], 0, numbered_lines(30000)),
        ]
        for what, steps, code, full in cases:
            with self.subTest(what):
                runs, _ = drive(*steps)
                self.assertEqual(runs[0][0], code)
                head, _, tail = split_cut(self, runs[0][1], full)
                if full.startswith(b"line"):
                    self.assertTrue(head.startswith(b"line 1\nline 2\n") and head.endswith(b"\n"), head[-40:])
                    self.assertTrue(full[:-len(tail)].endswith(b"\n"), "the end starts a line")
                self.assertTrue(full.endswith(tail))
                self.assertGreater(len(tail), 12000)

    def test_failing_run_leaves_its_own_report_not_the_earlier_text(self):
        runs, _ = drive("%line=first run ok", "---",
                        "%line=second run", "%fail=13:no archive given")
        self.assertEqual(runs[0], (0, b"first run ok\n"))
        self.assertEqual(runs[1], (13, b"second run\n\nzip error: Missing or empty zip file "
                                       b"(no archive given)\n"))

    def test_first_run_failing_without_report_leaves_empty_text(self):
        runs, _ = drive("%fail=12")
        self.assertEqual(runs, [(12, b"")])

    def test_io_report_shows_the_failure_errno(self):
        runs, _ = drive("%piece=copying", "%errno=28", "%fail=14:was writing a.zip")
        self.assertEqual(runs, [(14, b"copying\nzip I/O error: No space left on device\n"
                                     b"zip error: Output file write failure (was writing a.zip)\n")])

    def test_quiet_keeps_warnings_out_but_not_error_reports(self):
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "run.log")
            runs, _ = drive("-q", "a.zip", f"%log={log}", "%line=adding: a", "%warn=odd name",
                            "%errno=5", "%fail=11:was reading a")
            with open(log, "rb") as stream:
                logged = stream.read()
        self.assertEqual(runs, [(11, b"zip I/O error: Input/output error\n"
                                     b"zip error: Input file read failure (was reading a)\n")])
        self.assertEqual(logged, b"adding: a\n        zip warning: odd name\n"
                                 b"zip I/O error: Input/output error\n\n"
                                 b"zip error: Input file read failure (was reading a)\n")

    def test_archive_on_standard_output_leaves_empty_text_and_stderr_in_place(self):
        with tempfile.TemporaryFile() as errors:
            result = subprocess.run([DRIVER, "%stderr", "%line=to stderr", "---",
                                     "%stderr", "%fail=16:bad"],
                                    stdout=subprocess.PIPE, stderr=errors, timeout=60)
            errors.seek(0)
            written = errors.read()
        runs, _ = parse(result.stdout)
        self.assertEqual(runs, [(0, b""), (16, b"")])
        # Standard error stays open and is never repositioned: the driver's
        # last line follows the runs' text.
        self.assertEqual(written, b"to stderr\n\nzip error: Invalid command arguments (bad)\n"
                                  b"engine_driver: done\n")

    def test_help_goes_to_standard_output_not_into_the_capture(self):
        result = subprocess.run([DRIVER, "%line=before", "---", "-h"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        help_start = result.stdout.index(b"\n=== end\n") + len(b"\n=== end\n")
        help_end = result.stdout.index(b"=== run 2 ")
        self.assertIn(b"Usage:", result.stdout[help_start:help_end])
        runs, _ = parse(result.stdout[:help_start] + result.stdout[help_end:])
        self.assertEqual(runs, [(0, b"before\n"), (0, b"")])

    def test_early_end_returns_its_code_and_its_text(self):
        runs, _ = drive("%line=nothing changed", "%end=12", "%line=never")
        self.assertEqual(runs, [(12, b"nothing changed\n")])


class RunState(ScratchCase):
    def test_two_runs_start_from_the_same_state(self):
        with tempfile.TemporaryDirectory() as directory:
            runs, _ = drive("%state", "a.zip", "x",
                            f"%log={directory}/log", "%piece=open", "%stderr",
                            f"%temp={directory}/zi1", "%fail=14", "---",
                            "%state", "%words", "b.zip")
            # The same start after a run that changed the settings.
            runs += drive("-q", "-9", "-j", "-o", "c.zip", "%fail=16", "---",
                          "%state", "%words", "b.zip")[0]
            self.assertEqual(os.listdir(directory), ["log"])
        first_state = runs[0][1]
        self.assertEqual(runs[0][0], 14)
        self.assertEqual(runs[1][0], 0)
        self.assertTrue(runs[1][1].startswith(first_state), runs)
        self.assertIn(b"words: zip b.zip\n", runs[1][1])
        self.assertEqual(runs[3], runs[1])

    def test_failure_removes_the_temporary_archive(self):
        with tempfile.TemporaryDirectory() as directory:
            runs, _ = drive(f"%temp={directory}/ziAAAAAA", "%fail=15:no report lost")
            self.assertEqual(os.listdir(directory), [])
        self.assertEqual(runs[0][0], 15)


class Prompts(ScratchCase):
    def test_answers_come_one_line_each_and_end_of_input_stops(self):
        result = subprocess.run([DRIVER, "%prompt=Path: ", "%prompt=Again: ", "%prompt=Last: "],
                                input=b"/mnt/usb/\nlast line without end", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        runs, _ = parse(result.stdout)
        self.assertEqual(runs, [(0, b"Path: \nanswer: /mnt/usb/\nAgain: \nanswer: last line without end\n"
                                    b"Last: \nanswer: (end of input)\n")])

    def test_long_answer_is_cut_to_1023_characters(self):
        result = subprocess.run([DRIVER, "%prompt=?", "%prompt=?"], input=b"y" * 5000 + b"\nnext\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        runs, _ = parse(result.stdout)
        self.assertEqual(runs, [(0, b"?\nanswer: " + b"y" * 1023 + b"\n?\nanswer: next\n")])


def wait_for_lines(stream, count):
    """Reads standard error up to the count-th waiting line; a question
    the run showed there before it comes first."""
    for _ in range(count):
        line = stream.readline()
        while line != b"engine_driver: waiting\n":
            assert line.endswith(b": \n"), line
            line = stream.readline()


class Signals(ScratchCase):
    def interrupt_runs(self, words, signals, stdin):
        process = subprocess.Popen([DRIVER, *words], stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        for number in signals:
            wait_for_lines(process.stderr, 1)
            time.sleep(0.05)
            process.send_signal(number)
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        return parse(output)

    def test_interrupt_at_a_prompt_ends_the_run_and_gives_the_signal_back(self):
        read_end, write_end = os.pipe()  # kept open: the prompt waits for ever
        try:
            with tempfile.TemporaryDirectory() as directory:
                runs, trailer = self.interrupt_runs(
                    [f"%temp={directory}/ziAAAAAA", "%piece=adding: big", "%prompt=Path: ", "---",
                     f"%temp={directory}/ziBBBBBB", "%prompt=Path: ", "---", "%line=third"],
                    [signal.SIGINT, signal.SIGTERM], read_end)
                self.assertEqual(os.listdir(directory), [])
        finally:
            os.close(read_end)
            os.close(write_end)
        report = b"\nzip error: Interrupted (aborting)\n"
        self.assertEqual(runs, [(9, b"adding: big\nPath: \n\n" + report),
                                (9, b"Path: \n\n" + report),
                                (0, b"third\n")])
        self.assertEqual(trailer, ["=== dispositions restored: yes", "=== host interrupt handled: 1"])

    def test_interrupt_in_a_waiting_loop(self):
        runs, trailer = self.interrupt_runs(["%wait"], [signal.SIGINT], subprocess.DEVNULL)
        self.assertEqual(runs, [(9, b"\n\nzip error: Interrupted (aborting)\n")])
        self.assertEqual(trailer[1], "=== host interrupt handled: 1")

    def test_interrupt_after_many_lines_keeps_its_report(self):
        runs, _ = self.interrupt_runs(["%lines=5000", "%wait"], [signal.SIGINT], subprocess.DEVNULL)
        self.assertEqual(runs[0][0], 9)
        _, _, tail = split_cut(self, runs[0][1], numbered_lines(5000) + b"\n\nzip error: Interrupted (aborting)\n")
        self.assertTrue(tail.endswith(b"line 5000\n\n\nzip error: Interrupted (aborting)\n"))

    def test_interrupt_is_noticed_between_phases(self):
        runs, trailer = drive("%raise=TERM", "%line=done", "---", "%line=next")
        self.assertEqual(runs, [(9, b"done\n\n\nzip error: Interrupted (aborting)\n"),
                                (0, b"next\n")])
        self.assertEqual(trailer, ["=== dispositions restored: yes", "=== host interrupt handled: 1"])

    def test_interrupt_while_reading_names_from_standard_input(self):
        # -@ waits on a pipe whose writer stays open; SIGINT must end the run.
        read_end, write_end = os.pipe()
        try:
            os.write(write_end, b"a.txt\n")
            process = subprocess.Popen([DRIVER, "-@", "a.zip", "---", "%line=next"],
                                       stdin=read_end, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            # Wait until the run is blocked reading descriptor 0.
            deadline = time.time() + 30
            while time.time() < deadline:
                with open(f"/proc/{process.pid}/syscall") as stream:
                    if stream.read().startswith("0 0x0 "):
                        break
                time.sleep(0.02)
            time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            output, _ = process.communicate(timeout=60)
        finally:
            os.close(read_end)
            os.close(write_end)
        self.assertEqual(process.returncode, 0)
        runs, trailer = parse(output)
        self.assertEqual(runs, [(9, b"\n\nzip error: Interrupted (aborting)\n"), (0, b"next\n")])
        self.assertEqual(trailer, ["=== dispositions restored: yes", "=== host interrupt handled: 1"])

    def test_fatal_signal_in_grow_mode_keeps_the_archive(self):
        env = dict(os.environ, ASAN_OPTIONS="handle_segv=0:detect_leaks=0")
        with tempfile.TemporaryDirectory() as directory:
            archive = os.path.join(directory, "a.zip")
            with open(archive, "wb") as stream:
                stream.write(b"PK\x05\x06" + bytes(18))
            result = subprocess.run([DRIVER, f"%grow={archive}", "%raise=SEGV"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=60, env=env)
            self.assertEqual(result.returncode, -signal.SIGSEGV)
            self.assertEqual(os.listdir(directory), ["a.zip"])

    def test_fatal_signal_removes_the_temporary_archive_and_ends_the_process(self):
        env = dict(os.environ, ASAN_OPTIONS="handle_segv=0:handle_sigbus=0:handle_sigill=0:"
                                            "handle_abort=0:detect_leaks=0")
        for name, number in [("SEGV", signal.SIGSEGV), ("BUS", signal.SIGBUS),
                             ("ILL", signal.SIGILL), ("ABRT", signal.SIGABRT)]:
            with self.subTest(signal=name), tempfile.TemporaryDirectory() as directory:
                result = subprocess.run([DRIVER, f"%temp={directory}/ziAAAAAA", f"%raise={name}"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=60, env=env)
                self.assertEqual(result.returncode, -number)
                self.assertEqual(os.listdir(directory), [])


    def test_fatal_signal_removes_a_kept_split_too(self):
        env = dict(os.environ, ASAN_OPTIONS="handle_segv=0:detect_leaks=0")
        with tempfile.TemporaryDirectory() as directory:
            result = subprocess.run([DRIVER, f"%split={directory}/zi000001", f"%temp={directory}/ziAAAAAA",
                                     "%raise=SEGV"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, env=env)
            self.assertEqual(result.returncode, -signal.SIGSEGV)
            self.assertEqual(os.listdir(directory), [])

    def test_fatal_signal_report_reaches_the_log(self):
        # The message file vanishes with the process; the log keeps the report.
        env = dict(os.environ, ASAN_OPTIONS="handle_segv=0:handle_abort=0:detect_leaks=0")
        for name, number in [("SEGV", signal.SIGSEGV), ("ABRT", signal.SIGABRT)]:
            with self.subTest(signal=name), tempfile.TemporaryDirectory() as directory:
                log = os.path.join(directory, "run.log")
                result = subprocess.run([DRIVER, f"%log={log}", "%piece=adding: a",
                                         f"%raise={name}"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=60, env=env)
                self.assertEqual(result.returncode, -number)
                with open(log, "rb") as stream:
                    self.assertEqual(stream.read(),
                                     b"adding: a\n\nzip error: Interrupted (aborting)\n")

    def test_log_of_an_ended_run_gets_no_crash_report(self):
        # The second run has no log: a crash there leaves the first run's log alone.
        env = dict(os.environ, ASAN_OPTIONS="handle_segv=0:detect_leaks=0")
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "run.log")
            result = subprocess.run([DRIVER, f"%log={log}", "%line=first", "---",
                                     "%raise=SEGV"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=60, env=env)
            self.assertEqual(result.returncode, -signal.SIGSEGV)
            with open(log, "rb") as stream:
                self.assertEqual(stream.read(), b"first\n")


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
