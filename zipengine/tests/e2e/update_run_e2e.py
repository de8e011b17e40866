"""End-to-end tests of what a run chooses to do with files and entries: the
dates of -t and -tt, update, freshen and delete, the difference archive
(-DF), file sync (-FS), moving files (-m) whose names an archive chose, and
archives written to a pipe. Every archive written is checked by the
project's checker, Python's zipfile, unzip -t and bsdtar.

Usage: update_run_e2e.py PATH-TO-ENGINE-DRIVER
"""
import calendar
import os
import struct
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, raw_entries  # noqa: E402

DRIVER = None


def at(year, month, day, hour=0, minute=0):
    """Seconds of a UTC date-time (the tests run with TZ=UTC)."""
    return calendar.timegm((year, month, day, hour, minute, 0))


class RunCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def zip_ok(self, *words, code=0, **options):
        run = self.s.zip(*words, **options)
        self.assertEqual(run.code, code, run.text + run.stderr.decode(errors="replace"))
        return run

    def keep_directory_times(self, *directories):
        """Removing or adding a file stamps its directory with the present
        time; the directories get their old times back."""
        times = {d: os.stat(self.s.full(d)) for d in directories}

        def restore():
            for d, t in times.items():
                os.utime(self.s.full(d), ns=(t.st_atime_ns, t.st_mtime_ns))
        return restore


# Files whose times lie around the dates given to -t and -tt; "edge" lies
# exactly on 2021-01-01 00:00.
DATED = {
    "old.txt": at(2020, 1, 1, 12),
    "mid.txt": at(2020, 6, 15, 12),
    "edge.txt": at(2021, 1, 1),
    "new.txt": at(2021, 3, 1, 8),
}


class Dates(RunCase):
    def make_dated(self):
        for name, mtime in DATED.items():
            self.s.file(name, f"{name} as first written\n", mtime=mtime)

    def test_dates_choose_the_files_that_go_in(self):
        self.make_dated()
        cases = [
            (["-t", "2020-06-15"], ["mid.txt", "edge.txt", "new.txt"]),
            (["-t", "06152020"], ["mid.txt", "edge.txt", "new.txt"]),
            (["-t", "2021-01-01"], ["edge.txt", "new.txt"]),      # on the date: in
            (["-tt", "2021-01-01"], ["old.txt", "mid.txt"]),      # on the date: out
            (["-tt", "01012021"], ["old.txt", "mid.txt"]),
            (["-t", "2020-06-01", "-tt", "2021-01-02"], ["mid.txt", "edge.txt"]),
            (["-t", "2022-01-01"], None),
        ]
        for number, (dates, expect) in enumerate(cases):
            with self.subTest(dates=dates):
                archive = f"dated{number}.zip"
                run = self.s.zip(*dates, archive, *DATED)
                if expect is None:
                    self.assertEqual(run.code, 12, run.text)
                    self.assertFalse(os.path.exists(self.s.full(archive)))
                    continue
                self.assertEqual(run.code, 0, run.text)
                contents = check(self.s.full(archive))
                self.assertEqual(sorted(contents), sorted(expect))

    def test_dates_limit_what_update_and_delete_touch(self):
        self.make_dated()
        self.zip_ok("a.zip", *DATED)
        before = raw_entries(self.s.full("a.zip"))
        # Every file changes, each a day after its first time.
        for name, mtime in DATED.items():
            self.s.file(name, f"{name} changed\n", mtime=mtime + 86400)

        # A date after every file: nothing to update, nothing to delete.
        run = self.s.zip("-u", "-t", "2022-01-01", "a.zip")
        self.assertEqual((run.code, run.text), (12, ""))
        run = self.s.zip("-d", "-t", "2022-01-01", "a.zip", "*.txt")
        self.assertEqual(run.code, 12, run.text)
        self.assertEqual(raw_entries(self.s.full("a.zip")), before)

        # The files' new times decide for -u: old.txt (2020-01-02) stays.
        run = self.zip_ok("-u", "-t", "2020-06-01", "a.zip")
        self.assertNotIn("old.txt", run.text)
        contents = check(self.s.full("a.zip"))
        self.assertEqual(contents["old.txt"], b"old.txt as first written\n")
        for name in ("mid.txt", "edge.txt", "new.txt"):
            self.assertEqual(contents[name], f"{name} changed\n".encode(), name)

        # The entries' times decide for -d: those now of 2021-01-02 and later go.
        self.zip_ok("-d", "-t", "2021-01-02", "a.zip", "*.txt")
        contents = check(self.s.full("a.zip"))
        self.assertEqual(sorted(contents), ["mid.txt", "old.txt"])
        self.zip_ok("-d", "-tt", "2020-06-01", "a.zip", "*")
        self.assertEqual(sorted(check(self.s.full("a.zip"))), ["mid.txt"])


