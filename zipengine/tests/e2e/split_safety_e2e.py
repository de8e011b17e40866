"""Split archives (-s) whose run fails, is interrupted or crashes: the
finished splits take their names only once the whole run has succeeded, so
a run that ends any other way leaves an old split set byte for byte as it
was and no split or temporary file of its own (beside the archive, beside
the input archive or in the -b directory). A run that succeeds leaves a
whole split set, and only the new set's files under its name; its test
(-T) hands a tester of split sets the whole set. A name that a split
cannot take fails the run before any old split is replaced, or else says
where everything is. And a full disk met while many small files are added
is reported as the write failure it is.

Usage: split_safety_e2e.py PATH-TO-ENGINE-DRIVER
"""
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, check_split, noise, parse_runs, small_disk  # noqa: E402

DRIVER = None
INTERRUPT_POINTS = 16
ENV = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", ASAN_OPTIONS="handle_abort=0:detect_leaks=0")


def tree(root):
    """{path relative to root: SHA-256 of its bytes, or None for a directory}
    of everything under root: a difference shows as a short one."""
    found = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories:
            found[os.path.relpath(os.path.join(directory, name), root)] = None
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


class SavedTree:
    """The files under root as they are now, to put back after a run."""

    def __init__(self, root):
        self.root = root
        self.files = {}
        for path, digest in tree(root).items():
            if digest is not None:
                with open(os.path.join(root, path), "rb") as f:
                    self.files[path] = f.read()
        self.state = tree(root)

    def restore(self):
        for path in sorted(set(tree(self.root)) - set(self.state), reverse=True):
            full = os.path.join(self.root, path)
            os.rmdir(full) if os.path.isdir(full) else os.remove(full)
        for path, digest in sorted(self.state.items()):
            full = os.path.join(self.root, path)
            if digest is None:
                os.makedirs(full, exist_ok=True)
            else:
                with open(full, "wb") as f:
                    f.write(self.files[path])


class SplitCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def driver(self, *words, preexec=None):
        """(returncode of the driver, [(code, text)] of its runs)."""
        result = subprocess.run([DRIVER, "%phases", *words], cwd=self.s.path, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=300, env=ENV, preexec_fn=preexec)
        runs = parse_runs(result.stdout)[0] if result.returncode == 0 else []
        return result.returncode, runs

    def zip_ok(self, *words):
        returncode, runs = self.driver(*words)
        self.assertEqual(returncode, 0)
        self.assertEqual(runs[0][0], 0, runs[0][1])
        return runs[0][1]

    def old_split_set(self, path, seed, count=3, size=100_000):
        """An old split set of the engine at path (64k splits)."""
        os.makedirs(os.path.dirname(self.s.full(path)), exist_ok=True)
        names = []
        for n in range(count):
            names.append(f"old{n}.bin")
            self.s.file(names[-1], noise(size, seed + n))
        self.zip_ok("-0", "-s", "64k", path, *names)
        for name in names:
            os.remove(self.s.full(name))
        self.assertTrue(os.path.exists(self.s.full(path[:-3] + "z03")))

    def input_archive(self, path, entries):
        os.makedirs(os.path.dirname(self.s.full(path)), exist_ok=True)
        with zipfile.ZipFile(self.s.full(path), "w") as archive:
            for name, data in entries.items():
                archive.writestr(name, data)


