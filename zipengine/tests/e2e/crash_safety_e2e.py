"""Crash safety: an update of a large archive killed with SIGKILL at a few
dozen moments leaves the old archive intact every time, with its mode, and
a run that is let finish afterwards still works. Interrupted at random
moments instead, a run reports what it left on disk: "Interrupted" only
with the old archive intact, success only with the new archive whole. And
a run killed right after its new archive, or a split of it, took its name
leaves that file with the old archive's mode.

Usage: crash_safety_e2e.py PATH-TO-ENGINE-DRIVER PATH-TO-RENAME-PROBE
"""
import hashlib
import os
import random
import signal
import stat
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, noise, parse_runs  # noqa: E402

DRIVER = None
PROBE = None  # the rename probe library (tests/support/rename_probe.cpp)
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
        os.chmod(original, 0o640)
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
            self.assertEqual(stat.S_IMODE(os.stat(original).st_mode), 0o640, f"mode after a kill at {moment:.3f} s")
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


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class ModeBeforeName(unittest.TestCase):
    """A new archive, and each split of a new set, has the old archive's
    mode before it takes its name: a run killed right after the rename (the
    probe kills it there) leaves that file with the old mode, where the new
    file would otherwise still have its temporary file's private one."""

    # (case, words, the name after whose rename the run is killed, the run
    # meets renames across file systems, what a.zip then holds)
    UPDATED = {"one.txt", "two.txt", "added.txt"}
    CASES = [
        ("-u", ["a.zip", "added.txt"], "a.zip", False, UPDATED),
        ("-d", ["-d", "a.zip", "one.txt"], "a.zip", False, {"two.txt"}),
        ("-b", ["-b", "elsewhere", "a.zip", "added.txt"], "a.zip", False, UPDATED),
        ("-b on another file system, copied beside the archive",
         ["-b", "elsewhere", "a.zip", "added.txt"], "a.zip", True, UPDATED),
        ("-FF --out over an existing archive", ["-FF", "b.zip", "--out", "a.zip"], "a.zip", False,
         {"one.txt", "two.txt", "three.txt"}),
        ("-s, a first split", ["-0", "-s", "64k", "b.zip", "big.bin", "--out", "s.zip"], "s.z01", False, None),
        ("-s, the last split", ["-0", "-s", "64k", "b.zip", "big.bin", "--out", "s.zip"], "s.zip", False, None),
        ("-s -b on another file system, a first split",
         ["-0", "-s", "64k", "-b", "elsewhere", "b.zip", "big.bin", "--out", "s.zip"], "s.z01", True, None),
        ("-sp, a first split", ["-0", "-sp", "-s", "64k", "b.zip", "big.bin", "--out", "s.zip"], "s.z01", False,
         None),
    ]

    def set_up_files(self, mode):
        s = Scratch(DRIVER)
        self.addCleanup(s.close)
        for name, data in (("one.txt", b"one\n" * 100), ("two.txt", noise(5000, 1)), ("three.txt", b"3\n"),
                           ("added.txt", b"added\n"), ("big.bin", noise(150_000, 2))):
            s.file(name, data)
        os.makedirs(s.full("elsewhere"))
        self.assertEqual(s.zip("a.zip", "one.txt", "two.txt").code, 0)
        self.assertEqual(s.zip("b.zip", "one.txt", "two.txt", "three.txt").code, 0)
        # An old set of more splits than the new one will have.
        s.file("old.bin", noise(250_000, 3))
        self.assertEqual(s.zip("-0", "-s", "64k", "s.zip", "old.bin").code, 0)
        for name in ("a.zip", "s.z01", "s.z02", "s.z03", "s.zip"):
            os.chmod(s.full(name), mode)
        return s

    def test_a_run_killed_right_after_a_rename_leaves_the_old_mode(self):
        for old_mode in (0o644, 0o640):
            for case, words, killed_at, cross_device, holds in self.CASES:
                with self.subTest(mode=oct(old_mode), case=case):
                    s = self.set_up_files(old_mode)
                    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", LD_PRELOAD=PROBE, RENAME_PROBE_KILL=killed_at,
                               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
                    if cross_device:
                        env["RENAME_PROBE_CROSS_DEVICE"] = "1"
                    # Enough answers for every question of -sp.
                    result = subprocess.run([DRIVER, "%phases", *words], cwd=s.path, input=b"\n" * 10,
                                            capture_output=True, timeout=300, preexec_fn=lambda: os.umask(0o022),
                                            env=env)
                    self.assertEqual(result.returncode, -signal.SIGKILL, result.stdout[-2000:])
                    self.assertEqual(mode_of(s.full(killed_at)), old_mode)
                    if holds is not None:
                        self.assertEqual(set(check(s.full("a.zip"))), holds)


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    PROBE = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
