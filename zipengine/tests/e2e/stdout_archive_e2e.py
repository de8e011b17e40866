"""End-to-end tests of archives written to standard output, through
engine_driver: refused on a terminal, with or without the archive name "-".

Usage: stdout_archive_e2e.py PATH-TO-ENGINE-DRIVER
"""
import os
import subprocess
import sys
import tempfile
import unittest

DRIVER = None


def run_on_terminal(*words):
    """(driver's standard output as the terminal saw it, its standard error)."""
    master, slave = os.openpty()
    try:
        with tempfile.TemporaryDirectory() as scratch:
            process = subprocess.run([DRIVER, *words], stdin=subprocess.DEVNULL, stdout=slave,
                                     stderr=subprocess.PIPE, timeout=60, cwd=scratch)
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


class TerminalRefused(unittest.TestCase):
    def test_no_archive_name_on_a_terminal_ends_with_code_16(self):
        for words in (["-q"], ["-sd"], ["-T"]):
            with self.subTest(words=words):
                output, errors = run_on_terminal(*words)
                self.assertIn(b"=== run 1 code 16 length 0", output)
                self.assertIn(b"zip error: Invalid command arguments (cannot write zip file to terminal)",
                              errors)


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