T0 = at(2020, 9, 13, 12)


class UpdateFreshenDelete(RunCase):
    FILES = {
        "top.txt": b"top level\n",
        "x.tmp": b"scratch\n",
        "d/a.txt": b"alpha\n" * 300,
        "d/b.tmp": b"more scratch\n",
        "d/sub/c.txt": b"c" * 100,
    }

    def make(self):
        for name, data in self.FILES.items():
            self.s.file(name, data, mtime=T0)
        self.zip_ok("-r", "a.zip", "top.txt", "x.tmp", "d")
        self.before = self.s.read("a.zip")

    def test_update_with_nothing_newer_ends_silently_with_12(self):
        self.make()
        for words in (["-u", "a.zip"], ["-u", "a.zip", "top.txt", "d"], ["-u", "-r", "a.zip", "d"]):
            with self.subTest(words=words):
                run = self.s.zip(*words)
                self.assertEqual((run.code, run.text), (12, ""))
                self.assertEqual(self.s.read("a.zip"), self.before)
        run = self.s.zip("-u", "-v", "a.zip", "top.txt")
        self.assertEqual(run.code, 12)
        self.assertEqual(run.text, "zip diagnostic: top.txt up to date\n")

    def test_freshen_ignores_new_files_and_updates_changed_ones(self):
        self.make()
        restore = self.keep_directory_times("d")
        self.s.file("new.txt", b"new file", mtime=T0 + 60)
        self.s.file("d/new.txt", b"new file in d", mtime=T0 + 60)
        restore()
        run = self.s.zip("-f", "a.zip", "new.txt", "d/new.txt")
        self.assertEqual((run.code, run.text), (12, ""))
        self.assertEqual(self.s.read("a.zip"), self.before)

        old = raw_entries(self.s.full("a.zip"))
        for words in (["-f", "a.zip"], ["-f", "-r", "a.zip", "."]):
            with self.subTest(words=words):
                restore = self.keep_directory_times("d")
                self.s.file("d/a.txt", b"changed alpha\n", mtime=T0 + 120 + len(words))
                restore()
                run = self.zip_ok(*words)
                self.assertIn("freshening: d/a.txt", run.text)
                contents = check(self.s.full("a.zip"))
                self.assertEqual(sorted(contents), sorted(old))
                self.assertEqual(contents["d/a.txt"], b"changed alpha\n")
                new = raw_entries(self.s.full("a.zip"))
                self.assertEqual({n: r for n, r in new.items() if n != "d/a.txt"},
                                 {n: r for n, r in old.items() if n != "d/a.txt"})

    def test_delete_by_name_and_by_pattern(self):
        cases = [
            # A name of a file on disk and of one no longer there.
            (["d/a.txt"], ["d/a.txt"], False),
            (["top.txt"], ["top.txt"], True),
            # Patterns match whole names, across "/".
            (["*.tmp"], ["x.tmp", "d/b.tmp"], False),
            (["d/sub/*"], ["d/sub/", "d/sub/c.txt"], False),  # "*" matches nothing too
            (["top.txt", "d/*.tmp"], ["top.txt", "d/b.tmp"], False),
        ]
        self.make()
        old = raw_entries(self.s.full("a.zip"))
        for names, deleted, remove_file in cases:
            with self.subTest(names=names):
                with open(self.s.full("a.zip"), "wb") as f:
                    f.write(self.before)
                if remove_file:
                    os.remove(self.s.full(names[0]))
                run = self.zip_ok("-d", "a.zip", *names)
                for name in deleted:
                    self.assertIn(f"deleting: {name}", run.text)
                check(self.s.full("a.zip"))
                self.assertEqual(raw_entries(self.s.full("a.zip")),
                                 {n: r for n, r in old.items() if n not in deleted})
        with open(self.s.full("a.zip"), "wb") as f:
            f.write(self.before)
        run = self.s.zip("-d", "a.zip", "nothing.*")
        self.assertEqual(run.code, 12, run.text)
        self.assertIn("name not matched: nothing.*", run.text)
        self.assertEqual(self.s.read("a.zip"), self.before)


