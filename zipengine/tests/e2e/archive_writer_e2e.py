"""End-to-end tests of the archive writer through whole runs: a -s 64k
sweep in which every kind of record meets a split boundary, and -fz
archives on every path (rewritten headers, -fd, copy-only), each checked by
the independent checker and, in one file, by the peers.

Usage: archive_writer_e2e.py PATH-TO-ENGINE-DRIVER
"""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import EngineRun, check, check_split  # noqa: E402

SPLIT = 65536


def noise(size, seed):
    return random.Random(seed).randbytes(size)


class SplitSweep(EngineRun):
    # The archive grows a few bytes at a time past the split size, so the
    # boundary falls in turn into the end records, the central headers, the
    # descriptors, the local headers and the entry data.
    def test_every_record_meets_a_split_boundary(self):
        small = {"b.txt": b"second entry\n", "c.bin": noise(300, 2)}
        for descriptors in (False, True):
            for step in range(0, 560, 5):
                with self.subTest(descriptors=descriptors, step=step):
                    self.fresh()
                    self.s.file("pad", noise(SPLIT - 540 + step, step))
                    for name, data in small.items():
                        self.s.file(name, data)
                    words = ["-0", "-s", "64k"] + (["-fd"] if descriptors else [])
                    self.zip_ok(*words, "out.zip", "pad", *small)
                    report = check_split(self.s.full("out.zip"))
                    self.assertEqual(sorted(e.name for e in report.entries), ["b.txt", "c.bin", "pad"])
                    for name in self.s.names():
                        if name.startswith("out."):
                            self.assertLessEqual(os.path.getsize(self.s.full(name)), SPLIT, name)


class EncryptedSplits(EngineRun):
    def test_encrypted_entries_across_splits_open_with_the_password(self):
        self.s.file("a.bin", noise(150000, 6))
        self.s.file("b.txt", b"secret text\n" * 50)
        self.zip_ok("-P", "pass word", "-s", "64k", "e.zip", "a.bin", "b.txt")
        report = check_split(self.s.full("e.zip"), password="pass word")
        self.assertGreater(len(report.splits), 1)


class PauseMode(EngineRun):
    # -sp asks where each new split goes; the person sees the question on
    # standard error while the run waits, and end of input stops the run.
    def test_each_split_is_asked_for_on_standard_error(self):
        data = {"big.bin": noise(200000, 4)}
        self.s.file("big.bin", data["big.bin"])
        run = self.s.zip("-0", "-sp", "-sb", "-s", "64k", "p.zip", "big.bin", stdin=b"\n" * 4)
        self.assertEqual(run.code, 0, run.text)
        shown = run.stderr.decode(errors="replace")
        for disk in (2, 3, 4):
            self.assertIn(f"\nOpening disk {disk}\nHit ENTER", shown)
        self.assertEqual(shown.count("\a"), 3, "one bell a split")
        self.assertIn("Opening disk 4", run.text, "the question is in the captured messages too")
        report = check_split(self.s.full("p.zip"))
        self.assertEqual(len(report.splits), 4)

    def test_end_of_input_at_the_question_stops_the_run(self):
        self.s.file("big.bin", noise(200000, 5))
        run = self.s.zip("-0", "-sp", "-s", "64k", "p.zip", "big.bin", stdin=b"\n")
        self.assertEqual(run.code, 9, run.text)
        self.assertEqual(self.s.temp_files(), [])
        self.assertNotIn("p.zip", self.s.names())


class Zip64Everywhere(EngineRun):
    # With -fz the end record's directory offset reads 0xFFFFFFFF: readers
    # need the Zip64 end record on every path, not only after a rewrite.
    def files(self):
        data = {"a.txt": b"alpha\n" * 100, "b.bin": noise(5000, 3)}
        for name, contents in data.items():
            self.s.file(name, contents)
        return data

    def test_fz_with_rewritten_headers_and_with_descriptors(self):
        for extra in ([], ["-fd"]):
            with self.subTest(words=extra):
                self.fresh()
                data = self.files()
                self.zip_ok("-fz", *extra, "a.zip", *data)
                check(self.s.full("a.zip"), expect=data)
                self.assertTrue(check_split(self.s.full("a.zip")).zip64)

    def test_fz_copy_only(self):
        data = self.files()
        self.zip_ok("old.zip", *data)
        self.zip_ok("-fz", "old.zip", "--out", "new.zip")
        check(self.s.full("new.zip"), expect=data)
        self.assertTrue(check_split(self.s.full("new.zip")).zip64)


if __name__ == "__main__":
    EngineRun.driver = os.path.abspath(sys.argv.pop(1))
    unittest.main()
