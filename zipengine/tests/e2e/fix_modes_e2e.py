"""End-to-end tests of the fix modes: -FF salvaging archives made by
Python's zipfile and then damaged byte by byte, and -F copying an archive
with a smashed local header. Every archive the engine writes is held
against the independent readers.

Usage: fix_modes_e2e.py PATH-TO-ENGINE-DRIVER
"""
import hashlib
import io
import itertools
import json
import os
import pwd
import stat
import random
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, check_split  # noqa: E402
from zipcheck import check_archive  # noqa: E402
from seven_zip import seven_zip_problems  # noqa: E402
from zip_fixtures import build, extra  # noqa: E402

DRIVER = None
PASSWORD_FILE = None  # the build's archive password, which -e takes
WHEN = (2021, 6, 7, 8, 9, 10)
QUESTION = b"Is this a single-disk archive?  (y/n): "


def noise(size, seed):
    return random.Random(seed).randbytes(size)


# The entries of most fixtures: (name, data, method, comment, Unix mode).
ENTRIES = [
    ("text.txt", b"a line of text\n" * 300, zipfile.ZIP_DEFLATED, b"first", 0o100644),
    ("dir/noise.bin", noise(3000, 1), zipfile.ZIP_STORED, b"", 0o100600),
    ("dir/empty", b"", zipfile.ZIP_STORED, b"", 0o100444),
    ("last.txt", b"the last one\n" * 50, zipfile.ZIP_DEFLATED, b"the last comment", 0o100755),
]
CONTENTS = {name: data for name, data, *_ in ENTRIES}


def info(name, method, comment=b"", mode=0o100644):
    entry = zipfile.ZipInfo(name, WHEN)
    entry.compress_type = method
    entry.comment = comment
    entry.external_attr = mode << 16
    return entry


def plain_archive(entries=ENTRIES, comment=b"the archive comment"):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, method, entry_comment, mode in entries:
            archive.writestr(info(name, method, entry_comment, mode), data)
        archive.comment = comment
    return out.getvalue()


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in: it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def descriptor_archive():
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, method, entry_comment, mode in ENTRIES:
            archive.writestr(info(name, method, entry_comment, mode), data)
    return bytes(out.data)


# Entries as streaming writers put them behind data descriptors: those of
# ENTRIES, an empty deflated one (2 bytes of data) and one longer than a
# block of the -FF search.
STREAMED = ENTRIES + [
    ("empty.deflated", b"", zipfile.ZIP_DEFLATED, b"", 0o100644),
    ("big.bin", noise(40000, 2), zipfile.ZIP_STORED, b"big", 0o100640),
]


def streamed_archive(zip64):
    """Python's zipfile writing STREAMED to a pipe, with Zip64 forced or not."""
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, method, entry_comment, mode in STREAMED:
            with archive.open(info(name, method, entry_comment, mode), "w", force_zip64=zip64) as member:
                member.write(data)
    return bytes(out.data)


