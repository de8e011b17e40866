"""Crash safety: an update of a large archive killed with SIGKILL at a few
dozen moments leaves the old archive intact every time, and a run that is
let finish afterwards still works. Interrupted at random moments instead,
a run reports what it left on disk: "Interrupted" only with the old archive
intact, success only with the new archive whole.

Usage: crash_safety_e2e.py PATH-TO-ENGINE-DRIVER
"""
import hashlib
import os
import random
import signal
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, parse_runs  # noqa: E402

DRIVER = None
KILL_POINTS = 36
INTERRUPT_POINTS = 30


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class LargeArchiveCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)
        # Written by Python's zipfile: about 96 MB in 240 entries.
        rng = random.Random(7)
        with zipfile.ZipFile(self.s.full("big.zip"), "w") as archive:
            for i in range(240):
                archive.writestr(f"data/part{i:03}.bin", rng.randbytes(400_000))
        self.s.file("added.txt", b"one more file\n" * 1000)


class CrashSafety(LargeArchiveCase):
    def start(self, archive):
        return subprocess.Popen([DRIVER, "%phases", archive, "added.txt"], cwd=self.s.path,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"))

    def full_run_seconds(self, archive):
        """How long one uninterrupted update takes, on a copy."""
        copy = self.s.full("timing.zip")
        with open(self.s.full(archive), "rb") as f, open(copy, "wb") as g:
            g.write(f.read())
        begin = time.monotonic()
        self.assertEqual(self.start("timing.zip").wait(timeout=300), 0)
        seconds = time.monotonic() - begin
        self.assertIn("added.txt", check(copy))
        os.remove(copy)
        return seconds

    def kill_at_moments(self, archive, original):
        before = digest(original)
        duration = self.full_run_seconds(archive)
        rng = random.Random(11)
        # Spread over the whole run, a little past its end included.
        moments = sorted(rng.uniform(0, duration * 1.1) for _ in range(KILL_POINTS))
        finished = 0
        for moment in moments:
            process = self.start(archive)
            time.sleep(moment)
            process.send_signal(signal.SIGKILL)
            process.wait(timeout=60)
            with zipfile.ZipFile(original) as z:
                names = z.namelist()
            if "added.txt" in names:
                # The run completed before the kill: the new archive is whole.
                finished += 1
                check(original)
                with open(original, "wb") as f:
                    f.write(self.saved)
            else:
                self.assertEqual(digest(original), before, f"archive changed by a kill at {moment:.3f} s")
            for leftover in self.s.temp_files():
                os.remove(self.s.full(leftover))
        self.assertLess(finished, KILL_POINTS, "every run finished before its kill")

    def test_killed_update_leaves_the_old_archive(self):
        self.saved = self.s.read("big.zip")
        self.kill_at_moments("big.zip", self.s.full("big.zip"))

    def test_killed_update_through_a_symbolic_link_leaves_the_old_archive(self):
        self.saved = self.s.read("big.zip")
        os.symlink("big.zip", self.s.full("link.zip"))
        self.kill_at_moments("link.zip", self.s.full("big.zip"))
        self.assertTrue(os.path.islink(self.s.full("link.zip")))


class InterruptSafety(LargeArchiveCase):
    def interrupted_run(self, moment=None):
        """(code, text) of an update that gets SIGINT `moment` seconds after
        its start (the driver itself takes one that comes before or after
        the run, and ends normally); with no moment, none. None when the
        signal came before the driver could take it, and so ended it."""
        process = subprocess.Popen([DRIVER, "%phases", "big.zip", "added.txt"], cwd=self.s.path,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"))
        if moment is not None:
            time.sleep(moment)
            process.send_signal(signal.SIGINT)
        output, _ = process.communicate(timeout=300)
        if process.returncode == -signal.SIGINT and not output:
            return None
        self.assertEqual(process.returncode, 0)
        runs, _ = parse_runs(output)
        return runs[0]

    def test_an_interrupted_update_reports_what_it_left(self):
        # A second hard link makes the replace a copy into the old file: the
        # longest step, during which an interrupt must no longer count.
        original = self.s.full("big.zip")
        os.link(original, self.s.full("other.zip"))
        saved = self.s.read("big.zip")
        before = digest(original)
        begin = time.monotonic()
        code, text = self.interrupted_run()
        duration = time.monotonic() - begin
        self.assertEqual(code, 0, text)
        rng = random.Random(13)
        for moment in sorted(rng.uniform(0, duration * 1.1) for _ in range(INTERRUPT_POINTS)):
            with open(original, "r+b") as f:
                f.write(saved)
                f.truncate()
            code, text = self.interrupted_run(moment) or (9, "zip error: Interrupted (aborting)")
            if code == 9:
                self.assertIn("zip error: Interrupted (aborting)", text)
                self.assertEqual(digest(original), before, f"interrupted at {moment:.3f} s, yet the archive changed")
            else:
                self.assertEqual(code, 0, f"at {moment:.3f} s: {text}")
                self.assertIn("added.txt", check(original))
            self.assertEqual(os.stat(original).st_ino, os.stat(self.s.full("other.zip")).st_ino)
            self.assertEqual(self.s.temp_files(), [], f"a temporary file was left at {moment:.3f} s")


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
