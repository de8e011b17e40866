"""End-to-end tests of how an update copies the old archive's unchanged
entries: inside the kernel where it can, by buffer where the kernel refuses
(the temporary archive on another file system), and byte for byte either
way; a write failure in the middle of the copy leaves the old archive.

Usage: update_copy_e2e.py PATH-TO-ENGINE-DRIVER
"""
import io
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, raw_entries  # noqa: E402

DRIVER = None
STUB = b"#!/bin/sh\nexit 0\n" + bytes(range(256)) * 3


class Unseekable(io.BytesIO):
    """Written without seeking back: zipfile then writes data descriptors."""

    def seek(self, *where):
        raise OSError("not seekable")


def entries(archive, count, seed):
    rng = random.Random(seed)
    for i in range(count):
        size = rng.choice([0, 1, 100, 5000, 70000])
        method = zipfile.ZIP_DEFLATED if i % 3 == 0 else zipfile.ZIP_STORED
        data = bytes(rng.randrange(4) for _ in range(size)) if method == zipfile.ZIP_DEFLATED else rng.randbytes(size)
        name = f"dir{i % 4}/entry-{seed}-{i:03}" + ("-\u00e9t\u00e9.txt" if i % 5 == 0 else ".bin")
        archive.writestr(zipfile.ZipInfo(name, (2020, 5, 17, 10, 20, 30)), data, compress_type=method)


def zipfile_archive():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        entries(archive, 60, 1)
    return out.getvalue()


def streamed_archive():
    """Every entry with a data descriptor."""
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as archive:
        entries(archive, 20, 2)
    return out.getvalue()


def appended_archive():
    """Entries with descriptors, then entries without, appended later."""
    out = io.BytesIO(streamed_archive())
    with zipfile.ZipFile(out, "a") as archive:
        entries(archive, 20, 3)
    return out.getvalue()


def bsdtar_archive(scratch):
    source = tempfile.mkdtemp(dir=scratch.path)
    rng = random.Random(4)
    for i in range(30):
        with open(os.path.join(source, f"f{i:02}.dat"), "wb") as f:
            f.write(rng.randbytes(rng.choice([10, 3000, 40000])))
    target = os.path.join(scratch.path, "bsdtar-made.zip")
    subprocess.run(["bsdtar", "--format", "zip", "-cf", target, "-C", source, "."], check=True)
    shutil.rmtree(source)
    with open(target, "rb") as f:
        data = f.read()
    os.remove(target)
    return data


def with_stub(data):
    """A self-extractor stub in front, offsets moved past it."""
    out = io.BytesIO()
    out.write(STUB)
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(out, "a") as archive:
        for info in source.infolist():
            archive.writestr(info, source.read(info))
    return out.getvalue()


class UpdateCopy(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)
    def add(self, archive, *options, preexec=None):
        # Its times go into the entry: the same every run.
        self.s.file("added.txt", b"one more file\n" * 50, mtime=1_600_000_000)
        command = [DRIVER, "%phases", *options, archive, "added.txt"]
        return subprocess.run(command, cwd=self.s.path, capture_output=True, preexec_fn=preexec,
                              env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"))

    def assert_added(self, archive, result, preamble=0):
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertIn(b"=== run 1 code 0 ", result.stdout, result.stdout[-2000:])
        contents = check(self.s.full(archive), preamble=preamble)
        self.assertEqual(contents["added.txt"], b"one more file\n" * 50)
        return contents

    def test_kept_entries_of_other_writers_stay_byte_identical(self):
        archives = {
            "zipfile.zip": zipfile_archive(),
            "streamed.zip": streamed_archive(),
            "appended.zip": appended_archive(),
            "bsdtar.zip": bsdtar_archive(self.s),
            "stub.zip": with_stub(zipfile_archive()),
        }
        for name, data in archives.items():
            with self.subTest(name):
                self.s.file(name, data)
                old = raw_entries(self.s.full(name))
                with zipfile.ZipFile(io.BytesIO(data)) as before:
                    old_contents = {info.filename: before.read(info) for info in before.infolist()}
                    # A copy drops the data descriptor of an entry that is
                    # not encrypted: its sizes go into the local header.
                    described = {info.filename for info in before.infolist() if info.flag_bits & 0x08}
                contents = self.assert_added(name, self.add(name), preamble=len(STUB) if name == "stub.zip" else 0)
                new = raw_entries(self.s.full(name))
                for entry, raw in old.items():
                    self.assertEqual(contents[entry], old_contents[entry], entry)
                    if entry not in described:
                        self.assertEqual(new[entry], raw, entry)
                if name == "stub.zip":
                    self.assertEqual(self.s.read(name)[:len(STUB)], STUB)
                self.assertEqual(self.s.temp_files(), [])

    def test_a_temporary_archive_on_another_file_system_gets_the_same_bytes(self):
        # The kernel refuses to copy between two file systems (EXDEV): the
        # buffered copy takes over, and the new archive is moved across.
        other = "/dev/shm"
        if not os.path.isdir(other) or os.stat(other).st_dev == os.stat(self.s.path).st_dev:
            self.skipTest("no second file system for the temporary archive")
        elsewhere = tempfile.mkdtemp(prefix="zipengine-e2e-", dir=other)
        self.addCleanup(shutil.rmtree, elsewhere, True)
        data = zipfile_archive()
        self.s.file("here.zip", data)
        self.s.file("there.zip", data)
        self.assert_added("here.zip", self.add("here.zip"))
        self.assert_added("there.zip", self.add("there.zip", "-b", elsewhere))
        self.assertEqual(self.s.read("there.zip"), self.s.read("here.zip"))
        self.assertEqual(os.listdir(elsewhere), [])

    def test_an_update_written_as_splits_holds_the_kept_entries(self):
        # Splits are written by buffer, a kept entry whole as it lay.
        self.s.file("whole.zip", zipfile_archive())
        old = raw_entries(self.s.full("whole.zip"))
        result = self.add("whole.zip", "-s", "64k", "--out", "split.zip")
        self.assertIn(b"=== run 1 code 0 ", result.stdout, result.stdout[-2000:])
        self.assertIn("split.z05", self.s.names())
        result = subprocess.run([DRIVER, "%phases", "-s", "0", "split.zip", "--out", "joined.zip"],
                                cwd=self.s.path, capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertIn(b"=== run 1 code 0 ", result.stdout, result.stdout[-2000:])
        check(self.s.full("joined.zip"))
        joined = raw_entries(self.s.full("joined.zip"))
        for entry, raw in old.items():
            self.assertEqual(joined[entry], raw, entry)

    def test_a_write_failure_in_the_middle_of_the_copy_leaves_the_old_archive(self):
        rng = random.Random(5)
        with zipfile.ZipFile(self.s.full("big.zip"), "w") as archive:
            for i in range(40):
                archive.writestr(f"part{i:02}.bin", rng.randbytes(100_000))
        before = self.s.read("big.zip")

        def small_files_only():
            # Writes past 1.5 MB fail (EFBIG) instead of ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1_500_000, 1_500_000))

        result = self.add("big.zip", preexec=small_files_only)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertIn(b"=== run 1 code 14 ", result.stdout)
        self.assertIn(b"zip I/O error: File too large", result.stdout)
        self.assertEqual(self.s.read("big.zip"), before, "the old archive changed")
        self.assertEqual(self.s.temp_files(), [], "a temporary file was left")


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