def without_descriptor_signatures(data, names):
    """The streamed archive with the data descriptors of the named entries
    written without their signature, as the format allows, and every offset
    moved to match: a well-formed archive."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        infos = archive.infolist()
        directory = archive.start_dir
    cuts = []
    for entry in infos:
        start = entry.header_offset
        name_length, extra_length = struct.unpack_from("<HH", data, start + 26)
        at = start + 30 + name_length + extra_length + entry.compress_size
        assert entry.flag_bits & 8 and data[at:at + 4] == b"PK\x07\x08", entry.filename
        if entry.filename in names:
            cuts.append(at)

    def moved(offset):
        return offset - 4 * sum(cut < offset for cut in cuts)

    out = bytearray()
    last = 0
    for cut in cuts:
        out += data[last:cut]
        last = cut + 4
    out += data[last:]
    at = moved(directory)
    for _ in infos:
        assert out[at:at + 4] == b"PK\x01\x02"
        struct.pack_into("<I", out, at + 42, moved(struct.unpack_from("<I", out, at + 42)[0]))
        at += 46 + sum(struct.unpack_from("<HHH", out, at + 28))
    if out[at:at + 4] == b"PK\x06\x06":
        struct.pack_into("<Q", out, at + 48, moved(directory))
        assert out[at + 56:at + 60] == b"PK\x06\x07"
        struct.pack_into("<Q", out, at + 64, at)
        at += 76
    assert out[at:at + 4] == b"PK\x05\x06"
    if struct.unpack_from("<I", out, at + 16)[0] != 0xFFFFFFFF:
        struct.pack_into("<I", out, at + 16, moved(directory))
    return bytes(out)


def mixed_zip64_archive(zip64_names):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, method, entry_comment, mode in ENTRIES:
            with archive.open(info(name, method, entry_comment, mode), "w",
                              force_zip64=name in zip64_names) as member:
                member.write(data)
    return out.getvalue()


def directory_start(data):
    return data.index(b"PK\x01\x02")


def cut_in_directory(data):
    """The archive cut off a few bytes into its central directory."""
    return data[:directory_start(data) + 10]


def patch_central_crc(data, name):
    at = directory_start(data)
    while True:
        at = data.index(b"PK\x01\x02", at)
        name_length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + name_length] == name.encode():
            patched = bytearray(data)
            struct.pack_into("<I", patched, at + 16, struct.unpack_from("<I", data, at + 16)[0] ^ 0x5A5A)
            return bytes(patched)
        at += 4


def split_in_two(data, name):
    """A two-split archive: in.z01 (the spanning marker and the bytes up to
    the middle of the entry's data) and in.zip (the rest), its end record
    saying split 1 of 2."""
    at = data.index(name.encode()) + len(name) + 100
    last = bytearray(data[at:])
    end = last.rindex(b"PK\x05\x06")
    struct.pack_into("<HH", last, end + 4, 1, 1)
    return b"PK\x07\x08" + data[:at], bytes(last)


def central_only_unicode_path(name, utf8_name, data):
    """An archive whose entry has a Unicode Path field in its central header
    only (the local one carries an unknown field of the same size)."""
    field = struct.pack("<HHBI", 0x7075, 5 + len(utf8_name.encode()), 1,
                        zipfile.crc32(name.encode())) + utf8_name.encode()
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        entry = info(name, zipfile.ZIP_STORED)
        entry.extra = field
        archive.writestr(entry, data)
        archive.writestr(info("after.txt", zipfile.ZIP_STORED), b"after\n")
    patched = bytearray(out.getvalue())
    extra = 30 + len(name)
    assert patched[extra:extra + 2] == b"up"
    patched[extra:extra + 2] = b"vp"
    return bytes(patched)


# Names beyond ASCII, and one without: the salvage must give each back as
# the writer marked it.
UTF8_FILES = {"ünï/日本.txt": b"nihon\n" * 40, "Grüße.txt": noise(2000, 12), "plain.txt": b"plain\n"}


def cut_before_directory(data):
    """The archive (or last split) cut just before its central directory, as
    an interrupted download leaves it."""
    end = data.rindex(b"PK\x05\x06")
    return data[:struct.unpack_from("<I", data, end + 16)[0]]


def utf8_zipfile_archive():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in UTF8_FILES.items():
            archive.writestr(info(name, zipfile.ZIP_DEFLATED), data)
    return out.getvalue()


def unicode_path_field(header_name, utf8_name):
    return extra(0x7075, struct.pack("<BI", 1, zlib.crc32(header_name)) + utf8_name.encode())


# A writer of another locale: the header names the file in code page 437
# (the bytes zipfile shows as Grüße.txt), without bit 11, and a Unicode Path
# field gives the UTF-8 name.
CP437_NAME = "Grüße.txt".encode("cp437")


def unicode_path_archive():
    return build([dict(name=CP437_NAME, data=UTF8_FILES["Grüße.txt"],
                       local_extra=unicode_path_field(CP437_NAME, "Grüße.txt"),
                       central_extra=unicode_path_field(CP437_NAME, "Grüße.txt")),
                  dict(name="plain.txt", data=UTF8_FILES["plain.txt"])])


def name_records(path):
    """{name as zipfile reads it: (flags of the local header, of the central
    header, local extra field, central extra field)} of a single-file archive."""
    with open(path, "rb") as f:
        data = f.read()
    records = {}
    with zipfile.ZipFile(path) as archive:
        for entry in archive.infolist():
            at = entry.header_offset
            flags = struct.unpack_from("<H", data, at + 6)[0]
            name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
            local_extra = data[at + 30 + name_length:at + 30 + name_length + extra_length]
            records[entry.filename] = (flags, entry.flag_bits, local_extra, entry.extra)
    return records


def unzip_listing(path):
    result = subprocess.run(["unzip", "-l", path], capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    assert result.returncode == 0, result
    return result.stdout.decode("utf-8", "replace")


def bad_disk_numbers(data):
    """The archive behind a spanning marker, its end record naming a
    directory disk past the next one: the end record is not believed, and
    the input starts like the first split of a split archive."""
    patched = bytearray(b"PK\x07\x08" + data)
    end = patched.rindex(b"PK\x05\x06")
    struct.pack_into("<HH", patched, end + 4, 0, 5)
    return bytes(patched)


def smash_local_header(data, name):
    patched = bytearray(data)
    at = data.index(name.encode()) - 30
    assert data[at:at + 4] == b"PK\x03\x04"
    patched[at:at + 4] = b"XXXX"
    return bytes(patched)


class FixCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def fix(self, data, *words, stdin=b"y\n", code=0, archive="in.zip"):
        self.s.file(archive, data)
        run = self.s.zip(*words, archive, "--out", "out.zip", stdin=stdin)
        self.assertEqual(run.code, code, run.text + run.stderr.decode(errors="replace"))
        self.assertEqual(self.s.read(archive), data, "the damaged archive changed")
        self.assertEqual(self.s.temp_files(), [], "a temporary file was left")
        return run

    def infos(self, path="out.zip"):
        with zipfile.ZipFile(self.s.full(path)) as archive:
            return {i.filename: i for i in archive.infolist()}, archive.comment

    def assert_names_as_marked(self, path, expect, utf8_names):
        """Every member byte for byte under its name (bsdtar lists the names
        zipfile reads), bit 11 in both headers of the names the writer marked
        so and in no other, and unzip lists every name as it was."""
        check(path, expect=expect)
        for name, (local_flags, central_flags, _, _) in name_records(path).items():
            self.assertEqual((bool(local_flags & 0x800), bool(central_flags & 0x800)), (name in utf8_names,) * 2, name)
        listing = unzip_listing(path)
        for name in expect:
            self.assertIn(name, listing)

    def assert_empty_archive(self, comment=b""):
        """An archive of no entries: unzip -t calls it a warning."""
        path = self.s.full("out.zip")
        check_split(path)
        with zipfile.ZipFile(path) as archive:
            self.assertEqual(archive.namelist(), [])
            self.assertEqual(archive.comment, comment)
        result = subprocess.run(["unzip", "-t", path], capture_output=True)
        self.assertIn(b"zipfile is empty", result.stdout + result.stderr)
        self.assertEqual(subprocess.run(["bsdtar", "-tf", path], capture_output=True).returncode, 0)


class Salvage(FixCase):
    def test_salvage_table(self):
        # (case, damaged archive, words, standard input, lines the run shows)
        cut = cut_in_directory(plain_archive())
        cases = [
            ("cut-off directory", cut, ["-FF"], b"y\n",
             ["Missing end (EOCDR) signature", "  Assuming single-disk archive",
              " copying: last.txt ", "Central Directory found..."]),
            ("cut-off directory, quiet", cut, ["-FF", "-q"], b"", []),
            ("data descriptors", descriptor_archive(), ["-FF"], b"",
             [" Found end record (EOCDR) - says expect single disk archive"]),
            ("data descriptors, directory cut off", cut_in_directory(descriptor_archive()),
             ["-FF"], b"y\n", ["Scanning for entries..."]),
            ("zip64 entry last", mixed_zip64_archive({"last.txt"}), ["-FF"], b"", []),
            ("zip64 entry first", mixed_zip64_archive({"text.txt"}), ["-FF"], b"", []),
            ("zip64 entries between", mixed_zip64_archive({"dir/noise.bin", "dir/empty"}),
             ["-FF", "-v"], b"", ["updating: dir/empty"]),
        ]
        for index, (case, data, words, stdin, lines) in enumerate(cases):
            with self.subTest(index=index, case=case):
                self.s.close()
                self.s = Scratch(DRIVER)
                run = self.fix(data, *words, stdin=stdin)
                self.assertEqual(check(self.s.full("out.zip")), CONTENTS)
                for line in lines:
                    self.assertIn(line, run.text)
                self.assertNotIn("would change its size", run.text)
                if "-q" in words:
                    self.assertEqual(run.text, "")
                    self.assertNotIn(QUESTION, run.stderr)

    def test_intact_archive_comes_back_with_attributes_and_comments(self):
        run = self.fix(plain_archive(), "-FF", stdin=b"")
        self.assertNotIn(QUESTION, run.stderr)
        self.assertIn("  Found archive comment", run.text)
        self.assertEqual(check(self.s.full("out.zip")), CONTENTS)
        infos, comment = self.infos()
        self.assertEqual(comment, b"the archive comment")
        self.assertEqual(list(infos), [name for name, *_ in ENTRIES])
        for name, _, method, entry_comment, mode in ENTRIES:
            self.assertEqual(infos[name].comment, entry_comment, name)
            self.assertEqual(infos[name].external_attr >> 16, mode, name)
            self.assertEqual(infos[name].date_time, WHEN, name)
            self.assertEqual(infos[name].compress_type, method, name)

    def test_salvaged_archive_gets_the_mode_of_the_output_path(self):
        # (case, mode of an existing out.zip or None, expected mode)
        umask = os.umask(0o022)
        self.addCleanup(os.umask, umask)
        for case, existing, expected in [("new file", None, 0o644), ("existing file", 0o640, 0o640)]:
            with self.subTest(case=case):
                self.s.close()
                self.s = Scratch(DRIVER)
                if existing is not None:
                    self.s.file("out.zip", b"old")
                    os.chmod(self.s.full("out.zip"), existing)
                self.fix(plain_archive(), "-FF", stdin=b"")
                self.assertEqual(stat.S_IMODE(os.stat(self.s.full("out.zip")).st_mode), expected)
                self.assertEqual(check(self.s.full("out.zip")), CONTENTS)

    def test_unwritable_output_fails_before_any_work(self):
        self.s.file("in.zip", plain_archive())
        run = self.s.zip("-FF", "in.zip", "--out", "missing/out.zip", stdin=b"")
        self.assertEqual(run.code, 15, run.text)
        self.assertFalse(os.path.exists(self.s.full("missing")))
        self.assertEqual(self.s.temp_files(), [])

    def test_central_crc_mismatch_keeps_the_local_value(self):
        data = patch_central_crc(plain_archive(), "dir/noise.bin")
        run = self.fix(data, "-FF")
        crc = zipfile.crc32(CONTENTS["dir/noise.bin"])
        self.assertIn(f"local ({crc}) and cen ({crc ^ 0x5A5A}) crc mismatch", run.text)
        self.assertEqual(check(self.s.full("out.zip")), CONTENTS)
        self.assertEqual(self.infos()[0]["dir/noise.bin"].CRC, crc)

    def test_log_counts_what_was_salvaged(self):
        data = cut_in_directory(plain_archive())
        self.fix(data, "-FF", "-lf", "fix.log")
        log = self.s.read("fix.log").decode()
        self.assertRegex(log, r"\nTotal 4 entries \([0-9.]+K? bytes\)\nDone ")

    def test_split_name_as_input_gives_an_empty_archive(self):
        for index, name in enumerate(["in.z01", "in.Z07", "in.z123"]):
            with self.subTest(index=index, name=name):
                run = self.fix(plain_archive(), "-FF", archive=name)
                self.assertIn("need to provide\n      path of the last split with .zip extension,", run.text)
                self.assertIn("zip file empty", run.text)
                self.assert_empty_archive()

    def test_end_of_input_at_the_question_takes_the_answer_of_the_files_beside(self):
        # Nobody answers: a lone archive is a single-disk one, while a first
        # split beside it says the archive is split.
        cut = cut_in_directory(plain_archive())
        cases = [("cut-off directory, lone", cut, False),
                 ("bad disk numbers, lone", bad_disk_numbers(plain_archive()), False),
                 ("cut-off directory, a split beside", cut, True)]
        for index, (case, data, split_beside) in enumerate(cases):
            with self.subTest(index=index, case=case):
                self.s.close()
                self.s = Scratch(DRIVER)
                if split_beside:
                    self.s.file("in.z01", b"PK\x07\x08")
                run = self.fix(data, "-FF", stdin=b"")
                self.assertIn(QUESTION, run.stderr, "the question is shown where a person sees it")
                self.assertIn(QUESTION.decode(), run.text)
                self.assertEqual(run.stdout, b"")
                if split_beside:
                    self.assertNotIn("Assuming single-disk archive", run.text)
                    self.assertIn("Could not find:\n  in.z02", run.text)
                    self.assert_empty_archive()
                else:
                    self.assertIn(QUESTION.decode() + "\n  Assuming single-disk archive\n", run.text)
                    self.assertEqual(check(self.s.full("out.zip")), CONTENTS)

    def test_answer_no_at_the_question_tries_splits(self):
        run = self.fix(cut_in_directory(plain_archive()), "-FF", stdin=b"n\n")
        self.assertIn("Could not find:\n  in.z01", run.text)
        self.assertIn("could not find split: in.z01", run.text)
        self.assert_empty_archive()

    def test_zip64_field_of_the_last_copy_does_not_reach_the_others(self):
        # The copy of an entry named "-" gets a Zip64 field (its size was not
        # known in advance); the headers of the others are written again
        # without one.
        entries = [("-", b"dash\n" * 20, zipfile.ZIP_DEFLATED, b"", 0o100644)]
        data = plain_archive(ENTRIES + entries)
        run = self.fix(data, "-FF")
        self.assertNotIn("would change its size", run.text)
        self.assertEqual(check(self.s.full("out.zip")), dict(CONTENTS, **{"-": b"dash\n" * 20}))
        infos, _ = self.infos()
        self.assertEqual(infos["last.txt"].comment, b"the last comment")

    def test_utf8_names_stay_utf8(self):
        names = {"naïve café.txt": b"utf-8 name\n", "plain.txt": b"plain\n"}
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as archive:
            for name, data in names.items():
                archive.writestr(info(name, zipfile.ZIP_DEFLATED), data)
        self.fix(out.getvalue(), "-FF")
        self.assertEqual(check(self.s.full("out.zip")), names)

    def test_utf8_names_come_back_from_local_headers_alone(self):
        for name, data in UTF8_FILES.items():
            self.s.file(name, data)
        self.assertEqual(self.s.zip("engine.zip", *UTF8_FILES).code, 0)
        utf8_names = [name for name in UTF8_FILES if not name.isascii()]
        unicode_path = unicode_path_field(CP437_NAME, "Grüße.txt")
        # A local header tells nothing of the system an entry was made on.
        # unzip reads the names of MS-DOS entries as code page 437 whatever
        # bit 11 says, unless a Unix field in the central header tells
        # otherwise: Python's archive has none, so its marked names must not
        # come back as MS-DOS ones.
        # (writer, archive, names with bit 11, what the extra fields of
        # Grüße.txt keep)
        cases = [
            ("the engine", self.s.read("engine.zip"), utf8_names, b""),
            ("Python's zipfile", utf8_zipfile_archive(), utf8_names, b""),
            ("a Unicode Path field", unicode_path_archive(), [], unicode_path),
        ]
        for writer, whole, marked, field in cases:
            with self.subTest(writer=writer):
                self.s.file("whole.zip", whole)
                with zipfile.ZipFile(io.BytesIO(whole)) as archive:
                    expect = {name: UTF8_FILES[name] for name in archive.namelist()}
                self.assertEqual({name for name, (flags, *_) in name_records(self.s.full("whole.zip")).items()
                                  if flags & 0x800}, set(marked))
                run = self.fix(cut_before_directory(whole), "-FF")
                self.assertNotIn("Central Directory found", run.text)
                self.assert_names_as_marked(self.s.full("out.zip"), expect, marked)
                _, _, local_extra, central_extra = name_records(self.s.full("out.zip"))["Grüße.txt"]
                self.assertIn(field, local_extra)
                self.assertIn(field, central_extra)
                os.remove(self.s.full("out.zip"))

    def test_unicode_path_of_the_central_header_keeps_the_local_header(self):
        # Written again with the Unicode name, the header would run into the
        # entry's data. The damaged archive's own name mismatch stays, which
        # unzip calls a warning.
        data = noise(500, 3)
        run = self.fix(central_only_unicode_path("uni.txt", "ünï.txt", data), "-FF")
        self.assertIn("local header would change its size, not rewritten: uni.txt", run.text)
        path = self.s.full("out.zip")
        check_split(path)
        with zipfile.ZipFile(path) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(archive.read("uni.txt"), data)
        result = subprocess.run(["unzip", "-t", path], capture_output=True)
        self.assertIn(b'mismatching "local" filename (uni.txt)', result.stdout)
        self.assertRegex(result.stdout, rb"testing: \xc3\xbcn\xc3\xaf.txt +OK")
        self.assertEqual(subprocess.run(["bsdtar", "-tf", path], capture_output=True).returncode, 0)

    def test_split_archive_is_scanned_split_by_split(self):
        first, last = split_in_two(plain_archive(), "dir/noise.bin")
        for index, words in enumerate([["-FF"], ["-FF", "-q"]]):
            with self.subTest(index=index, words=words):
                self.s.file("in.z01", first)
                run = self.fix(last, *words, stdin=b"")
                self.assertNotIn(QUESTION, run.stderr)
                self.assertEqual(check(self.s.full("out.zip")), CONTENTS)
                if "-q" not in words:
                    self.assertIn(" Found end record (EOCDR) - says expect 2 splits", run.text)
                    self.assertIn("  Found spanning marker - expected as this is split", run.text)
                os.remove(self.s.full("out.zip"))

    def test_missing_split_answers(self):
        first, last = split_in_two(plain_archive(), "dir/noise.bin")
        later = {name: CONTENTS[name] for name in ("dir/empty", "last.txt")}
        # (answer at the missing-split prompt, line shown, what is salvaged)
        cases = [
            (b"s\n", "skipping disk 0 ...", later),
            (b"e\n", "user ended reading - closing archive", {}),
            (b"q\n", "could not find split: in.z01", {}),
            (b"", "could not find split: in.z01", {}),
        ]
        for index, (answer, line, expect) in enumerate(cases):
            with self.subTest(index=index, answer=answer):
                run = self.fix(last, "-FF", stdin=answer)
                self.assertIn("Could not find:\n  in.z01", run.text)
                self.assertIn(line, run.text)
                self.assertNotIn("aborting", run.text)
                if expect:
                    self.assertEqual(check(self.s.full("out.zip")), expect)
                else:
                    self.assert_empty_archive(comment=b"the archive comment")
                os.remove(self.s.full("out.zip"))

    def test_second_directory_rebuilds_the_lookup(self):
        first = plain_archive(ENTRIES[:2], comment=b"")
        second = plain_archive(ENTRIES[2:], comment=b"")
        run = self.fix(first + second, "-FF")
        self.assertEqual(run.text.count("Central Directory found..."), 2)
        self.assertNotIn("no local entry", run.text)
        self.assertEqual(check(self.s.full("out.zip")), CONTENTS)
        infos, _ = self.infos()
        self.assertEqual(infos["last.txt"].comment, b"the last comment")
        self.assertEqual(infos["text.txt"].comment, b"first")

    def test_unexpected_signature_is_skipped(self):
        data = plain_archive(comment=b"")
        at = directory_start(data)
        data = data[:at] + b"PK\x09\x09" + data[at:]
        run = self.fix(data, "-FF")
        self.assertIn("unexpected signature 50 4b 09 09 on disk 0 at", run.text)
        self.assertIn("skipping this signature...", run.text)
        self.assertEqual(check(self.s.full("out.zip")), CONTENTS)

    def test_grow_mode_leaves_the_result_and_says_where(self):
        self.s.file("in.zip", plain_archive())
        run = self.s.zip("-FF", "-g", "in.zip", "--out", "out.zip")
        self.assertEqual(run.code, 0, run.text)
        left = self.s.temp_files()
        self.assertEqual(len(left), 1)
        self.assertIn(f"new zip file left as: {left[0]}", run.text)
        self.assertFalse(os.path.exists(self.s.full("out.zip")))
        self.assertEqual(check(self.s.full(left[0])), CONTENTS)


class StreamedArchives(FixCase):
    """Archives streamed to a pipe, with data descriptors of either width,
    with or without their signature: every entry comes back."""

    def engine_streamed(self, *words):
        """The engine's own archive on standard output (-fz -) of STREAMED's files."""
        for name, data, *_ in STREAMED:
            self.s.file(name, data)
        run = self.s.zip(*words, "-fz", "-", *[name for name, *_ in STREAMED])
        self.assertEqual(run.code, 0, run.text)
        if "-P" in words:
            # Encrypted entries go out with data descriptors.
            with zipfile.ZipFile(io.BytesIO(run.stdout)) as archive:
                self.assertTrue(all(entry.flag_bits & 8 for entry in archive.infolist()))
        return run.stdout

    def test_every_entry_comes_back_whatever_the_descriptors_look_like(self):
        # Deflated, empty and longer than a search block: without signatures.
        unsigned = {"text.txt", "dir/empty", "big.bin"}
        contents = {name: data for name, data, *_ in STREAMED}
        # (case, archive, password)
        cases = [
            ("Python, Zip64 forced", lambda: streamed_archive(True), None),
            ("Python, no signatures on some",
             lambda: without_descriptor_signatures(streamed_archive(False), unsigned), None),
            ("Python, Zip64 forced, no signatures on some",
             lambda: without_descriptor_signatures(streamed_archive(True), unsigned), None),
            ("engine -fz -", lambda: self.engine_streamed(), None),
            ("engine -fz -, encrypted", lambda: self.engine_streamed("-P", "pass word"), "pass word"),
            ("engine -fz -, encrypted, no signatures on some",
             lambda: without_descriptor_signatures(self.engine_streamed("-P", "pass word"), unsigned),
             "pass word"),
        ]
        for index, (case, make, password) in enumerate(cases):
            for cut in (False, True):
                with self.subTest(index=index, case=case, directory_cut_off=cut):
                    self.s.close()
                    self.s = Scratch(DRIVER)
                    data = make()
                    check(self.s.file("streamed.zip", data), password=password, expect=contents)
                    if cut:
                        data = cut_in_directory(data)
                    run = self.fix(data, "-FF")
                    self.assertNotIn("no end of stream entry found", run.text)
                    self.assertEqual(check(self.s.full("out.zip"), password=password), contents)
                    if not cut:
                        infos, _ = self.infos()
                        self.assertEqual(infos["big.bin"].comment, b"big" if "Python" in case else b"")
                        self.assertEqual(infos["big.bin"].external_attr >> 16, 0o100640 if "Python" in case
                                         else os.stat(self.s.full("big.bin")).st_mode)


def inner_archive():
    """A ZIP archive to store in a split set: local headers, data descriptors
    and a directory of its own lie among the set's data, and it is long
    enough to cross a split."""
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, method, entry_comment, mode in [
                ("more.bin", noise(70000, 5), zipfile.ZIP_STORED, b"", 0o100644)] + STREAMED:
            archive.writestr(info(name, method, entry_comment, mode), data)
    return bytes(out.data)


class SplitSets(FixCase):
    """Split sets of 64 KiB splits whose entries carry data descriptors and
    run on over split ends: -FF brings back every member byte for byte, and
    nothing else."""

    def fresh(self):
        self.s.close()
        self.s = Scratch(DRIVER)

    def make_set(self, files, *words):
        for name, data in files.items():
            self.s.file(name, data)
        run = self.s.zip("-s", "64k", *words, "set.zip", *files)
        self.assertEqual(run.code, 0, run.text)
        return self.set_files()

    def set_files(self):
        return {name: self.s.read(name) for name in self.s.names() if name.startswith("set.")}

    def salvage(self, expect, password=None, lost=()):
        before = self.set_files()
        run = self.s.zip("-FF", "set.zip", "--out", "fixed.zip")
        self.assertEqual(run.code, 0, run.text)
        self.assertEqual(self.set_files(), before, "the set changed")
        self.assertEqual(self.s.temp_files(), [])
        check(self.s.full("fixed.zip"), password=password, expect=expect)
        for name in lost:
            self.assertIn(f"no end of stream entry found: {name}", run.text)
        if not lost:
            self.assertNotIn("no end of stream entry found", run.text)
            self.assertNotIn("no local entry", run.text)
        return run

    def test_every_member_comes_back_over_split_ends(self):
        with open(PASSWORD_FILE) as f:
            built_in = f.read().strip()
        # (words that give descriptors, password to read), stored or deflated,
        # with a ZIP archive stored among the members or not
        for (words, password), stored, inner in itertools.product(
                [(["-e"], built_in), (["-fd"], None)], (True, False), (False, True)):
            with self.subTest(words=words, stored=stored, inner=inner):
                self.fresh()
                # The big file crosses three split ends, the archive one more.
                files = {"big.bin": noise(200_000, 7)}
                if inner:
                    files["inner.zip"] = inner_archive()
                files["small.txt"] = b"a small file\n" * 20
                made = self.make_set(files, *words, *(["-0"] if stored else ["-n", ".zip"]))
                self.assertGreaterEqual(len(made), 4)
                check_split(self.s.full("set.zip"), password=password)
                self.salvage(files, password)

    def test_a_descriptor_at_any_place_near_a_split_end(self):
        # Where the data of the first entry end, against the end of the
        # first split: the descriptor and the next header fit before it, or
        # only the descriptor, or neither, or the data run on past it.
        files = {"big.bin": noise(70000, 8), "small.txt": b"small\n" * 9}
        first = self.make_set(files, "-fd", "-0")["set.z01"]
        name_length, extra_length = struct.unpack_from("<HH", first, 4 + 26)
        self.assertEqual(first[4 + 30:4 + 30 + name_length], b"big.bin")
        data_start = 4 + 30 + name_length + extra_length
        for end in (-72, -60, -44, -32, -28, -24, -20, -16, -12, -8, -1, 0, 1, 8, 27, 28):
            with self.subTest(data_end_past_split_end=end):
                self.fresh()
                files["big.bin"] = noise(65536 + end - data_start, 8)
                self.make_set(files, "-fd", "-0")
                self.salvage(files)

    def test_a_lost_descriptor_loses_only_its_entry(self):
        # The search for the middle entry's descriptor reads to the end of
        # the set; the scan then goes on with the split after its first.
        files = {"big.bin": noise(200_000, 9), "mid.bin": noise(100_000, 10), "small.txt": b"small\n" * 9}
        self.make_set(files, "-fd", "-0")
        mid = files["mid.bin"]
        descriptor = b"PK\x07\x08" + struct.pack("<III", zlib.crc32(mid), len(mid), len(mid))
        damaged = 0
        for name, data in self.set_files().items():
            if descriptor in data:
                self.s.file(name, data.replace(descriptor, bytes(len(descriptor))))
                damaged += 1
        self.assertEqual(damaged, 1)
        self.salvage({"big.bin": files["big.bin"], "small.txt": files["small.txt"]}, lost=["mid.bin"])


    def test_utf8_names_come_back_from_a_set_cut_before_its_directory(self):
        files = {"ünï/日本.bin": noise(150_000, 13), "Grüße.txt": b"gruss\n" * 30, "plain.txt": b"plain\n"}
        last = self.make_set(files, "-0")["set.zip"]
        end = last.rindex(b"PK\x05\x06")
        this_split, directory_split = struct.unpack_from("<HH", last, end + 4)
        self.assertEqual((this_split, directory_split), (2, 2))
        cut = cut_before_directory(last)
        self.assertIn(b"PK\x03\x04", cut)
        self.s.file("set.zip", cut)
        # No end record: not a single-disk archive, the split after set.z02
        # is the .zip one, and go on with it.
        run = self.s.zip("-FF", "set.zip", "--out", "fixed.zip", stdin=b"n\nz\n\n")
        self.assertEqual(run.code, 0, run.text)
        self.assertNotIn("Central Directory found", run.text)
        self.assertEqual(self.s.temp_files(), [])
        self.assert_names_as_marked(self.s.full("fixed.zip"), files, [name for name in files if not name.isascii()])


# A tree as a person makes it under umask 022, files 0644 and directories
# 0755, with names beyond ASCII and without: {name: data, or None for a
# directory}. big: one file crosses the ends of 64 KiB splits.
def mode_tree(big=False):
    return {"ünï/": None, "ünï/日本.txt": noise(150_000, 14) if big else b"nihon\n" * 40,
            "Grüße.txt": noise(2000, 12), "plain/": None, "plain/a.txt": b"plain a\n"}


NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

# (extractor, its command line for an archive and a directory to extract into)
EXTRACTORS = [
    ("unzip", lambda archive, into: ["unzip", "-q", archive, "-d", into]),
    ("bsdtar", lambda archive, into: ["bsdtar", "-xf", archive, "-C", into]),
    ("7z x", lambda archive, into: ["7z", "x", "-y", "-bd", "-o" + into, archive]),
]

# Run as nobody: the SHA-256 of every file that user can read, the listing
# of every directory that user can list, else why not.
READ_BACK = """
import hashlib, json, os, sys
seen = {}
for name in json.loads(sys.argv[2]):
    path = os.path.join(sys.argv[1], name)
    try:
        if name.endswith("/"):
            seen[name] = sorted(os.listdir(path))
        else:
            with open(path, "rb") as f:
                seen[name] = hashlib.sha256(f.read()).hexdigest()
    except OSError as error:
        seen[name] = error.strerror
print(json.dumps(seen))
"""


def go_mode(entry):
    """(directory, permission bits) as Go's archive/zip FileHeader.Mode()
    gives them for the entry: a Unix mode from the high 16 bits of the
    external attributes of an entry from Unix or macOS, the MS-DOS
    attributes of one from MS-DOS, NTFS or VFAT, and a trailing slash."""
    attributes = entry.external_attr
    directory, permissions = False, 0
    if entry.create_system in (3, 19):
        directory, permissions = stat.S_ISDIR(attributes >> 16), (attributes >> 16) & 0o777
    elif entry.create_system in (0, 11, 14):
        directory = bool(attributes & 0x10)
        permissions = 0o777 if directory else 0o666
        if attributes & 0x01:
            permissions &= ~0o222
    return directory or entry.filename.endswith("/"), permissions


class SalvagedModes(FixCase):
    """-FF of an archive cut just before its central directory takes every
    entry from its local header alone. Each must extract as it did before
    the cut: an ordinary user reads every file and lists every directory,
    whatever the extractor, and every name keeps its UTF-8 text and bit 11."""

    def make_tree(self, tree):
        for name, data in tree.items():
            if data is None:
                os.makedirs(self.s.full(name), exist_ok=True)
                os.chmod(self.s.full(name), 0o755)
            else:
                os.chmod(self.s.file(name, data), 0o644)

    def engine_archive(self, tree, *words, archive="engine.zip"):
        self.make_tree(tree)
        tops = sorted({name.split("/")[0] for name in tree})
        run = self.s.zip(*words, "-r", archive, *tops, preexec=lambda: os.umask(0o022))
        self.assertEqual(run.code, 0, run.text)
        return self.s.read(archive)

    def zipfile_archive(self, tree):
        self.make_tree(tree)
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in tree:
                archive.write(self.s.full(name), name)
        return out.getvalue()

    def salvage_set(self, tree):
        """-FF of an engine split set whose last split is cut just before
        its central directory."""
        self.engine_archive(tree, "-s", "64k", "-0", archive="set.zip")
        last = self.s.read("set.zip")
        end = last.rindex(b"PK\x05\x06")
        self.assertEqual(struct.unpack_from("<HH", last, end + 4), (2, 2))
        self.s.file("set.zip", cut_before_directory(last))
        # Not a single-disk archive; the split after set.z02 is the .zip one.
        run = self.s.zip("-FF", "set.zip", "--out", "out.zip", stdin=b"n\nz\n\n")
        self.assertEqual(run.code, 0, run.text)
        return run

    def extract_as_nobody(self, label, command, archive):
        """Extracts the archive as nobody under umask 022 into a directory of
        its own; returns that directory and what nobody reads back there."""
        nobody = pwd.getpwnam("nobody")
        into = self.s.full("by " + label)
        os.mkdir(into)
        os.chown(into, nobody.pw_uid, nobody.pw_gid)
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", HOME=into)
        result = subprocess.run(NOBODY + ["sh", "-c", 'umask 022 && exec "$@"', "sh", *command(archive, into)],
                                capture_output=True, env=env)
        self.assertEqual(result.returncode, 0, (label, result.stdout, result.stderr))
        result = subprocess.run(NOBODY + [sys.executable, "-c", READ_BACK, into, json.dumps(list(self.tree))],
                                capture_output=True, env=env, check=True)
        return into, json.loads(result.stdout)

    def assert_extracts_as_before(self, path, tree):
        expect = {name: data or b"" for name, data in tree.items()}
        marked = [name for name in tree if not name.isascii()]
        self.assert_names_as_marked(path, expect, marked)
        self.tree = tree
        with zipfile.ZipFile(path) as archive:
            entries = archive.infolist()
        self.assertEqual(sorted(entry.filename for entry in entries), sorted(tree))
        for entry in entries:
            name = entry.filename
            # Names with bit 11 come from Unix, so unzip reads them as UTF-8.
            self.assertEqual(entry.create_system, 3 if name in marked else 0, name)
            directory, permissions = go_mode(entry)
            self.assertEqual(directory, name.endswith("/"), name)
            self.assertEqual(permissions >> 6, 0o7 if directory else 0o6, (name, oct(permissions)))
        os.chmod(self.s.path, 0o755)
        os.chmod(path, 0o644)
        # Every file's SHA-256, every directory's listing.
        readable = {name: hashlib.sha256(data).hexdigest() if data is not None else
                    sorted(other[len(name):].rstrip("/") for other in tree if other != name and other.startswith(name))
                    for name, data in tree.items()}
        for label, command in EXTRACTORS:
            with self.subTest(extractor=label):
                into, seen = self.extract_as_nobody(label, command, path)
                self.assertEqual(seen, readable)
                if label == "unzip":
                    modes = {name: stat.S_IMODE(os.stat(os.path.join(into, name)).st_mode) for name in tree}
                    self.assertEqual(modes, {name: 0o755 if data is None else 0o644
                                             for name, data in tree.items()})

    def test_salvaged_entries_extract_as_before_the_cut(self):
        # (writer, how the cut archive is salvaged into out.zip)
        cases = [
            ("the engine", lambda tree: self.fix(cut_before_directory(self.engine_archive(tree)), "-FF")),
            ("Python's zipfile", lambda tree: self.fix(cut_before_directory(self.zipfile_archive(tree)), "-FF")),
            ("an engine split set", self.salvage_set),
        ]
        for writer, salvage in cases:
            with self.subTest(writer=writer):
                self.s.close()
                self.s = Scratch(DRIVER)
                tree = mode_tree(big=writer == "an engine split set")
                run = salvage(tree)
                self.assertNotIn("Central Directory found", run.text)
                self.assert_extracts_as_before(self.s.full("out.zip"), tree)


def java_style_huge_archive(path):
    """Writes at path an archive whose first entry, over 4 GiB of zeros,
    was streamed as Java's writer streams one: a local header with no Zip64
    field, then a data descriptor with 8-byte sizes; a small entry follows.
    Returns the huge entry's (CRC, uncompressed size)."""
    size = (1 << 32) + (1 << 20)
    chunk = bytes(64 << 20)
    deflater = zlib.compressobj(1, zlib.DEFLATED, -15)
    tail = b"after the huge one\n"
    central = []
    with open(path, "wb") as out:
        def local(name, flags, crc, csize, usize):
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, 0, 0x5321, crc, csize, usize,
                                  len(name), 0) + name)

        local(b"huge.bin", 8, 0, 0, 0)
        crc, compressed = 0, 0
        for start in range(0, size, len(chunk)):
            piece = chunk[:min(len(chunk), size - start)]
            crc = zlib.crc32(piece, crc)
            block = deflater.compress(piece)
            compressed += len(block)
            out.write(block)
        block = deflater.flush()
        compressed += len(block)
        out.write(block)
        out.write(struct.pack("<IIQQ", 0x08074B50, crc, compressed, size))
        zip64 = struct.pack("<HHQQ", 1, 16, size, compressed)
        central.append((b"huge.bin", 45, 8, crc, 0xFFFFFFFF, 0xFFFFFFFF, zip64, 0))
        offset = out.tell()
        small = zlib.compressobj(9, zlib.DEFLATED, -15)
        small_data = small.compress(tail) + small.flush()
        local(b"tail.txt", 0, zlib.crc32(tail), len(small_data), len(tail))
        out.write(small_data)
        central.append((b"tail.txt", 20, 0, zlib.crc32(tail), len(small_data), len(tail), b"", offset))
        start = out.tell()
        for name, version, flags, entry_crc, csize, usize, extra, at in central:
            out.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, version, flags, 8, 0, 0x5321,
                                  entry_crc, csize, usize, len(name), len(extra), 0, 0, 0, 0o100644 << 16, at)
                      + name + extra)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, out.tell() - start, start, 0))
    return crc, size