class RunsThatEndBeforeTheirSplitsTakeTheirNames(SplitCase):
    # The archive test runs after every split is finished, just before they
    # take their names: its command fails, interrupts or crashes the run there.
    ENDINGS = [
        ("a failed test", "false", 8, "zip error: Zip file invalid, could not spawn unzip, or wrong unzip"),
        ("an interrupt", "kill -TERM $PPID; true", 9, "zip error: Interrupted (aborting)"),
        ("a crash", "kill -ABRT $PPID; sleep 1", -signal.SIGABRT, None),
        # A tester of split sets that read the whole set, then failed.
        ("a failed test of the set", "7z t {} >/dev/null && false", 8,
         "zip error: Zip file invalid, could not spawn unzip, or wrong unzip"),
        ("a crash after a test of the set", "7z t {} >/dev/null && kill -ABRT $PPID; sleep 1", -signal.SIGABRT, None),
    ]
    LAYOUTS = [  # what the run does, its words, the archive it writes
        ("copied over an old set, splits beside the input",
         ["-s", "64k", "in/in.zip", "--out", "out/old.zip"], "out/old.zip"),
        ("added to over an old set, splits in -b",
         ["-0", "-s", "64k", "-b", "tmp", "--out", "out/old.zip", "in/in.zip", "add.bin"], "out/old.zip"),
        ("a new split archive", ["-0", "-s", "64k", "out/new.zip", "add.bin"], "out/new.zip"),
    ]

    def test_leave_the_old_set_and_nothing_of_their_own(self):
        self.input_archive("in/in.zip", {f"in{n}.bin": noise(90_000, 10 + n) for n in range(3)})
        self.old_split_set("out/old.zip", 20)
        os.makedirs(self.s.full("tmp"))
        self.s.file("add.bin", noise(150_000, 30))
        saved = SavedTree(self.s.path)
        before = saved.state
        for layout, words, _ in self.LAYOUTS:
            for ending, command, code, report in self.ENDINGS:
                with self.subTest(layout=layout, ending=ending):
                    returncode, runs = self.driver("-T", "-TT", command, *words)
                    if code < 0:
                        self.assertEqual(returncode, code)
                    else:
                        self.assertEqual(returncode, 0)
                        self.assertEqual(runs[0][0], code, runs[0][1])
                        self.assertIn(report, runs[0][1])
                    self.assertEqual(tree(self.s.path), before)
        # Let run, each writes a whole set.
        for layout, words, archive in self.LAYOUTS:
            with self.subTest(layout=layout, ending="none"):
                self.zip_ok(*words)
                report = check_split(self.s.full(archive))
                self.assertGreater(len(report.splits), 2)
                self.assertEqual(self.s.temp_files(), [])
                for directory in ("in", "out", "tmp"):
                    self.assertEqual(self.s.temp_files(self.s.full(directory)), [], directory)
                saved.restore()


class TestedSplitSets(SplitCase):
    def test_a_tester_of_split_sets_is_handed_the_set(self):
        self.input_archive("in/in.zip", {f"in{n}.bin": noise(90_000, 80 + n) for n in range(3)})
        self.old_split_set("out/old.zip", 90, count=5)
        self.s.file("add.bin", noise(150_000, 95))
        os.makedirs(self.s.full("tmp"))
        for case, words, name, archive in (
                ("a new set", ["-0", "-s", "64k", "new.zip", "add.bin"], "new.zip", "new.zip"),
                ("over an old set", ["-s", "64k", "in/in.zip", "--out", "out/old.zip"], "in/in.zip", "out/old.zip"),
                ("in -b", ["-0", "-s", "64k", "-b", "tmp", "--out", "out/old.zip", "in/in.zip", "add.bin"],
                 "in/in.zip", "out/old.zip")):
            with self.subTest(case=case):
                text = self.zip_ok("-T", "-TT", "7z t {}", *words)
                self.assertIn(f"test of {name} OK", text)
                self.assertGreater(len(check_split(self.s.full(archive)).splits), 2)
                for directory in ("", "in", "out", "tmp"):
                    self.assertEqual(self.s.temp_files(self.s.full(directory)), [], directory)


class PausedSplitSetsAndTheirTest(SplitCase):
    # With -sp the splits go where they are asked to go as soon as they are
    # full, so no tester could be handed the set: -T is refused before any
    # file is written, and -sp alone still writes a whole set.
    def test_test_is_refused_and_nothing_is_written(self):
        self.input_archive("in/in.zip", {f"in{n}.bin": noise(90_000, 140 + n) for n in range(3)})
        self.old_split_set("out/old.zip", 150)
        self.s.file("add.bin", noise(150_000, 160))
        os.makedirs(self.s.full("tmp"))
        before = tree(self.s.path)
        for case, words in (
                ("a new set", ["-0", "-s", "64k", "new.zip", "add.bin"]),
                ("over an old set", ["-s", "64k", "in/in.zip", "--out", "out/old.zip"]),
                ("over an old set, in -b", ["-0", "-s", "64k", "-b", "tmp", "--out", "out/old.zip", "in/in.zip",
                                            "add.bin"])):
            for tester in ([], ["-TT", "7z t {}"]):
                with self.subTest(case=case, tester=tester):
                    # Enough answers for every split, should a question come.
                    run = self.s.zip("-sp", "-T", *tester, *words, stdin=b"\n" * 10)
                    self.assertEqual(run.code, 16, run.text)
                    self.assertIn("\nzip error: Invalid command arguments (can't use -T (--test) with -sp "
                                  "(--split-pause))\n", run.text)
                    self.assertEqual(tree(self.s.path), before)
        run = self.s.zip("-sp", "-0", "-s", "64k", "new.zip", "add.bin", stdin=b"\n" * 2)
        self.assertEqual(run.code, 0, run.text)
        self.assertEqual(len(check_split(self.s.full("new.zip")).splits), 3)


