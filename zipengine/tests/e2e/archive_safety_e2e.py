"""Runs that must destroy neither an archive nor the user's files: entries
named like the archive, the splits of a set read and of an old set at the
--out name, entry paths through a directory link under -m, an
archive that exists but cannot be read, --out through a link to the input,
an end record signature in the archive comment, -g on a full disk, an
interrupt just before the replace, the file size limit, and symbolic links
into an archive on standard output. Each case checks that the archive and
every file outside the named ones survive, and that the outcome the run
reports is the one on disk.

Usage: archive_safety_e2e.py PATH-TO-ENGINE-DRIVER
"""
import os
import random
import resource
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, check_split, small_disk  # noqa: E402

DRIVER = None
OLD = (1990, 1, 1, 0, 0, 0)  # older than every file the cases write
NOBODY = 65534


def old_archive(path, entries, comment=b""):
    """An archive of Python's zipfile whose entries are older than any file."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.comment = comment
        for name, data in entries.items():
            archive.writestr(zipfile.ZipInfo(name, OLD), data)


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def file_size_limit(limit):
    """A preexec step: writes past `limit` bytes fail, or raise SIGXFSZ."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class SafetyCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def run_zip(self, *words, code, within="", **options):
        run = self.s.zip(*words, within=within, **options)
        self.assertEqual(run.code, code, run.text + run.stderr.decode(errors="replace"))
        self.assertEqual(self.s.temp_files(self.s.full(within)), [], "a temporary file was left")
        return run

    def engine_archive(self, archive, files, within=""):
        """An archive the engine writes of the files (name: bytes)."""
        for name, data in files.items():
            self.s.file(os.path.join(within, name), data)
        self.run_zip(archive, *files, code=0, within=within)
        for name in files:
            os.remove(self.s.full(os.path.join(within, name)))
        return self.s.read(os.path.join(within, archive))


class TheRunsOwnFiles(SafetyCase):
    """No file the run writes is read into an entry, or deleted by -m."""

    def test_move_keeps_the_entries_named_as_the_archive_and_the_archive(self):
        for words in (("-m", "-u", "a.zip"), ("-m", "a.zip", "a.zip", "./a.zip", "f.txt")):
            with self.subTest(words=words):
                old_archive(self.s.full("a.zip"), {"a.zip": b"old a", "./a.zip": b"old ./a", "f.txt": b"old f"})
                self.s.file("f.txt", b"new f")
                self.run_zip(*words, code=0)
                check(self.s.full("a.zip"), expect={"a.zip": b"old a", "./a.zip": b"old ./a", "f.txt": b"new f"})
                self.assertFalse(os.path.exists(self.s.full("f.txt")), "the moved file stayed")

    def test_move_neither_archives_nor_deletes_the_log(self):
        self.s.file("f.txt", b"file")
        self.run_zip("-m", "-lf", "run.log", "a.zip", "run.log", "f.txt", code=0)
        check(self.s.full("a.zip"), expect={"f.txt": b"file"})
        self.assertIn(b"Total 1 entries", self.s.read("run.log"))

    def test_a_log_that_is_the_archive_is_refused_before_the_archive_is_touched(self):
        old_archive(self.s.full("a.zip"), {"old.txt": b"old"})
        os.symlink("a.zip", self.s.full("link.zip"))
        before = self.s.read("a.zip")
        self.s.file("f.txt", b"file")
        for log in (("-lf", "a.zip"), ("-la", "-lf", "a.zip"), ("-lf", "link.zip")):
            with self.subTest(log=log):
                run = self.run_zip(*log, "a.zip", "f.txt", code=16)
                self.assertIn("log file must be different than the zip file: " + log[-1], run.text)
                self.assertEqual(self.s.read("a.zip"), before)

    def test_a_file_named_as_a_split_is_read_as_it_was_before_the_run(self):
        files = {f"f{n}.bin": noise(50_000, n) for n in range(3)}
        for name, data in files.items():
            self.s.file(name, data)
        self.s.file("s.z01", b"an old split")
        # The first split is finished while f1.bin is written, but takes the
        # name s.z01 only once the run is complete: the file of that name
        # goes into the archive as it was.
        self.run_zip("-s", "64k", "-0", "s.zip", *files, "s.z01", code=0)
        self.assertNotEqual(self.s.read("s.z01"), b"an old split")
        self.run_zip("-s", "0", "s.zip", "--out", "joined.zip", code=0)
        check(self.s.full("joined.zip"), expect=dict(files, **{"s.z01": b"an old split"}))

    def split_set(self, name, files, within):
        """A set of 64 KB splits of the files under the name, made by the engine."""
        self.engine_archive("whole.zip", files, within=within)
        self.run_zip("-s", "64k", "whole.zip", "--out", name, code=0, within=within)
        os.remove(self.s.full(os.path.join(within, "whole.zip")))

    def test_the_splits_of_the_input_set_and_of_the_out_name_are_neither_read_nor_deleted(self):
        # set.zip is the last of three splits, old.zip the last of two; the
        # one-file lone.zip counts no split, so lone.z01 is a file like any.
        big = noise(150_000, 7)
        for out in ("new.zip", "old.zip"):
            for move in ((), ("-m",)):
                with self.subTest(out=out, move=move):
                    case = f"{out[:3]}{len(move)}"
                    self.split_set("set.zip", {"big.bin": big}, case)
                    self.split_set("old.zip", {"o.bin": noise(100_000, 8)}, case)
                    lone = self.engine_archive("lone.zip", {"l.txt": b"lone"}, within=case)
                    self.s.file(f"{case}/lone.z01", b"a file named like a split")
                    self.s.file(f"{case}/f.txt", b"file")
                    splits = {name: self.s.read(f"{case}/{name}") for name in ("set.z01", "set.z02", "set.zip")}
                    expect = {"big.bin": big, "f.txt": b"file", "lone.zip": lone,
                              "lone.z01": b"a file named like a split"}
                    if out == "new.zip":
                        # Another set is files like any.
                        expect.update({name: self.s.read(f"{case}/{name}") for name in ("old.z01", "old.zip")})
                    # The new archive is split as the input set is.
                    self.run_zip(*move, "-r", "set.zip", ".", "--out", out, code=0, within=case)
                    check_split(self.s.full(f"{case}/{out}"))
                    self.run_zip("-s", "0", out, "--out", "joined.zip", code=0, within=case)
                    check(self.s.full(f"{case}/joined.zip"), expect=expect)
                    for name, data in splits.items():
                        self.assertEqual(self.s.read(f"{case}/{name}"), data, name)
                    self.assertEqual(os.path.exists(self.s.full(f"{case}/f.txt")), not move)

    def test_a_hard_link_of_the_archive_is_neither_read_nor_deleted(self):
        old_archive(self.s.full("a.zip"), {"b.zip": b"old b"})
        os.link(self.s.full("a.zip"), self.s.full("b.zip"))
        self.run_zip("-m", "-u", "a.zip", "b.zip", code=12)
        # File sync keeps the entry it must not read.
        self.s.file("c.txt", b"c")
        self.run_zip("-m", "-FS", "-r", "a.zip", ".", code=0)
        check(self.s.full("a.zip"), expect={"b.zip": b"old b", "c.txt": b"c"})
        self.assertEqual(self.s.names(), ["a.zip", "b.zip"])