class DifferenceAndSync(RunCase):
    FILES = {
        "d/same.txt": b"never changes\n" * 50,
        "d/changed.txt": b"first version\n" * 50,
        "d/touched.txt": b"same bytes, new time\n",
        "d/goes.txt": b"removed later\n",
        "d/sub/deep.bin": bytes(range(256)) * 40,
    }

    def make(self):
        for name, data in self.FILES.items():
            self.s.file(name, data, mtime=T0)
        for directory in ("d/sub", "d"):
            os.utime(self.s.full(directory), (T0, T0))
        self.zip_ok("-r", "a.zip", "d")
        self.before = self.s.read("a.zip")

    def change_files(self):
        restore = self.keep_directory_times("d", "d/sub")
        self.s.file("d/changed.txt", b"second version\n" * 50, mtime=T0 + 100)
        self.s.file("d/touched.txt", self.FILES["d/touched.txt"], mtime=T0 + 100)
        self.s.file("d/sub/added.txt", b"a new file\n", mtime=T0 + 100)
        os.remove(self.s.full("d/goes.txt"))
        restore()

    def test_difference_archive_holds_only_new_and_changed_files(self):
        self.make()
        self.change_files()
        run = self.zip_ok("-r", "-DF", "--out", "diff.zip", "a.zip", "d")
        self.assertEqual(self.s.read("a.zip"), self.before)
        contents = check(self.s.full("diff.zip"))
        self.assertEqual(contents, {
            "d/changed.txt": b"second version\n" * 50,
            "d/touched.txt": self.FILES["d/touched.txt"],
            "d/sub/added.txt": b"a new file\n",
        })
        self.assertNotIn("same.txt", run.text)

    def test_file_sync_updates_adds_deletes_and_then_is_current(self):
        self.make()
        old = raw_entries(self.s.full("a.zip"))
        self.change_files()
        run = self.zip_ok("-FS", "-r", "a.zip", "d")
        self.assertIn("deleting: d/goes.txt", run.text)
        self.assertIn("updating: d/changed.txt", run.text)
        self.assertIn("adding: d/sub/added.txt", run.text)
        contents = check(self.s.full("a.zip"))
        expect = dict(self.FILES, **{"d/changed.txt": b"second version\n" * 50,
                                     "d/sub/added.txt": b"a new file\n",
                                     "d/": b"", "d/sub/": b""})
        del expect["d/goes.txt"]
        self.assertEqual(contents, expect)
        new = raw_entries(self.s.full("a.zip"))
        for name in ("d/", "d/sub/", "d/same.txt", "d/sub/deep.bin"):
            self.assertEqual(new[name], old[name], f"{name} was copied as it was")

        synced = self.s.read("a.zip")
        run = self.zip_ok("-FS", "-r", "a.zip", "d")
        self.assertEqual(run.text, "Archive is current\n")
        self.assertEqual(self.s.read("a.zip"), synced)
        # One more file makes it run again.
        restore = self.keep_directory_times("d")
        self.s.file("d/one-more.txt", b"1", mtime=T0)
        restore()
        run = self.zip_ok("-FS", "-r", "a.zip", "d")
        self.assertIn("adding: d/one-more.txt", run.text)
        self.assertEqual(check(self.s.full("a.zip"))["d/one-more.txt"], b"1")