class ReplacedSplitSets(SplitCase):
    def test_leave_only_the_new_archives_files_under_the_name(self):
        self.input_archive("in/in.zip", {"a.bin": noise(90_000, 110), "b.txt": b"b" * 100})
        # A file merely named like a split, beyond what the old set counts.
        stray = noise(1000, 111)
        for case, words, splits in (
                ("a smaller set", ["-s", "64k", "in/in.zip", "--out", "out/tgt.zip"], 2),
                ("a plain archive", ["in/in.zip", "--out", "out/tgt.zip"], 1),
                ("a plain archive of -FF", ["-FF", "in/in.zip", "--out", "out/tgt.zip"], 1)):
            with self.subTest(case=case):
                shutil.rmtree(self.s.full("out"), ignore_errors=True)
                self.old_split_set("out/tgt.zip", 120, count=4, size=250_000)
                self.assertTrue(os.path.exists(self.s.full("out/tgt.z15")))
                self.s.file("out/tgt.z30", stray)
                self.zip_ok(*words)
                names = [f"tgt.z{n:02}" for n in range(1, splits)] + ["tgt.z30", "tgt.zip"]
                self.assertEqual(sorted(os.listdir(self.s.full("out"))), names)
                if splits > 1:
                    check_split(self.s.full("out/tgt.zip"))
                else:
                    check(self.s.full("out/tgt.zip"))
                self.assertEqual(self.s.read("out/tgt.z30"), stray)


class InterruptedSplitRuns(SplitCase):
    def test_report_what_they_left(self):
        self.input_archive("in/in.zip", {"first.bin": noise(300_000, 1)})
        self.old_split_set("out/old.zip", 40)
        for n in range(40):
            self.s.file(f"data/part{n:02}.bin", noise(500_000, 100 + n))
        words = ["-1", "-r", "-s", "1m", "--out", "out/old.zip", "in/in.zip", "data"]
        saved = SavedTree(self.s.path)
        before = saved.state
        begin = time.monotonic()
        self.zip_ok(*words)
        duration = time.monotonic() - begin
        self.assertGreater(len(check_split(self.s.full("out/old.zip")).splits), 10)
        saved.restore()
        rng = random.Random(17)
        outcomes = set()
        for moment in sorted(rng.uniform(0, duration * 1.1) for _ in range(INTERRUPT_POINTS)):
            process = subprocess.Popen([DRIVER, "%phases", *words], cwd=self.s.path, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=ENV)
            time.sleep(moment)
            process.send_signal(signal.SIGINT)
            output, _ = process.communicate(timeout=300)
            if process.returncode == -signal.SIGINT and not output:
                continue  # before the driver took the signal: no run
            self.assertEqual(process.returncode, 0)
            code, text = parse_runs(output)[0][0]
            outcomes.add(code)
            if code == 9:
                self.assertIn("zip error: Interrupted (aborting)", text)
                self.assertEqual(tree(self.s.path), before, f"interrupted at {moment:.3f} s")
            else:
                self.assertEqual(code, 0, f"at {moment:.3f} s: {text}")
                check_split(self.s.full("out/old.zip"))
                for directory in ("", "in", "out"):
                    self.assertEqual(self.s.temp_files(self.s.full(directory)), [], f"at {moment:.3f} s")
                saved.restore()
        self.assertIn(9, outcomes, "no run was interrupted")


class SplitRunsOnAFullDisk(SplitCase):
    def test_leave_the_old_set_and_nothing_of_their_own(self):
        if small_disk(self, self.s.full("disk"), 900 * 1024) is not None:
            self.skipTest("needs a file system of its own (mount): a file size limit fills no disk")
        self.old_split_set("disk/old.zip", 50)
        self.input_archive("in/in.zip", {"first.bin": noise(100_000, 2)})
        self.s.file("big.bin", noise(1_200_000, 3))
        before = tree(self.s.path)
        for where, words in (("splits beside the input, copied to the disk at the end", []),
                             ("splits written on the disk", ["-b", "disk"])):
            with self.subTest(where=where):
                returncode, runs = self.driver("-0", "-s", "64k", *words, "--out", "disk/old.zip",
                                               "in/in.zip", "big.bin")
                self.assertEqual(returncode, 0)
                code, text = runs[0]
                self.assertEqual(code, 14, text)
                self.assertIn("zip I/O error: No space left on device", text)
                self.assertEqual(tree(self.s.path), before)


NOBODY = 65534