class MovedFilesStayInTheTree(SafetyCase):
    def test_an_entry_path_through_a_directory_link_keeps_its_entry_and_its_target(self):
        for number, options in enumerate((("-m", "-f"), ("-m", "-u"), ("-m", "-u", "-D"))):
            with self.subTest(options=options):
                case = f"case{number}"
                self.s.file(f"{case}/out/victim.txt", b"not in the tree")
                self.s.file(f"{case}/out/sub/inside.txt", b"not in the tree either")
                os.makedirs(self.s.full(f"{case}/w"))
                os.symlink("../out", self.s.full(f"{case}/w/lnk"))
                old_archive(self.s.full(f"{case}/w/a.zip"),
                            {"lnk/victim.txt": b"old victim", "lnk/sub/": b"", "keep.txt": b"old keep"})
                self.s.file(f"{case}/w/keep.txt", b"new keep")
                run = self.run_zip(*options, "a.zip", code=0, within=f"{case}/w")
                self.assertIn("zip warning: not moving a file outside the current directory, entry kept: "
                              "lnk/victim.txt", run.text)
                self.assertEqual(self.s.read(f"{case}/out/victim.txt"), b"not in the tree")
                self.assertEqual(self.s.read(f"{case}/out/sub/inside.txt"), b"not in the tree either")
                self.assertTrue(os.path.islink(self.s.full(f"{case}/w/lnk")))
                self.assertFalse(os.path.exists(self.s.full(f"{case}/w/keep.txt")), "the moved file stayed")
                check(self.s.full(f"{case}/w/a.zip"),
                      expect={"lnk/victim.txt": b"old victim", "lnk/sub/": b"", "keep.txt": b"new keep"})


class AnArchiveThatCannotBeRead(SafetyCase):
    def test_is_an_error_and_stays_as_it_was(self):
        old_archive(self.s.full("a.zip"), {"keep.txt": b"kept"})
        self.s.file("n.txt", b"new")
        before = self.s.read("a.zip")
        os.chmod(self.s.full("a.zip"), 0o200)
        # Root reads every file: the owner without read permission is played
        # by an unprivileged user.
        for path in (self.s.path, self.s.full("a.zip"), self.s.full("n.txt")):
            os.chown(path, NOBODY, NOBODY)
        for words in (("a.zip", "n.txt"), ("-u", "a.zip", "n.txt"), ("-g", "a.zip", "n.txt")):
            with self.subTest(words=words):
                run = self.run_zip(*words, code=18, user=NOBODY)
                self.assertIn("zip I/O error: Permission denied", run.text)
                self.assertIn("zip error: File not found or no read permission (a.zip)", run.text)
                self.assertEqual(self.s.read("a.zip"), before)
        os.chmod(self.s.full("a.zip"), 0o600)
        check(self.s.full("a.zip"), expect={"keep.txt": b"kept"})