class HugeStreamedEntry(FixCase):
    def test_an_entry_past_4_GiB_streamed_without_a_local_Zip64_field_comes_back(self):
        crc, size = java_style_huge_archive(self.s.full("streamed.zip"))
        run = self.s.zip("-FF", "streamed.zip", "--out", "out.zip")
        self.assertEqual(run.code, 0, run.text)
        out = self.s.full("out.zip")
        report = check_archive(out)
        self.assertTrue(report.ok, report.problems)
        for command in (["unzip", "-t", "-qq", out], ["bsdtar", "-tf", out]):
            result = subprocess.run(command, capture_output=True)
            self.assertEqual(result.returncode, 0, (command, result.stdout, result.stderr))
        self.assertEqual(seven_zip_problems(out), [])
        with zipfile.ZipFile(out) as archive:
            infos = {entry.filename: entry for entry in archive.infolist()}
            self.assertEqual((infos["huge.bin"].CRC, infos["huge.bin"].file_size), (crc, size))
            with archive.open("huge.bin") as member:  # checks the CRC at its end
                read = 0
                while block := member.read(64 << 20):
                    read += len(block)
            self.assertEqual(read, size)
            self.assertEqual(archive.read("tail.txt"), b"after the huge one\n")


class Fix(FixCase):
    def test_smashed_local_header_loses_only_its_entry(self):
        data = smash_local_header(plain_archive(), "dir/noise.bin")
        run = self.fix(data, "-F")
        self.assertIn("Fix archive (-F) - assume mostly intact archive", run.text)
        expect = dict(CONTENTS)
        del expect["dir/noise.bin"]
        self.assertEqual(check(self.s.full("out.zip")), expect)
        infos, comment = self.infos()
        self.assertEqual(infos["last.txt"].comment, b"the last comment")


def main():
    global DRIVER, PASSWORD_FILE
    DRIVER = os.path.abspath(sys.argv.pop(1))
    PASSWORD_FILE = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
