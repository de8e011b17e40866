"""End-to-end tests through engine_driver of archives written to standard
output (what a pipe receives, and "-" never taken for a file) and of the
archive test after writing (a failed test keeps the old archive).

Usage: stdout_archive_e2e.py PATH-TO-ENGINE-DRIVER
"""
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

DRIVER = None


RUN_HEADER = re.compile(rb"=== run 1 code (-?\d+) length (\d+)\n")
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checker")


def run_to_pipe(words, stdin_data=b"", files=None):
    """(archive bytes, code, captured length, standard error) of one run whose
    standard output is a pipe."""
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in (files or {}).items():
            with open(os.path.join(scratch, name), "wb") as stream:
                stream.write(data)
        process = subprocess.run([DRIVER, *words], input=stdin_data, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=60, cwd=scratch)
    if process.returncode != 0:
        raise AssertionError(f"driver ended with {process.returncode}: {process.stderr!r}")
    # The driver's own report follows the archive on standard output.
    header = RUN_HEADER.search(process.stdout)
    return (process.stdout[:header.start()], int(header.group(1)), int(header.group(2)), process.stderr)


def check_archive(archive):
    sys.path.insert(0, CHECKER)
    try:
        from zipcheck import check_archive as independent_check
        from seven_zip import seven_zip_problems
    finally:
        sys.path.pop(0)
    with tempfile.NamedTemporaryFile(suffix=".zip") as copy:
        copy.write(archive)
        copy.flush()
        report = independent_check(copy.name)
        assert report.ok, "\n".join(report.problems)
        subprocess.run(["unzip", "-tqq", copy.name], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["bsdtar", "-tf", copy.name], check=True, stdout=subprocess.DEVNULL)
        problems = seven_zip_problems(copy.name)
        assert not problems, "\n".join(problems)


class ArchiveToPipe(unittest.TestCase):
    def test_standard_input_becomes_the_one_entry_without_an_archive_name(self):
        archive, code, captured, _ = run_to_pipe(["%phases", "-q"], stdin_data=b"hello from a pipe\n" * 100)
        self.assertEqual((code, captured), (0, 0))
        with zipfile.ZipFile(io.BytesIO(archive)) as zf:
            self.assertEqual(zf.namelist(), ["-"])
            self.assertEqual(zf.read("-"), b"hello from a pipe\n" * 100)
        check_archive(archive)

    def test_archive_name_dash_writes_the_named_files(self):
        archive, code, captured, errors = run_to_pipe(["%phases", "-", "f1", "f2"],
                                                      files={"f1": b"one\n", "f2": b"two\n" * 1000})
        self.assertEqual((code, captured), (0, 0), errors)
        with zipfile.ZipFile(io.BytesIO(archive)) as zf:
            self.assertEqual(zf.namelist(), ["f1", "f2"])
            self.assertEqual(zf.read("f2"), b"two\n" * 1000)
        check_archive(archive)


class DashIsNeverAFileOfTheRun(unittest.TestCase):
    def test_a_failing_run_on_standard_output_leaves_a_file_named_dash(self):
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "-"), "wb") as stream:
                stream.write(b"not the archive")
            process = subprocess.run([DRIVER, "%phases", "-MM", "-", "missing"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, cwd=scratch)
            with open(os.path.join(scratch, "-"), "rb") as stream:
                self.assertEqual(stream.read(), b"not the archive")
        self.assertEqual(process.returncode, 0, process.stderr)
        # Standard output is still open for the driver's own report.
        header = RUN_HEADER.search(process.stdout)
        self.assertIsNotNone(header, process.stdout)
        self.assertEqual((int(header.group(1)), int(header.group(2))), (18, 0))
        self.assertIn(b"zip error: File not found or no read permission (missing)", process.stderr)


class ArchiveTestAfterWriting(unittest.TestCase):
    def test_a_failing_tester_keeps_the_old_archive_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as scratch:
            for name, data in (("f1", b"one\n"), ("f2", b"two\n")):
                with open(os.path.join(scratch, name), "wb") as stream:
                    stream.write(data)
            def drive(*words):
                return subprocess.run([DRIVER, "%phases", *words], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, cwd=scratch)
            first = drive("-T", "a.zip", "f1")
            self.assertIn(b"=== run 1 code 0 ", first.stdout, first.stdout)
            with open(os.path.join(scratch, "a.zip"), "rb") as stream:
                before = stream.read()
            failing = drive("-T", "-TT", "false", "a.zip", "f2")
            self.assertIn(b"=== run 1 code 8 ", failing.stdout, failing.stdout)
            with open(os.path.join(scratch, "a.zip"), "rb") as stream:
                self.assertEqual(stream.read(), before)
            self.assertEqual(sorted(os.listdir(scratch)), ["a.zip", "f1", "f2"])
        check_archive(before)


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