class OutputThroughALinkToTheInput(SafetyCase):
    def test_is_refused_before_anything_is_written(self):
        self.s.file("damaged.zip", noise(5000, 1))
        old_archive(self.s.full("a.zip"), {"keep.txt": b"kept"})
        self.s.file("f.txt", b"file")
        runs = (("damaged.zip", ("-FF", "damaged.zip")), ("damaged.zip", ("-F", "damaged.zip")),
                ("a.zip", ("a.zip",)), ("a.zip", ("-U", "a.zip", "keep.txt")), ("a.zip", ("a.zip", "f.txt")))
        for link in ("symbolic", "hard"):
            for source, words in runs:
                with self.subTest(link=link, words=words):
                    if os.path.lexists(self.s.full("out.zip")):
                        os.remove(self.s.full("out.zip"))
                    before = self.s.read(source)
                    if link == "symbolic":
                        os.symlink(source, self.s.full("out.zip"))
                    else:
                        os.link(self.s.full(source), self.s.full("out.zip"))
                    run = self.run_zip(*words, "--out", "out.zip", code=16)
                    self.assertIn("--out path must be different than in path: out.zip", run.text)
                    self.assertEqual(self.s.read(source), before)


class EndRecordSignatureInTheComment(SafetyCase):
    def test_an_update_keeps_every_old_entry(self):
        comment = b"see PK\x05\x06" + bytes(18) + b" and more words"
        old_archive(self.s.full("arc.zip"), {"one.txt": b"1" * 100, "two.txt": b"2" * 100}, comment)
        self.s.file("new.txt", b"new")
        self.run_zip("arc.zip", "new.txt", code=0)
        data = self.s.read("arc.zip")
        self.assertTrue(data.endswith(comment))
        # The independent readers take the last signature for the end record
        # too: they check the archive without its comment.
        self.s.file("plain.zip", data[:-len(comment) - 2] + b"\0\0")
        check(self.s.full("plain.zip"), expect={"one.txt": b"1" * 100, "two.txt": b"2" * 100, "new.txt": b"new"})


class GrowOnAFullDisk(SafetyCase):
    def test_the_old_directory_goes_back_where_it_was(self):
        preexec = small_disk(self, self.s.full("disk"), 320 * 1024)
        before = self.engine_archive("a.zip", {f"f{n}.bin": noise(20000, n) for n in range(5)}, within="disk")
        self.s.file("big.bin", noise(1_000_000, 9))
        run = self.run_zip("-g", "-j", "a.zip", "../big.bin", code=14, within="disk", preexec=preexec)
        self.assertIn("attempting to restore a.zip to its previous state", run.text)
        self.assertNotIn("(a.zip)", run.text, "the restore failed")
        self.assertEqual(self.s.read("disk/a.zip"), before)
        check(self.s.full("disk/a.zip"))


class InterruptBeforeTheReplace(SafetyCase):
    def test_leaves_the_old_archive(self):
        # The archive test runs just before the replace: its command
        # interrupts the run there.
        for grow in ((), ("-g",)):
            with self.subTest(grow=grow):
                before = self.engine_archive("a.zip", {"old.txt": b"old"})
                self.s.file("new.txt", b"new")
                run = self.run_zip(*grow, "-T", "-TT", "kill -TERM $PPID; true", "a.zip", "new.txt", code=9)
                self.assertIn("zip error: Interrupted (aborting)", run.text)
                self.assertEqual(self.s.read("a.zip"), before)
                check(self.s.full("a.zip"), expect={"old.txt": b"old"})


class FileSizeLimit(SafetyCase):
    def test_a_write_past_the_limit_ends_the_run_and_the_host_lives_on(self):
        old_archive(self.s.full("big.zip"), {f"part{n}.bin": noise(100_000, n) for n in range(5)})
        self.s.file("added.bin", noise(1_000_000, 7))
        before = self.s.read("big.zip")
        # The driver (the host) ends normally and reports the run's code.
        run = self.run_zip("big.zip", "added.bin", code=14, preexec=file_size_limit(800_000))
        self.assertIn("zip I/O error: File too large", run.text)
        self.assertEqual(self.s.read("big.zip"), before)


class LinksIntoAnArchiveOnStandardOutput(SafetyCase):
    def test_are_stored_with_their_target_text(self):
        self.s.file("tree/a.txt", b"a file\n")
        self.s.file("tree/sub/b.txt", b"b file\n")
        links = {"tree/l1": "a.txt", "tree/sub/dangling": "../nowhere", "tree/dirlink": "sub"}
        for name, target in links.items():
            os.symlink(target, self.s.full(name))
        run = self.run_zip("-r", "-y", "-", "tree", code=0)
        self.s.file("piped.zip", run.stdout)
        contents = check(self.s.full("piped.zip"))
        for name, target in links.items():
            self.assertEqual(contents[name], target.encode())
        self.assertEqual(contents["tree/a.txt"], b"a file\n")
        with zipfile.ZipFile(self.s.full("piped.zip")) as archive:
            for name in links:
                self.assertEqual(archive.getinfo(name).external_attr >> 28, 0o12, name)


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
