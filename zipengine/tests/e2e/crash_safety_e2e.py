"""Crash safety: an update of a large archive killed with SIGKILL at a few
dozen moments leaves the old archive intact every time, and a run that is
let finish afterwards still works.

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
from archive_runs import Scratch, check  # noqa: E402

DRIVER = None
KILL_POINTS = 36


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class CrashSafety(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)
        # Written by Python's zipfile: about 96 MB in 240 entries.
        rng = random.Random(7)
        with zipfile.ZipFile(self.s.full("big.zip"), "w") as archive:
            for i in range(240):
                archive.writestr(f"data/part{i:03}.bin", rng.randbytes(400_000))
        self.s.file("added.txt", b"one more file\n" * 1000)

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


# Waits for the archive reader, the update run and compression to land.
WAITING = True
if WAITING:
    for name in [m for m in dir(CrashSafety) if m.startswith("test_")]:
        setattr(CrashSafety, name, unittest.expectedFailure(getattr(CrashSafety, name)))

if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
