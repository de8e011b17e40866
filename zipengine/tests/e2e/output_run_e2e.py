"""End-to-end tests of whole archive runs: create, add, update, freshen,
delete, copy, move, grow, comments, pipes, splits, encryption, -o, -T and
-TT, and failures that must leave the old archive as it was.

Usage: output_run_e2e.py PATH-TO-ENGINE-DRIVER [ARCHIVE-PASSWORD-FILE]
"""
import os
import random
import shutil
import stat
import struct
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, check_split, comment_of, raw_entries  # noqa: E402

DRIVER = None
PASSWORD_FILE = None
T0 = 1_600_000_000  # an even second: DOS times keep it exactly
NOBODY = 65534


def noise(size, seed):
    return random.Random(seed).randbytes(size)


class ArchiveRunCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def tree(self):
        """A small tree of text, binary and empty files and directories."""
        files = {
            "d/a.txt": b"alpha line\n" * 400,
            "d/sub/b.bin": noise(70000, 1),
            "d/sub/deeper/c.txt": b"c" * 10,
            "d/empty.txt": b"",
            "top.txt": b"top level\n",
        }
        for name, data in files.items():
            self.s.file(name, data, mtime=T0)
        return files

    def zip_ok(self, *words, stdin=b"", code=0):
        run = self.s.zip(*words, stdin=stdin)
        self.assertEqual(run.code, code, run.text + run.stderr.decode(errors="replace"))
        return run

    def assert_fails_unchanged(self, archive, run, code):
        self.assertEqual(run.code, code, run.text)
        self.assertEqual(self.s.read(archive), self.before, "the old archive changed")
        self.assertEqual(self.s.temp_files(), [], "a temporary file was left")

    def make(self, archive="a.zip", names=("d", "top.txt")):
        files = self.tree()
        self.zip_ok("-r", archive, *names)
        self.before = self.s.read(archive)
        return files