class MoveWithNamesAnArchiveChose(RunCase):
    """-m deletes the files of the entries it updates. When the entries'
    own names name their files (-u or -f without names), a name that is
    absolute or climbs out with ".." must not lead to a deletion."""

    ENTRY_TIME = (2020, 1, 1, 12, 0, 0)

    def setUp(self):
        super().setUp()
        os.mkdir(self.s.full("work"))
        self.absolute = self.s.full("abs/victim.txt")
        self.entries = {"../victim.txt": b"old victim\n", self.absolute: b"old absolute victim\n",
                        "../dir/f.txt": b"old f\n", "inside.txt": b"old inside\n"}
        self.outside = ("../victim.txt", self.absolute, "../dir/f.txt")

    def craft(self, file_time):
        """The archive, made by Python's zipfile, and the files its entries
        name, each with the given time."""
        with zipfile.ZipFile(self.s.full("work/a.zip"), "w") as archive:
            for name, data in self.entries.items():
                archive.writestr(zipfile.ZipInfo(name, self.ENTRY_TIME), data)
        self.before = raw_entries(self.s.full("work/a.zip"))
        self.s.file("victim.txt", b"victim on disk\n", mtime=file_time)
        self.s.file("abs/victim.txt", b"absolute victim on disk\n", mtime=file_time)
        self.s.file("dir/f.txt", b"f on disk\n", mtime=file_time)
        self.s.file("work/inside.txt", b"inside on disk\n", mtime=at(2020, 6, 1))

    def assert_victims_kept(self, run):
        self.assertEqual(self.s.read("victim.txt"), b"victim on disk\n")
        self.assertEqual(self.s.read("abs/victim.txt"), b"absolute victim on disk\n")
        self.assertEqual(self.s.read("dir/f.txt"), b"f on disk\n")
        for name in self.outside:
            self.assertIn(f"zip warning: not moving a file outside the current directory, entry kept: {name}",
                          run.text)
        after = raw_entries(self.s.full("work/a.zip"))
        self.assertEqual(sorted(after), sorted(self.before))
        for name in self.outside:
            self.assertEqual(after[name], self.before[name], f"{name} kept as it was")
        self.assertFalse(os.path.exists(self.s.full("work/inside.txt")), "the file inside was moved")
        contents = check(self.s.full("work/a.zip"))
        self.assertEqual(contents["inside.txt"], b"inside on disk\n")

    def test_newer_files_outside_are_neither_read_nor_deleted(self):
        for mode in ("-f", "-u"):
            with self.subTest(mode=mode):
                self.craft(at(2020, 6, 1))
                run = self.zip_ok("-m", mode, "a.zip", within="work")
                self.assert_victims_kept(run)

    def test_up_to_date_files_outside_are_not_deleted(self):
        # Not newer than their entries: -m would delete them as up to date.
        self.craft(at(2019, 6, 1))
        run = self.zip_ok("-m", "-u", "a.zip", within="work")
        self.assert_victims_kept(run)

    def test_names_the_command_line_gives_are_moved(self):
        self.craft(at(2020, 6, 1))
        run = self.zip_ok("-m", "-u", "-r", "a.zip", "../victim.txt", self.absolute, "../dir", within="work")
        self.assertNotIn("warning", run.text)
        for name in ("victim.txt", "dir", "abs/victim.txt"):
            self.assertFalse(os.path.exists(self.s.full(name)), name)
        contents = check(self.s.full("work/a.zip"))
        self.assertEqual(contents["../victim.txt"], b"victim on disk\n")
        self.assertEqual(contents["../dir/f.txt"], b"f on disk\n")
        # The absolute name is stored without its leading "/": a new entry.
        self.assertEqual(contents[self.absolute], b"old absolute victim\n")
        self.assertEqual(contents[self.absolute.lstrip("/")], b"absolute victim on disk\n")
        self.assertEqual(contents["inside.txt"], b"old inside\n")


class ArchiveToAPipe(RunCase):
    def test_every_file_entry_has_a_descriptor_and_bit_3(self):
        files = {"empty.txt": b"", "ten.bin": bytes(range(10)), "text.txt": b"line\n" * 5000,
                 "d/inner.txt": b"inner\n"}
        for name, data in files.items():
            self.s.file(name, data, mtime=T0)
        for level in ("-0", "-6"):
            with self.subTest(level=level):
                run = self.zip_ok(level, "-r", "-", "empty.txt", "ten.bin", "text.txt", "d")
                self.s.file("piped.zip", run.stdout)
                contents = check(self.s.full("piped.zip"))
                self.assertEqual(contents, dict(files, **{"d/": b""}))
                data = run.stdout
                with zipfile.ZipFile(self.s.full("piped.zip")) as archive:
                    for info in archive.infolist():
                        local_flags = struct.unpack("<H", data[info.header_offset + 6:info.header_offset + 8])[0]
                        if info.filename.endswith("/"):
                            self.assertEqual(info.flag_bits & 8, 0, info.filename)
                            continue
                        self.assertTrue(info.flag_bits & 8 and local_flags & 8, info.filename)
                        name_length, extra_length = struct.unpack(
                            "<HH", data[info.header_offset + 26:info.header_offset + 30])
                        end = info.header_offset + 30 + name_length + extra_length + info.compress_size
                        self.assertEqual(data[end:end + 4], b"PK\x07\x08", info.filename)
                        self.assertEqual(struct.unpack("<III", data[end + 4:end + 16]),
                                         (info.CRC, info.compress_size, info.file_size), info.filename)

    def test_stored_standard_input_to_a_pipe_is_refused(self):
        run = self.s.zip("-0", "-", "-", stdin=b"data of unknown size")
        self.assertEqual(run.code, 16)
        self.assertIn(b"zip -0 not supported for I/O on pipes or devices", run.stderr)


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