class ASplitThatCannotTakeItsName(SplitCase):
    def test_a_directory_at_a_split_name_fails_before_any_split_is_replaced(self):
        self.input_archive("in/in.zip", {f"in{n}.bin": noise(90_000, 60 + n) for n in range(4)})
        self.s.file("one.bin", noise(100_000, 75))
        for case, old_set, directory in (
                ("beyond a whole old set of two splits", ["one.bin"], "beyond/old.z03"),
                ("in place of a split of the old set", ["in/in.zip"], "within/old.z02")):
            with self.subTest(case=case):
                archive = os.path.dirname(directory) + "/old.zip"
                os.makedirs(self.s.full(os.path.dirname(directory)))
                self.zip_ok("-0", "-s", "64k", archive, *old_set)
                if os.path.exists(self.s.full(directory)):
                    os.remove(self.s.full(directory))
                os.makedirs(self.s.full(directory))
                before = tree(self.s.path)
                returncode, runs = self.driver("-s", "64k", "in/in.zip", "--out", archive)
                self.assertEqual(returncode, 0)
                code, text = runs[0]
                self.assertEqual(code, 15, text)
                self.assertIn(f"zip I/O error: Is a directory\nzip error: Could not create output file ({directory})",
                              text)
                self.assertEqual(tree(self.s.path), before)
                if directory.startswith("beyond"):
                    check_split(self.s.full(archive))

    def test_says_where_every_split_is(self):
        # A name the check cannot foresee: in a sticky directory, the second
        # split belongs to another user than the one who runs.
        self.input_archive("in/in.zip", {f"in{n}.bin": noise(90_000, 60 + n) for n in range(3)})
        self.old_split_set("out/old.zip", 70)
        for directory in ("", "in"):
            os.chown(self.s.full(directory), NOBODY, NOBODY)
        os.chmod(self.s.full("out"), 0o1777)
        for name in ("old.z01", "old.z03", "old.zip", "../in/in.zip"):
            os.chown(self.s.full("out/" + name), NOBODY, NOBODY)
        old_first = self.s.read("out/old.z01")
        returncode, runs = self.driver("-s", "64k", "in/in.zip", "--out", "out/old.zip",
                                       preexec=lambda: (os.setgroups([]), os.setgid(NOBODY), os.setuid(NOBODY)))
        self.assertEqual(returncode, 0)
        code, text = runs[0]
        self.assertEqual(code, 15, text)
        self.assertIn("zip error: Could not create output file (was replacing split file)", text)
        self.assertIn("zip warning: new splits already in place: out/old.z01\n", text)
        self.assertNotEqual(self.s.read("out/old.z01"), old_first)
        left = {}
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("zip warning: new zip file left as: "):
                left["out/old.zip"] = line.split(": ", 2)[2]
            elif line.startswith("zip warning: new split "):
                name, _, path = line[len("zip warning: new split "):].partition(" left as: ")
                left[name] = path
        self.assertEqual(sorted(left)[:2], ["out/old.z02", "out/old.z03"])
        self.assertIn("out/old.zip", left)
        # Put by hand where the warnings say, the new set is whole.
        for name, path in left.items():
            os.replace(self.s.full(path), self.s.full(name))
        check_split(self.s.full("out/old.zip"))
        self.assertEqual(self.s.temp_files(self.s.full("in")), [])


class ManySmallFilesOnAFullDisk(SplitCase):
    def test_a_full_disk_is_a_write_failure_with_its_reason(self):
        preexec = small_disk(self, self.s.full("disk"), 256 * 1024)
        with zipfile.ZipFile(self.s.full("disk/a.zip"), "w") as archive:
            archive.writestr("old.txt", b"old entry\n" * 100)
        before = self.s.read("disk/a.zip")
        # Small files that do not shrink: each is stored after a deflate.
        for n in range(400):
            self.s.file(f"small/f{n:03}.bin", noise(1000, n))
        # With descriptors no header is rewritten, so the failed flush is met
        # by a write that stdio counts as whole.
        for words in ([], ["-0"], ["-fd"], ["-0", "-fd"]):
            with self.subTest(words=words):
                returncode, runs = self.driver(*words, "-r", "disk/a.zip", "small", preexec=preexec)
                self.assertEqual(returncode, 0)
                code, text = runs[0]
                self.assertEqual(code, 14, text)
                reason = "File too large" if preexec else "No space left on device"
                self.assertIn(f"zip I/O error: {reason}\nzip error: Output file write failure", text)
                self.assertEqual(self.s.read("disk/a.zip"), before)
                self.assertEqual(self.s.temp_files(self.s.full("disk")), [])
                check(self.s.full("disk/a.zip"))


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