class Create(ArchiveRunCase):
    def test_create_recursively_holds_every_file_and_directory(self):
        files = self.tree()
        run = self.zip_ok("-r", "a.zip", "d", "top.txt")
        self.assertIn("  adding: d/a.txt", run.text)
        contents = check(self.s.full("a.zip"))
        expect = dict(files, **{"d/": b"", "d/sub/": b"", "d/sub/deeper/": b""})
        self.assertEqual(contents, expect)
        self.assertEqual(self.s.temp_files(), [])

    def test_totals_line_with_verbose(self):
        self.s.file("s.bin", noise(1000, 2))
        run = self.zip_ok("-v", "-0", "a.zip", "s.bin")
        self.assertIn("total bytes=1000, compressed=1000 -> 0% savings", run.text)

    def test_new_archive_gets_the_mode_a_new_file_would_get(self):
        # With or without -b, and whether the -b directory lies on the
        # archive's file system or not; a new split set in each of its files.
        self.s.file("x.bin", noise(150_000, 3))
        os.mkdir(self.s.full("tmp"))
        places = [("no -b", []), ("-b beside", ["-b", self.s.full("tmp")])]
        if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(self.s.path).st_dev:
            elsewhere = tempfile.mkdtemp(prefix="zipengine-e2e-", dir="/dev/shm")
            self.addCleanup(shutil.rmtree, elsewhere, True)
            places.append(("-b on another file system", ["-b", elsewhere]))
        old_umask = os.umask(0o027)
        self.addCleanup(os.umask, old_umask)
        for place, words in places:
            for kind, split in (("an archive", []), ("a split set", ["-s", "64k"])):
                with self.subTest(place=place, kind=kind):
                    self.zip_ok(*words, *split, "-0", "new.zip", "x.bin")
                    files = [n for n in self.s.names() if n.startswith("new.z")]
                    self.assertEqual(len(files), 3 if split else 1, files)
                    for name in files:
                        self.assertEqual(stat.S_IMODE(os.stat(self.s.full(name)).st_mode), 0o640, name)
                        os.remove(self.s.full(name))


    def test_existing_archive_keeps_its_mode(self):
        # Whether it holds entries or was emptied by -d (the 22-byte
        # archive), with -b or without: a private archive stays private.
        self.s.file("old.txt", b"old\n")
        self.s.file("new.txt", b"new\n")
        os.mkdir(self.s.full("tmp"))
        old_umask = os.umask(0o022)
        self.addCleanup(os.umask, old_umask)
        for kind in ("with entries", "emptied"):
            for place, words in (("no -b", []), ("-b", ["-b", self.s.full("tmp")])):
                with self.subTest(kind=kind, place=place):
                    self.zip_ok("a.zip", "old.txt")
                    os.chmod(self.s.full("a.zip"), 0o600)
                    expect = {"old.txt": b"old\n", "new.txt": b"new\n"}
                    if kind == "emptied":
                        self.zip_ok("-d", "a.zip", "old.txt")
                        self.assertEqual(os.path.getsize(self.s.full("a.zip")), 22)
                        del expect["old.txt"]
                    self.zip_ok(*words, "a.zip", "new.txt")
                    self.assertEqual(stat.S_IMODE(os.stat(self.s.full("a.zip")).st_mode), 0o600)
                    check(self.s.full("a.zip"), expect=expect)
                    self.assertEqual(self.s.temp_files(self.s.full("tmp")), [])
                    os.remove(self.s.full("a.zip"))

    def test_write_only_archive_is_replaced_from_another_file_system_by_its_owner(self):
        # The new archive has the old one's mode (0200) before it is copied
        # from the -b directory to the archive's file system: the copy must
        # still read it, run by the owner, whom the mode does not let read.
        if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(self.s.path).st_dev:
            self.skipTest("/dev/shm is not another file system here")
        elsewhere = tempfile.mkdtemp(prefix="zipengine-e2e-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        files = {"f1.txt": b"one\n" * 50, "f2.txt": noise(3000, 4), "f3.txt": b"three\n"}
        for name, data in files.items():
            self.s.file(name, data)
        old = {"f1.txt": files["f1.txt"], "f2.txt": files["f2.txt"]}
        # (case, words, what out.zip then holds)
        cases = [
            ("a new entry", ["in.zip", "--out", "out.zip", "f3.txt"], files),
            ("-FF", ["-FF", "in.zip", "--out", "out.zip"], old),
        ]
        for case, words, expect in cases:
            with self.subTest(case=case):
                self.zip_ok("in.zip", "f1.txt", "f2.txt")
                self.zip_ok("out.zip", "f3.txt")
                os.chmod(self.s.full("out.zip"), 0o200)
                for path in [self.s.path, elsewhere] + [self.s.full(name) for name in self.s.names()]:
                    os.chown(path, NOBODY, NOBODY)
                run = self.s.zip("-b", elsewhere, *words, user=NOBODY)
                self.assertEqual(run.code, 0, run.text)
                self.assertEqual(stat.S_IMODE(os.stat(self.s.full("out.zip")).st_mode), 0o200)
                self.assertEqual(self.s.temp_files(), [])
                self.assertEqual(self.s.temp_files(elsewhere), [])
                check(self.s.full("out.zip"), expect=expect)
                for name in ("in.zip", "out.zip"):
                    os.remove(self.s.full(name))


class Update(ArchiveRunCase):
    def test_add_leaves_old_entries_byte_identical(self):
        self.make()
        old = raw_entries(self.s.full("a.zip"))
        self.s.file("new.txt", "new file\n")
        self.zip_ok("a.zip", "new.txt")
        new = raw_entries(self.s.full("a.zip"))
        check(self.s.full("a.zip"))
        for name, raw in old.items():
            self.assertEqual(new[name], raw, name)
        self.assertIn("new.txt", new)

    def test_update_rewrites_only_newer_files(self):
        files = self.make()
        old = raw_entries(self.s.full("a.zip"))
        self.s.file("d/a.txt", b"changed\n", mtime=T0 + 100)
        self.s.file("fresh.txt", b"not yet in the archive", mtime=T0)
        run = self.zip_ok("-u", "a.zip", "d/a.txt", "d/sub/b.bin", "fresh.txt")
        self.assertIn("updating: d/a.txt", run.text)
        contents = check(self.s.full("a.zip"))
        self.assertEqual(contents["d/a.txt"], b"changed\n")
        self.assertEqual(contents["fresh.txt"], b"not yet in the archive")
        new = raw_entries(self.s.full("a.zip"))
        for name in old:
            if name != "d/a.txt":
                self.assertEqual(new[name], old[name], name)
        self.assertEqual(contents["d/sub/b.bin"], files["d/sub/b.bin"])

    def test_update_with_nothing_newer_has_nothing_to_do(self):
        self.make()
        run = self.s.zip("-u", "a.zip", "d/a.txt")
        self.assertEqual(run.code, 12, run.text)
        self.assertEqual(self.s.read("a.zip"), self.before)

    def test_freshen_adds_no_new_file(self):
        self.make()
        self.s.file("top.txt", b"newer top\n", mtime=T0 + 50)
        self.s.file("other.txt", b"other", mtime=T0 + 50)
        run = self.zip_ok("-f", "a.zip", "top.txt", "other.txt")
        self.assertIn("freshening: top.txt", run.text)
        contents = check(self.s.full("a.zip"))
        self.assertEqual(contents["top.txt"], b"newer top\n")
        self.assertNotIn("other.txt", contents)

    def test_update_keeps_the_archive_mode(self):
        self.make()
        os.chmod(self.s.full("a.zip"), 0o604)
        self.s.file("top.txt", b"v2", mtime=T0 + 10)
        self.zip_ok("-u", "a.zip", "top.txt")
        self.assertEqual(stat.S_IMODE(os.stat(self.s.full("a.zip")).st_mode), 0o604)
        check(self.s.full("a.zip"))

    def test_update_through_a_symbolic_link_keeps_the_link(self):
        self.make(archive="real.zip")
        os.symlink("real.zip", self.s.full("link.zip"))
        self.s.file("more.txt", "more")
        self.zip_ok("link.zip", "more.txt")
        self.assertTrue(os.path.islink(self.s.full("link.zip")))
        self.assertIn("more.txt", check(self.s.full("real.zip")))

    def test_vanished_file_keeps_its_old_entry(self):
        self.make()
        old = raw_entries(self.s.full("a.zip"))
        self.s.file("top.txt", b"newer", mtime=T0 + 10)
        os.chmod(self.s.full("top.txt"), 0)
        # Root reads every file: the vanishing is played by an unprivileged user.
        os.chown(self.s.path, 65534, 65534)
        for name in self.s.names():
            os.chown(self.s.full(name), 65534, 65534)
        run = self.s.zip("-u", "a.zip", "top.txt", user=65534)
        self.assertEqual(run.code, 18, run.text)
        self.assertIn("could not open for reading: top.txt", run.text)
        self.assertIn("will just copy entry over: top.txt", run.text)
        self.assertEqual(raw_entries(self.s.full("a.zip"))["top.txt"], old["top.txt"])
        check(self.s.full("a.zip"))


class Delete(ArchiveRunCase):
    def test_delete_leaves_the_neighbours_byte_identical(self):
        self.make()
        old = raw_entries(self.s.full("a.zip"))
        run = self.zip_ok("-d", "a.zip", "d/sub/b.bin")
        self.assertIn("deleting: d/sub/b.bin", run.text)
        new = raw_entries(self.s.full("a.zip"))
        self.assertNotIn("d/sub/b.bin", new)
        self.assertEqual(new, {n: r for n, r in old.items() if n != "d/sub/b.bin"})
        check(self.s.full("a.zip"))

    def test_deleting_every_entry_leaves_an_empty_archive(self):
        self.s.file("one.txt", "1")
        self.zip_ok("a.zip", "one.txt")
        run = self.zip_ok("-d", "a.zip", "one.txt")
        self.assertIn("zip warning: zip file empty", run.text)
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            self.assertEqual(archive.namelist(), [])
        self.assertEqual(self.s.read("a.zip"), b"PK\x05\x06" + bytes(18))


class Copy(ArchiveRunCase):
    def test_copy_selected_entries_to_a_new_archive(self):
        files = self.make()
        old = raw_entries(self.s.full("a.zip"))
        run = self.zip_ok("-U", "a.zip", "d/sub/*", "--out", "b.zip")
        self.assertIn(" copying: d/sub/b.bin", run.text)
        self.assertEqual(self.s.read("a.zip"), self.before)
        contents = check(self.s.full("b.zip"))
        self.assertEqual(sorted(contents), ["d/sub/", "d/sub/b.bin", "d/sub/deeper/", "d/sub/deeper/c.txt"])
        self.assertEqual(contents["d/sub/b.bin"], files["d/sub/b.bin"])
        self.assertEqual(raw_entries(self.s.full("b.zip"))["d/sub/b.bin"], old["d/sub/b.bin"])

    def test_out_without_names_copies_the_whole_archive(self):
        self.make()
        self.zip_ok("a.zip", "--out", "b.zip")
        self.assertEqual(raw_entries(self.s.full("b.zip")), raw_entries(self.s.full("a.zip")))
        check(self.s.full("b.zip"))


class Move(ArchiveRunCase):
    def test_move_without_directory_entries_removes_emptied_directories_deepest_first(self):
        files = self.tree()
        self.s.file("keep/stay.txt", "stays")
        self.zip_ok("-m", "-D", "-r", "a.zip", "d", "top.txt")
        self.assertEqual(check(self.s.full("a.zip")), files)
        self.assertFalse(os.path.exists(self.s.full("d")))
        self.assertFalse(os.path.exists(self.s.full("top.txt")))
        self.assertTrue(os.path.exists(self.s.full("keep/stay.txt")))

    def test_move_leaves_a_directory_that_still_holds_files(self):
        self.s.file("a/b/c.txt", "c")
        self.s.file("a/d.txt", "d")
        self.s.file("a/other.txt", "other")
        self.zip_ok("-m", "-D", "a.zip", "a/b/c.txt", "a/d.txt")
        self.assertFalse(os.path.exists(self.s.full("a/b")))
        self.assertEqual(sorted(os.listdir(self.s.full("a"))), ["other.txt"])

    def test_move_of_standard_input_deletes_nothing(self):
        self.s.file("-", "a file named like standard input")
        run = self.zip_ok("-m", "a.zip", "-", stdin=b"data from standard input")
        self.assertTrue(os.path.exists(self.s.full("-")), run.text)
        self.assertEqual(check(self.s.full("a.zip")), {"-": b"data from standard input"})

    def test_update_with_move_deletes_up_to_date_files_too(self):
        self.make(names=("top.txt", "d/a.txt"))
        self.s.file("d/a.txt", b"newer", mtime=T0 + 10)
        self.zip_ok("-m", "-u", "a.zip", "top.txt", "d/a.txt")
        self.assertFalse(os.path.exists(self.s.full("top.txt")))
        self.assertFalse(os.path.exists(self.s.full("d/a.txt")))
        self.assertEqual(check(self.s.full("a.zip"))["d/a.txt"], b"newer")


    def test_listing_with_move_deletes_nothing(self):
        self.make(names=("top.txt",))
        self.s.file("top.txt", b"newer", mtime=T0 + 10)
        self.s.file("new.txt", b"new")
        run = self.zip_ok("-m", "-sf", "a.zip", "top.txt", "new.txt")
        self.assertIn("Would Add/Update:", run.text)
        self.assertEqual(self.s.read("top.txt"), b"newer")
        self.assertTrue(os.path.exists(self.s.full("new.txt")))
        self.assertEqual(self.s.read("a.zip"), self.before)


class Grow(ArchiveRunCase):
    def test_grow_appends_in_place_and_the_file_ends_at_its_end_record(self):
        self.make()
        old_directory = struct.unpack("<I", self.before[-6:-2])[0]
        self.s.file("g.txt", "grown\n")
        self.zip_ok("-g", "a.zip", "g.txt")
        after = self.s.read("a.zip")
        self.assertEqual(after[:old_directory], self.before[:old_directory])
        self.assertEqual(check(self.s.full("a.zip"))["g.txt"], b"grown\n")
        self.assertEqual(after[-22:-18], b"PK\x05\x06")

    def test_grow_with_a_shorter_comment_cuts_the_stale_bytes(self):
        self.make()
        self.zip_ok("-z", "a.zip", stdin=b"a long comment of the old archive\n.\n")
        self.s.file("g.txt", "g")
        self.zip_ok("-g", "-z", "a.zip", "g.txt", stdin=b"short\n.\n")
        self.assertEqual(comment_of(self.s.full("a.zip")), b"short")
        self.assertTrue(self.s.read("a.zip").endswith(b"short"))
        check(self.s.full("a.zip"))

    def test_grow_failing_on_its_third_file_restores_the_old_directory(self):
        self.make()
        for i in range(1, 5):
            self.s.file(f"g{i}.txt", f"file {i}\n" * 100)
        os.chmod(self.s.full("g3.txt"), 0)
        os.chown(self.s.path, 65534, 65534)
        for root, dirs, names in os.walk(self.s.path):
            for name in dirs + names:
                os.chown(os.path.join(root, name), 65534, 65534)
        run = self.s.zip("-g", "-MM", "a.zip", "g1.txt", "g2.txt", "g3.txt", "g4.txt", user=65534)
        self.assertEqual(run.code, 18, run.text)
        self.assertIn("attempting to restore a.zip to its previous state", run.text)
        with zipfile.ZipFile(self.s.full("a.zip")) as new, zipfile.ZipFile(self._old_copy()) as old:
            self.assertEqual(new.namelist(), old.namelist())
        check(self.s.full("a.zip"))
        self.assertTrue(self.s.read("a.zip").endswith(self.before[-22:]))

    def test_grow_with_a_failing_test_gives_back_the_old_archive_byte_for_byte(self):
        self.make()
        self.s.file("g.txt", "grown\n" * 1000)
        run = self.s.zip("-g", "-T", "-TT", "false", "a.zip", "g.txt")
        self.assertEqual(run.code, 8, run.text)
        self.assertEqual(self.s.read("a.zip"), self.before)

    def _old_copy(self):
        path = self.s.full("old-copy.zip")
        with open(path, "wb") as f:
            f.write(self.before)
        return path


class Fix(ArchiveRunCase):
    def test_fix_drops_a_bad_entry_and_keeps_its_neighbours_whole(self):
        with zipfile.ZipFile(self.s.full("bad.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            for i in range(3):
                archive.writestr(f"e{i}.txt", f"entry {i}\n" * 300)
        data = bytearray(self.s.read("bad.zip"))
        with zipfile.ZipFile(self.s.full("bad.zip")) as archive:
            second = archive.getinfo("e1.txt").header_offset
        good = raw_entries(self.s.full("bad.zip"))
        data[second:second + 4] = b"XXXX"  # its local header is gone
        self.s.file("bad.zip", bytes(data))
        run = self.zip_ok("-F", "bad.zip", "--out", "fixed.zip")
        self.assertIn("bad - skipping: e1.txt", run.text)
        self.assertEqual(check(self.s.full("fixed.zip")), {"e0.txt": b"entry 0\n" * 300, "e2.txt": b"entry 2\n" * 300})
        fixed = raw_entries(self.s.full("fixed.zip"))
        self.assertEqual(fixed, {"e0.txt": good["e0.txt"], "e2.txt": good["e2.txt"]})


class Comments(ArchiveRunCase):
    ARCHIVE_COMMENTS = [
        (b"", b""),
        (b"one line\n", b"one line"),
        (b"a\n\nb\n.\n", b"a\r\n\r\nb"),
        (b"\nb\n", b"\r\n\r\nb"),
        (b"x\n.\nnot read\n", b"x"),
        (b".", b"."),
        (b"y" * 300 + b"\n", b"y" * 256 + b"\r\n" + b"y" * 44),
    ]

    def test_archive_comment_from_standard_input(self):
        self.make()
        for index, (given, stored) in enumerate(self.ARCHIVE_COMMENTS):
            with self.subTest(index=index, given=given[:20]):
                self.zip_ok("-z", "a.zip", stdin=given)
                self.assertEqual(comment_of(self.s.full("a.zip")), stored)
                check(self.s.full("a.zip"))

    def test_archive_comment_of_65536_bytes_is_refused(self):
        self.make()
        lines = b"".join(b"%0255d\n" % i for i in range(256))  # 65536 bytes with the CR LFs
        run = self.s.zip("-z", "a.zip", stdin=lines)
        self.assert_fails_unchanged("a.zip", run, 7)

    def test_entry_comments_are_asked_for_the_entries_worked_on(self):
        self.make(names=("top.txt",))
        self.s.file("n1.txt", "1")
        self.s.file("n2.txt", "2")
        run = self.zip_ok("-c", "a.zip", "n1.txt", "n2.txt", stdin=b"first comment\n")
        self.assertIn("Enter comment for n1.txt:", run.text)
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            comments = {i.filename: i.comment for i in archive.infolist()}
        self.assertEqual(comments, {"top.txt": b"", "n1.txt": b"first comment", "n2.txt": b""})
        check(self.s.full("a.zip"))


class Streams(ArchiveRunCase):
    def test_archive_to_a_pipe_carries_data_descriptors(self):
        files = self.tree()
        run = self.zip_ok("-r", "-", "d")
        self.assertEqual(run.text, "")
        self.s.file("piped.zip", run.stdout)
        contents = check(self.s.full("piped.zip"))
        self.assertEqual({n: d for n, d in contents.items() if not n.endswith("/")},
                         {n: d for n, d in files.items() if n.startswith("d/")})
        with zipfile.ZipFile(self.s.full("piped.zip")) as archive:
            self.assertTrue(all(i.flag_bits & 0x08 for i in archive.infolist() if i.file_size))

    def test_split_archive_joined_again_by_the_engine(self):
        data = {f"part{i}.bin": noise(60000, i) for i in range(5)}
        for name, value in data.items():
            self.s.file(name, value)
        self.zip_ok("-s", "64k", "split.zip", *data)
        self.assertIn("split.z01", self.s.names())
        self.assertTrue(all(os.path.getsize(self.s.full(n)) <= 65536
                            for n in self.s.names() if n.startswith("split.")))
        check_split(self.s.full("split.zip"))
        self.zip_ok("-s", "0", "split.zip", "--out", "joined.zip")
        self.assertEqual(check(self.s.full("joined.zip")), data)


class Encryption(ArchiveRunCase):
    def test_password_from_the_command_line(self):
        files = self.tree()
        self.zip_ok("-r", "-P", "s3cret pass", "a.zip", "d")
        contents = check(self.s.full("a.zip"), password="s3cret pass")
        self.assertEqual(contents["d/sub/b.bin"], files["d/sub/b.bin"])
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            self.assertTrue(archive.getinfo("d/a.txt").flag_bits & 1)

    @unittest.skipUnless(PASSWORD_FILE or len(sys.argv) > 2, "no archive password file")
    def test_built_in_password(self):
        with open(PASSWORD_FILE or sys.argv[2]) as f:
            password = f.read().strip()
        self.s.file("x.txt", b"secret text\n" * 20)
        self.zip_ok("-e", "a.zip", "x.txt")
        self.assertEqual(check(self.s.full("a.zip"), password=password), {"x.txt": b"secret text\n" * 20})


class Finishing(ArchiveRunCase):
    def test_latest_entry_time_becomes_the_archive_time(self):
        self.s.file("old.txt", "old", mtime=T0)
        self.s.file("new.txt", "new", mtime=T0 + 3600)
        os.mkdir(self.s.full("dir"))
        os.utime(self.s.full("dir"), (T0 + 7200, T0 + 7200))
        self.zip_ok("-o", "a.zip", "old.txt", "new.txt", "dir")
        self.assertEqual(os.stat(self.s.full("a.zip")).st_mtime, T0 + 3600)
        check(self.s.full("a.zip"))

    def test_the_finishing_steps_warnings_reach_the_result_and_the_log(self):
        # Root deletes from a read-only directory: an unprivileged user
        # plays the owner of the tree.
        files = {"free/a.txt": b"a", "locked/b.txt": b"b", "c.txt": b"c"}
        for name, data in files.items():
            self.s.file(name, data)
        for name in ("", "free", "locked", *files):
            os.chown(self.s.full(name), NOBODY, NOBODY)
        os.chmod(self.s.full("locked"), 0o555)
        run = self.s.zip("-m", "-lf", "run.log", "a.zip", *files, user=NOBODY)
        warning = "        zip warning: error deleting locked/b.txt\n"
        self.assertEqual(run.code, 0, run.text)
        self.assertTrue(run.text.startswith("  adding: free/a.txt"), run.text)
        self.assertTrue(run.text.endswith(warning), run.text)
        self.assertIn(warning, self.s.read("run.log").decode())
        self.assertEqual(check(self.s.full("a.zip")), files)
        self.assertEqual([os.path.exists(self.s.full(name)) for name in files], [False, True, False])

        os.makedirs(self.s.full("tree/sub/deeper"))
        run = self.zip_ok("-o", "-r", "dirs.zip", "tree")
        self.assertTrue(run.text.endswith("        zip warning: zip file has only directories, "
                                          "can't make it as old as latest entry\n"), run.text)
        self.assertEqual(check(self.s.full("dirs.zip")), {"tree/": b"", "tree/sub/": b"", "tree/sub/deeper/": b""})

    def test_a_finishing_step_that_writes_nothing_adds_nothing_to_the_result(self):
        self.s.file("x.txt", "x" * 100, mtime=T0)
        plain = self.zip_ok("plain.zip", "x.txt")
        moved = self.zip_ok("-m", "-o", "moved.zip", "x.txt")
        self.assertEqual(moved.text, plain.text)
        self.assertFalse(os.path.exists(self.s.full("x.txt")))
        self.assertEqual(os.stat(self.s.full("moved.zip")).st_mtime, T0)

    def test_test_after_write_passes(self):
        self.s.file("x.txt", "x")
        run = self.zip_ok("-T", "a.zip", "x.txt")
        self.assertIn("test of a.zip OK", run.text)

    def test_test_command_gets_the_password_as_one_word(self):
        # A tester that records its arguments, each ended by a NUL.
        recorder = self.s.file("recorder", f"#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > '{self.s.full('args')}'\n")
        os.chmod(recorder, 0o755)
        password = "p w'\"$HOME;`false` \\x"
        self.s.file("x.txt", b"secret text\n" * 50)
        run = self.zip_ok("-T", "-TT", recorder + " --pw {p} {}", "-P", password, "-lf", "z.log", "a.zip", "x.txt")
        arguments = self.s.read("args").split(b"\0")[:-1]
        self.assertEqual(arguments[:2], [b"--pw", password.encode()])
        self.assertEqual(len(arguments), 3)
        self.assertIn("test of a.zip OK", run.text)
        self.assertNotIn(password, run.text)
        self.assertNotIn(password.encode(), self.s.read("z.log"))
        # The real tester reads the entries with it.
        run = self.zip_ok("-T", "-TT", "unzip -tqq -P {p} {}", "-P", password, "b.zip", "x.txt")
        self.assertIn("test of b.zip OK", run.text)
        self.assertNotIn(password, run.text)
        check(self.s.full("b.zip"), password=password)

    def test_failing_test_command_leaves_the_old_archive(self):
        self.make()
        self.s.file("more.txt", "more")
        run = self.s.zip("-T", "-TT", "false", "a.zip", "more.txt")
        self.assert_fails_unchanged("a.zip", run, 8)

    def test_unwritable_temporary_directory_leaves_the_old_archive(self):
        self.make()
        self.s.file("more.txt", "more")
        run = self.s.zip("-b", self.s.full("no/such/dir"), "a.zip", "more.txt")
        self.assertIn(run.code, (10, 15), run.text)
        self.assertEqual(self.s.read("a.zip"), self.before)
        self.assertEqual(self.s.temp_files(), [])

    def test_output_onto_a_directory_leaves_the_old_archive(self):
        self.make()
        os.mkdir(self.s.full("dir.zip"))
        run = self.s.zip("a.zip", "--out", "dir.zip")
        self.assertEqual(run.code, 15, run.text)
        self.assertEqual(self.s.read("a.zip"), self.before)
        self.assertEqual(self.s.temp_files(), [])
        self.assertEqual(os.listdir(self.s.full("dir.zip")), [])

    def test_file_sync_deletes_entries_of_vanished_files_and_keeps_the_rest(self):
        self.make(names=("d",))
        old = raw_entries(self.s.full("a.zip"))
        # Removing a file stamps its directory with the present time; keep
        # the directory's old time, so its entry stays current however slow
        # the machine.
        times = os.stat(self.s.full("d"))
        os.remove(self.s.full("d/empty.txt"))
        os.utime(self.s.full("d"), ns=(times.st_atime_ns, times.st_mtime_ns))
        run = self.zip_ok("-FS", "-r", "a.zip", "d")
        self.assertIn("deleting: d/empty.txt", run.text)
        new = raw_entries(self.s.full("a.zip"))
        self.assertEqual(new, {n: r for n, r in old.items() if n != "d/empty.txt"})
        check(self.s.full("a.zip"))

    def test_log_file_ends_with_the_summary(self):
        self.s.file("x.txt", "x" * 100)
        self.zip_ok("-lf", "run.log", "a.zip", "x.txt")
        with open(self.s.full("run.log")) as f:
            log = f.read()
        self.assertRegex(log, r"\nTotal 1 entries \(100 bytes\)\nDone \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n$")


class ParallelDeflate(ArchiveRunCase):
    """Files of every size through the deflate workers: small ones deflated
    ahead of their turn, larger ones in pieces, those beyond the whole-file
    buffer (8 MiB) piece by piece; stored when they do not shrink."""

    def files(self):
        rng = random.Random(5)
        lines = [b"line %d of a text that deflates well enough\n" % rng.randrange(10 ** 6) for _ in range(5000)]

        def text(size):
            data = b"".join(rng.choices(lines, k=size // 30 + 1))
            return data[:size]

        files = {"small/s%02d.txt" % i: text(rng.randint(1, 90000)) for i in range(40)}
        files.update({
            "small/noise.bin": noise(40000, 3),
            "mid/text.txt": text(3 * 2 ** 20 + 17),
            "mid/noise.bin": noise(2 * 2 ** 20 + 5, 4),
            "big/text.log": text(9 * 2 ** 20 + 3),
            "big/mixed.bin": noise(5 * 2 ** 20, 6) + text(4 * 2 ** 20),
            "empty.txt": b"",
        })
        for name, data in files.items():
            self.s.file("t/" + name, data)
        return {"t/" + name: data for name, data in files.items()}

    def contents(self, path, password=None):
        return {n: d for n, d in check(path, password=password).items() if not n.endswith("/")}

    def test_files_of_every_size_come_back_whole(self):
        files = self.files()
        self.zip_ok("-r", "a.zip", "t")
        self.assertEqual(self.contents(self.s.full("a.zip")), files)
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            methods = {i.filename: i.compress_type for i in archive.infolist() if not i.is_dir()}
        # Noise of 16 KB and more stays deflated, read ahead or in pieces.
        for name in ("t/small/noise.bin", "t/mid/noise.bin", "t/small/s00.txt", "t/mid/text.txt", "t/big/text.log",
                     "t/big/mixed.bin"):
            self.assertEqual(methods[name], zipfile.ZIP_DEFLATED, name)

    def test_files_read_ahead_keep_their_access_time_in_the_time_field(self):
        # The time field holds the access time the file had before the run
        # read it, however early its read-ahead came.
        files = self.files()
        for name in files:
            os.utime(self.s.full(name), (1_500_000_000, 1_600_000_000))
        self.zip_ok("-r", "a.zip", "t")
        data = self.s.read("a.zip")
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            for info in archive.infolist():
                if info.is_dir():
                    continue
                start = info.header_offset
                name_length, extra_length = struct.unpack("<HH", data[start + 26:start + 30])
                extra = data[start + 30 + name_length:start + 30 + name_length + extra_length]
                times = None
                while len(extra) >= 4:
                    tag, size = struct.unpack("<HH", extra[:4])
                    if tag == 0x5455:
                        times = extra[4:4 + size]
                    extra = extra[4 + size:]
                self.assertIsNotNone(times, info.filename)
                self.assertEqual(struct.unpack("<II", times[1:9]), (1_600_000_000, 1_500_000_000), info.filename)

    def test_encrypted_and_to_a_pipe(self):
        files = self.files()
        self.zip_ok("-r", "-P", "pass word", "a.zip", "t")
        self.assertEqual(self.contents(self.s.full("a.zip"), password="pass word"), files)
        run = self.zip_ok("-r", "-", "t")
        self.s.file("piped.zip", run.stdout)
        self.assertEqual(self.contents(self.s.full("piped.zip")), files)

    def test_line_ends_translated_in_pieces(self):
        files = self.files()
        self.zip_ok("-r", "-l", "a.zip", "t/mid/text.txt", "t/big/text.log", "t/small/s01.txt")
        got = self.contents(self.s.full("a.zip"))
        for name in ("t/mid/text.txt", "t/big/text.log", "t/small/s01.txt"):
            self.assertEqual(got[name], files[name].replace(b"\n", b"\r\n"), name)


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2:
        PASSWORD_FILE = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
