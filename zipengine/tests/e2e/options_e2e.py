"""End-to-end tests of the engine's command line through engine_driver:
the reports on standard output and the archive name "-".

Usage: options_e2e.py PATH-TO-ENGINE-DRIVER
"""
import os
import re
import subprocess
import sys
import unittest

from scratch import ScratchCase

DRIVER = None
RUN_HEADER = re.compile(rb"=== run (\d+) code (-?\d+) length (\d+)\n")


def drive(*words, env_changes=None):
    env = dict(os.environ)
    for name, value in (env_changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    result = subprocess.run([DRIVER, *words], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60, env=env)
    if result.returncode != 0:
        raise AssertionError(f"driver ended with {result.returncode}: {result.stderr!r}")
    return result.stdout, result.stderr


def runs_of(output):
    """[(code, length, bytes before the run's header)] for each run."""
    runs = []
    position = 0
    for match in RUN_HEADER.finditer(output):
        runs.append((int(match.group(2)), int(match.group(3)), output[position:match.start()]))
        position = match.end() + int(match.group(3)) + len(b"\n=== end\n")
    return runs


def run_on_terminal(*words):
    """(the driver's standard output as its terminal saw it, its standard error)."""
    master, slave = os.openpty()
    try:
        process = subprocess.run([DRIVER, *words], stdin=subprocess.DEVNULL, stdout=slave,
                                 stderr=subprocess.PIPE, timeout=60)
        os.close(slave)
        slave = None
        output = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    if process.returncode != 0:
        raise AssertionError(f"driver ended with {process.returncode}: {process.stderr!r}")
    return output, process.stderr


class VersionReport(ScratchCase):
    def test_v_alone_and_version_print_the_report_and_end_with_0(self):
        for word in ("-v", "--version"):
            with self.subTest(word=word):
                out, _ = drive(word, env_changes={"ZIP": None, "ZIPOPT": ""})
                [(code, length, printed)] = runs_of(out)
                self.assertEqual((code, length), (0, 0))
                lines = printed.decode().splitlines()
                self.assertEqual(len(lines), 32)
                self.assertTrue(lines[8].startswith("Compiled with "))
                self.assertEqual(lines[-2], "             ZIP:  [none]")
                self.assertEqual(lines[-1], "          ZIPOPT:  [none]")

    def test_environment_values_are_shown(self):
        out, _ = drive("--version", env_changes={"ZIP": "-q", "ZIPOPT": "-9 -r"})
        lines = runs_of(out)[0][2].decode().splitlines()
        self.assertEqual(lines[-2:], ["             ZIP:  -q", "          ZIPOPT:  -9 -r"])

    def test_v_with_other_words_is_the_verbose_option(self):
        for words in (["-v", "a.zip", "f1"], ["a.zip", "-v"]):
            with self.subTest(words=words):
                out, _ = drive(*words)
                [(code, length, printed)] = runs_of(out)
                self.assertEqual((code, length, printed), (0, 0, b""))

    def test_reports_in_consecutive_runs(self):
        out, _ = drive("-h", "---", "-L", "---", "-q", "a.zip")
        runs = runs_of(out)
        self.assertEqual([(code, length) for code, length, _ in runs], [(0, 0), (0, 0), (0, 0)])
        self.assertEqual(len(runs[0][2].decode().splitlines()), 22)
        self.assertEqual(len(runs[1][2].decode().splitlines()), 58)
        self.assertEqual(runs[2][2], b"")


class ArchiveOnStandardOutput(ScratchCase):
    def test_messages_go_to_standard_error(self):
        out, err = drive("-sd", "-", "f1")
        [(code, length, _)] = runs_of(out)
        self.assertEqual((code, length), (0, 0))
        self.assertIn(b"sd: Zipfile name '-'\n", err)

    def test_a_terminal_on_standard_output_is_refused(self):
        # "-" is seen by the option loop; no archive name at all by the run
        # set-up, which then archives standard input.
        for words in (["-"], ["%phases", "-q"], ["%phases", "-T"]):
            with self.subTest(words=words):
                output, errors = run_on_terminal(*words)
                self.assertIn(b"=== run 1 code 16 length 0", output)
                self.assertIn(b"zip error: Invalid command arguments (cannot write zip file to terminal)",
                              errors)


class EndsBeforeThePhases(ScratchCase):
    """Reports and option errors end a run before its phases: nothing is
    read or written."""

    def test_reports_and_option_errors_end_before_the_phases(self):
        out, _ = drive("%phases", "-h", "---", "%phases", "--nothing", "out.zip", "file")
        self.assertEqual([(code, length) for code, length, _ in runs_of(out)],
                         [(0, 0), (16, len(b"\nzip error: Invalid command arguments "
                                           b"(long option 'nothing' not supported)\n"))])
        self.assertEqual(os.listdir("."), [])


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
