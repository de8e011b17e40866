"""Tests of the ZIP checker: archives from independent writers (Python's zipfile,
bsdtar) must pass; hand-made faults, one rule broken each, must be reported.

Usage: zipcheck_test.py
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import zipcheck  # noqa: E402
from zip_entry_data import TraditionalCipher  # noqa: E402
from zip_fixtures import DOS_TIME, build, deflate, extra, split_archive  # noqa: E402

TEXT = b"the quick brown fox jumps over the lazy dog\n" * 40


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


class NonSeekable(io.RawIOBase):
    """A write-only stream that cannot seek, so that zipfile writes data descriptors."""

    def __init__(self, stream):
        self.stream = stream

    def writable(self):
        return True

    def write(self, data):
        self.stream.write(data)
        return len(data)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="zipcheck-test-")
        self.addCleanup(shutil.rmtree, self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as stream:
            stream.write(data)
        return path

    def assertSound(self, path, **options):
        report = zipcheck.check_archive(path, **options)
        self.assertEqual(report.problems, [], path)
        return report

    def assertReported(self, path, fragment, **options):
        problems = zipcheck.check_archive(path, **options).problems
        self.assertTrue(any(fragment in problem for problem in problems),
                        f"{fragment!r} not among {problems}")
        return problems


def python_archive(path, members, compression=zipfile.ZIP_DEFLATED, seekable=True, force_zip64=False,
                   comment=b""):
    """Writes `members` ({name: data}) with Python's zipfile."""
    with open(path, "wb") as stream:
        target = stream if seekable else NonSeekable(stream)
        with zipfile.ZipFile(target, "w", compression) as archive:
            for name, data in members.items():
                info = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
                info.compress_type = compression
                with archive.open(info, "w", force_zip64=force_zip64) as member:
                    member.write(data)
            archive.comment = comment
    return path


MEMBERS = {"a.txt": TEXT, "dir/": b"", "dir/b.bin": os.urandom(3000), "empty": b"", "ünïcode.txt": b"x"}


class PythonArchives(Scratch):
    def test_archives_from_zipfile_pass(self):
        cases = [dict(), dict(compression=zipfile.ZIP_STORED), dict(comment=b"an archive comment"),
                 dict(seekable=False), dict(seekable=False, compression=zipfile.ZIP_STORED),
                 dict(force_zip64=True), dict(force_zip64=True, seekable=False)]
        for index, options in enumerate(cases):
            with self.subTest(index=index, options=options):
                path = python_archive(self.path(f"{index}.zip"), MEMBERS, **options)
                report = self.assertSound(path)
                self.assertEqual([entry.name for entry in report.entries], list(MEMBERS))
                self.assertEqual(report.comment, options.get("comment", b""))

    def test_empty_archive_passes(self):
        with zipfile.ZipFile(self.path("empty.zip"), "w"):
            pass
        self.assertEqual(self.assertSound(self.path("empty.zip")).entries, [])

    def test_more_than_65535_entries_need_and_pass_the_zip64_end_records(self):
        path = self.path("many.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
            for number in range(65540):
                archive.writestr(f"{number}", b"")
        report = self.assertSound(path)
        self.assertTrue(report.zip64)
        self.assertEqual(len(report.entries), 65540)

    def test_many_entries_with_a_wrong_end_record_count(self):
        path = self.path("many.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
            for number in range(65536):
                archive.writestr(f"{number}", b"")
        data = bytearray(read_bytes(path))
        struct.pack_into("<H", data, len(data) - 22 + 10, 7)
        self.write("many.zip", data)
        self.assertReported(path, "end record's total entries 7 differs from the Zip64 end record's 65536")


class BsdtarArchives(Scratch):
    def setUp(self):
        super().setUp()
        if not shutil.which("bsdtar"):
            self.skipTest("bsdtar missing (libarchive-tools)")
        self.tree = self.path("tree")
        os.makedirs(os.path.join(self.tree, "sub"))
        for name, data in (("text.txt", TEXT * 20), ("random.bin", os.urandom(70000)),
                           ("sub/ünï.txt", b"caf\xc3\xa9\n"), ("sub/empty", b"")):
            with open(os.path.join(self.tree, name), "wb") as stream:
                stream.write(data)

    def bsdtar(self, name, *options):
        path = self.path(name)
        subprocess.run(["bsdtar", "--format", "zip", *options, "-cf", path, "-C", self.tree, "."], check=True)
        return path

    def test_archives_from_bsdtar_pass(self):
        for index, options in enumerate([[], ["--options", "zip:compression=store"], ["--options", "zip:zip64"],
                                         ["--options", "zip:hdrcharset=UTF-8"]]):
            with self.subTest(options=options):
                report = self.assertSound(self.bsdtar(f"{index}.zip", *options))
                self.assertIn("./random.bin", [entry.name for entry in report.entries])

    def test_encrypted_archive_checks_with_its_password_only(self):
        path = self.bsdtar("secret.zip", "--options", "zip:encryption=zipcrypt", "--passphrase", "s3cret")
        self.assertSound(path, password="s3cret")
        self.assertSound(path)
        # bsdtar's encryption headers are random, and a wrong password passes
        # an entry's one check byte once in 256: that entry then fails on its
        # data instead. Of a few wrong passwords, one fails every entry there.
        for wrong in (f"wrong{n}" for n in range(8)):
            problems = self.assertReported(path, "check byte", password=wrong)
            if all("wrong password or a bad header" in problem for problem in problems):
                break
        else:
            self.fail(problems)


def encrypted_entry(name, data, password, method=8):
    """An entry encrypted with the traditional cipher, its check byte the CRC's high byte."""
    crc = zlib.crc32(data)
    cipher = TraditionalCipher(password)
    packed = deflate(data) if method == 8 else data
    head = cipher.encrypt(b"\x5a" * 11 + bytes([crc >> 24]))
    return dict(name=name, data=data, method=method, flags=1, packed=head + cipher.encrypt(packed))


class Encryption(Scratch):
    def test_crc_checked_entries_open_in_zipfile_and_pass(self):
        path = self.write("crc.zip", build([encrypted_entry("a.txt", TEXT, b"pw"),
                                            encrypted_entry("b.bin", b"stored bytes", b"pw", method=0)]))
        with zipfile.ZipFile(path) as archive:
            self.assertEqual(archive.read("a.txt", pwd=b"pw"), TEXT)
            self.assertEqual(archive.read("b.bin", pwd=b"pw"), b"stored bytes")
        self.assertSound(path, password=b"pw")
        self.assertSound(path)

    def test_encrypted_faults(self):
        short = dict(encrypted_entry("a", b"", b"pw", method=0), packed=b"\x01" * 5)
        wrong_size = dict(encrypted_entry("a", b"abc", b"pw", method=0), central=dict(usize=4), local=dict(usize=4))
        damaged = encrypted_entry("a", TEXT, b"pw")
        damaged["packed"] = damaged["packed"][:20] + bytes([damaged["packed"][20] ^ 1]) + damaged["packed"][21:]
        cases = [([short], None, "shorter than the 12-byte encryption header"),
                 ([wrong_size], None, "encrypted stored data holds 3 bytes"),
                 ([encrypted_entry("a", TEXT, b"pw")], b"other", "check byte"),
                 ([damaged], b"pw", "")]
        for index, (entries, password, fragment) in enumerate(cases):
            with self.subTest(index=index):
                problems = self.assertReported(self.write(f"{index}.zip", build(entries)), fragment,
                                               password=password)
                self.assertTrue(problems)


def entries(**first):
    """Three entries: a deflated text, a stored binary and another deflated text; `first` changes the first."""
    return [dict(dict(name="a.txt", data=TEXT), **first), dict(name="b.bin", data=bytes(range(256)), method=0),
            dict(name="c.txt", data=TEXT[:100])]


def crc(data):
    return zlib.crc32(data)


def descriptor(*values, signed=True, wide=False):
    return (b"PK\x07\x08" if signed else b"") + struct.pack("<IQQ" if wide else "<III", *values)


class HandMadeArchives(Scratch):
    def test_well_formed_hand_made_archives_pass(self):
        packed = deflate(TEXT)
        name_crc = struct.pack("<I", crc(b"a.txt"))
        timestamp_local = extra(0x5455, b"\x03" + struct.pack("<II", 1700000000, 1700000001))
        timestamp_central = extra(0x5455, b"\x03" + struct.pack("<I", 1700000000))
        uid_gid = extra(0x7875, b"\x01\x04" + struct.pack("<I", 1000) + b"\x04" + struct.pack("<I", 100))
        zip64_local = extra(1, struct.pack("<QQ", 0, 0))
        cases = [
            entries(flags=8, local=dict(crc=0, csize=0, usize=0), descriptor=descriptor(crc(TEXT), len(packed),
                                                                                        len(TEXT))),
            entries(flags=8, descriptor=descriptor(crc(TEXT), len(packed), len(TEXT), signed=False)),
            entries(flags=8, local=dict(crc=0, csize=0xFFFFFFFF, usize=0xFFFFFFFF, version=45),
                    central=dict(version=45), local_extra=zip64_local,
                    descriptor=descriptor(crc(TEXT), len(packed), len(TEXT), wide=True)),
            entries(local=dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF, version=45), central=dict(version=45),
                    local_extra=extra(1, struct.pack("<QQ", len(TEXT), len(packed)))),
            entries(central=dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF, offset=0xFFFFFFFF, version=45),
                    local=dict(version=45),
                    central_extra=extra(1, struct.pack("<QQQ", len(TEXT), len(packed), 0))),
            entries(local_extra=extra(0x7075, b"\x01" + name_crc + "ä.txt".encode()) + timestamp_local + uid_gid,
                    central_extra=extra(0x7075, b"\x01" + name_crc + "ä.txt".encode()) + timestamp_central + uid_gid),
            entries(name="ä.txt", flags=0x800),
        ]
        for index, case in enumerate(cases):
            with self.subTest(index=index):
                path = self.write(f"{index}.zip", build(case))
                with zipfile.ZipFile(path) as archive:
                    self.assertIsNone(archive.testzip())
                self.assertSound(path)

    def test_faults_in_headers_and_data(self):
        packed = deflate(TEXT)
        cases = [
            (entries(local=dict(crc=1), central=dict(crc=1)), "data has CRC-32 0x"),
            (entries(local=dict(crc=1)), "local header's CRC-32 0x00000001 differs"),
            (entries(local=dict(csize=3)), "local header's compressed size 3 differs"),
            (entries(local=dict(usize=3)), "local header's uncompressed size 3 differs"),
            (entries(local=dict(method=0)), "local header's compression method 0 differs"),
            (entries(local=dict(time=DOS_TIME + 1)), "date-time"),
            (entries(local=dict(version=45)), "local header's version needed 45 differs"),
            (entries(local=dict(version=10), central=dict(version=10)), "version needed 10 is below the 20"),
            (entries(central=dict(flags=0x800)), "general purpose flags differ: local 0x0000, central 0x0800"),
            (entries(local=dict(name=b"A.txt")), "local header names 'A.txt'"),
            (entries(name=b"\xff.txt", flags=0x800), "marks the name as UTF-8"),
            (entries(central_extra=extra(0x7075, b"\x01" + struct.pack("<I", crc(b"other")) + b"a.txt")),
             "Unicode Path extra field holds CRC"),
            (entries(central_extra=struct.pack("<HH", 0x5455, 20) + b"\x01abcd"), "claims 20 bytes"),
            (entries(local_extra=b"\x00\x00\x00"), "extra field block ends in 3 stray byte(s)"),
            (entries(central_extra=extra(0x5455, b"\x01") + extra(0x5455, b"\x01")), "appears twice"),
            (entries(local_extra=extra(0x5455, b"\x03" + b"\x00" * 4)), "extended timestamp extra field is 5 bytes"),
            (entries(central_extra=extra(1, struct.pack("<QQ", len(TEXT), len(packed)))),
             "Zip64 extra field holds 16 bytes; the placeholder fields (none) need 0"),
            (entries(central=dict(usize=0xFFFFFFFF)),
             "Zip64 placeholder in uncompressed size but no Zip64 extra field"),
            (entries(central=dict(usize=0xFFFFFFFF, offset=0xFFFFFFFF), central_extra=extra(1, b"\x00" * 8)),
             "placeholder fields (uncompressed size, local header offset) need 16"),
            (entries(local=dict(usize=0xFFFFFFFF)), "local header: Zip64 placeholder in uncompressed size but no"),
            (entries(packed=packed[:-3]), "deflate stream is not finished"),
            (entries(packed=packed + b"xyz"), "deflate stream ends 3 byte(s) before the end"),
            (entries(packed=b"\xff" * 20), "deflate data is corrupt"),
            (entries(method=0, central=dict(usize=len(TEXT) + 1), local=dict(usize=len(TEXT) + 1)),
             "stored data is"),
            (entries(flags=8, descriptor=descriptor(crc(TEXT) ^ 1, len(packed), len(TEXT))),
             "does not agree with the central header"),
            (entries(flags=8), "does not agree with the central header"),
            (entries(flags=8, descriptor=descriptor(crc(TEXT), len(packed), len(TEXT), wide=True)),
             "has 64-bit sizes but the entry has no Zip64 extra field"),
            (entries(flags=8, local=dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF, version=45), central=dict(version=45),
                     local_extra=extra(1, bytes(16)), descriptor=descriptor(crc(TEXT), len(packed), len(TEXT))),
             "has 32-bit sizes but the entry has a Zip64 extra field"),
            (entries(method=12), "compression method 12 is not one this checker can verify"),
        ]
        for index, (case, fragment) in enumerate(cases):
            with self.subTest(index=index, fragment=fragment):
                self.assertReported(self.write(f"{index}.zip", build(case)), fragment)

    def test_faults_in_layout_and_end_record(self):
        whole = build(entries())
        size = len(whole) - 22 - struct.unpack_from("<I", whole, len(whole) - 22 + 16)[0]
        directory = struct.unpack_from("<I", whole, len(whole) - 22 + 16)[0]
        twice = entries()
        twice[1] = dict(twice[0], central=dict(offset=0))
        last_local = zipfile.ZipFile(io.BytesIO(whole)).getinfo("c.txt").header_offset
        after = bytearray(whole[:directory + size] + whole[last_local:directory] + whole[-22:])
        struct.pack_into("<I", after, whole.rindex(b"PK\x01\x02") + 42, directory + size)
        cases = [
            (bytes(after), f"entry 'c.txt': local header at offset {directory + size} does not lie before the central"),
            (build(twice), "entry 'a.txt' at offset 0 overlaps entry 'a.txt'"),
            (build(entries(central=dict(offset=3))), "no local header at offset 3"),
            (build([dict(name="a", data=b"12345678", method=0, local=dict(csize=12, usize=12),
                         central=dict(csize=12, usize=12))]), "overlaps"),
            (build(entries(), end=dict(entries_total=4, entries_here=4)), "central header 4 of 4 missing"),
            (build(entries(), end=dict(entries_total=2, entries_here=2)), "more central headers follow the 2"),
            (build(entries(), end=dict(entries_here=2)), "end records count 2 entries on the last split, 3"),
            (build(entries(), end=dict(size=size + 1)), f"give the directory size {size + 1}, its headers take {size}"),
            (build(entries(), end=dict(size=size - 1)), f"give the directory size {size - 1}"),
            (build(entries(), end=dict(offset=directory - 1)), f"give the directory offset {directory - 1} but"),
            (build(entries(), end=dict(offset=directory + 2)), "central header 1 of 3 missing"),
            (build(entries(), end=dict(offset=0xFFFFFFFF)), "the Zip64 placeholder 0xFFFFFFFF but there is no Zip64"),
            (build(entries(), end=dict(this_disk=0xFFFF)), "split number is 0xFFFF but no Zip64 locator"),
            (whole + b"junk", "4 stray byte(s) follow the end record's comment"),
            (whole[:-2] + b"\x09\x00", "comment of 9 bytes runs past the end of the file"),
            (whole[:-22] + b"\x00" * 5 + whole[-22:], "5 stray byte(s) lie between the central directory"),
            (whole[:len(whole) // 2], "no end of central directory record found"),
        ]
        for index, (data, fragment) in enumerate(cases):
            with self.subTest(index=index, fragment=fragment):
                self.assertReported(self.write(f"{index}.zip", data), fragment)

    def test_missing_file_is_a_problem(self):
        self.assertReported(self.path("absent.zip"), "cannot read the archive")


class Zip64EndRecords(Scratch):
    """Whole archives whose end records the splitter rewrote in Zip64 form."""

    def zip64_archive(self):
        whole = build(entries())
        path = self.path("z.zip")
        split_archive(whole, path, size=len(whole) * 2, zip64=True, marker=False)
        return path, bytearray(read_bytes(path))

    def test_zip64_end_records_pass_and_zipfile_reads_them(self):
        path, _ = self.zip64_archive()
        self.assertTrue(self.assertSound(path).zip64)
        with zipfile.ZipFile(path) as archive:
            self.assertIsNone(archive.testzip())

    def test_faults_in_zip64_end_records(self):
        def patched(form, offset_from_end, change):
            _, data = self.zip64_archive()
            value = struct.unpack_from(form, data, len(data) - offset_from_end)[0]
            struct.pack_into(form, data, len(data) - offset_from_end, change(value))
            return data

        locator = 22 + 20
        record = locator + 56
        cases = [
            (patched("<H", 22 - 10, lambda _: 5), "end record's total entries 5 differs from the Zip64 end record's 3"),
            (patched("<I", 22 - 12, lambda _: 99), "end record's directory size 99 differs"),
            (patched("<Q", locator - 8, lambda value: value + 1), "Zip64 end record 1 byte(s) after where it lies"),
            (patched("<Q", locator - 8, lambda value: value - 1), "Zip64 end record 1 byte(s) before where it lies"),
            (patched("<I", locator - 16, lambda _: 2), "split 0 of 2 (4.z01) is missing"),
            (patched("<I", locator - 16, lambda _: 0xFFFFFFF0), "split 0 of 4294967280 (5.z01) is missing"),
            (patched("<Q", record - 4, lambda _: 43), "size field 43 is below 44"),
            (patched("<Q", record - 4, lambda value: value + 1), "of size 57 does not end where the locator begins"),
            (patched("<Q", record - 32, lambda _: 2), "more central headers follow the 2"),
            (patched("<Q", record - 32, lambda _: 4), "central header 4 of 4 missing"),
            (patched("<H", record - 14, lambda _: 20), "Zip64 end record's version needed 20 is below 45"),
        ]
        for index, (data, fragment) in enumerate(cases):
            with self.subTest(index=index, fragment=fragment):
                self.assertReported(self.write(f"{index}.zip", data), fragment)


class DamagedBytes(Scratch):
    def test_damage_anywhere_gives_problems_not_exceptions(self):
        sources = [build(entries(flags=8, descriptor=descriptor(crc(TEXT), len(deflate(TEXT)), len(TEXT)))),
                   build([encrypted_entry("a.txt", TEXT, b"pw")]),
                   read_bytes(python_archive(self.path("w.zip"), MEMBERS))]
        split_archive(sources[0], self.path("z.zip"), size=10 ** 6, zip64=True, marker=False)
        sources.append(read_bytes(self.path("z.zip")))
        rng = random.Random(11)
        for round_number in range(300):
            data = bytearray(rng.choice(sources))
            at = rng.randrange(len(data))
            change = rng.randrange(3)
            if change == 0:
                data[at] = rng.randrange(256)
            elif change == 1:
                del data[at:at + rng.randint(1, 16)]
            else:
                data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
            with self.subTest(round=round_number):
                zipcheck.check_archive(self.write("d.zip", data), password="pw")


class Prefix(Scratch):
    def test_data_in_front_is_reported_or_allowed(self):
        whole = read_bytes(python_archive(self.path("w.zip"), MEMBERS))
        path = self.write("sfx.zip", b"#!/bin/sh\n" + b"x" * 90 + whole)
        self.assertReported(path, "leave out 100 byte(s) of data in front of it")
        self.assertEqual(self.assertSound(path, allow_prefix=True).prefix, 100)

    def test_data_in_front_that_the_offsets_count_passes(self):
        path = self.write("front.zip", b"x" * 100)
        with zipfile.ZipFile(path, "a") as archive:
            archive.writestr("a.txt", TEXT)
        self.assertEqual(self.assertSound(path).prefix, 0)

    def test_data_in_front_of_a_split_archive(self):
        whole = read_bytes(python_archive(self.path("w.zip"), MEMBERS))
        paths = split_archive(whole, self.path("s.zip"), size=2000)
        self.write(paths[0], b"p" * 64 + read_bytes(paths[0]))
        self.assertReported(paths[-1], "leave out 64 byte(s)")
        self.assertEqual(self.assertSound(paths[-1], allow_prefix=True).prefix, 64)


class Splits(Scratch):
    def whole(self, **options):
        members = {f"f{number}.txt": os.urandom(200) + TEXT[:number * 40] for number in range(12)}
        return read_bytes(python_archive(self.path("w.zip"), members, **options))

    def test_split_archives_pass(self):
        cases = [dict(size=64), dict(size=1000), dict(size=1000, zip64=True), dict(size=64, zip64=True),
                 dict(size=700, marker=False), dict(size=10 ** 6)]
        for seekable in (True, False):
            whole = self.whole(seekable=seekable)
            for index, options in enumerate(cases):
                with self.subTest(seekable=seekable, options=options):
                    directory = self.path(f"{seekable}-{index}")
                    os.mkdir(directory)
                    paths = split_archive(whole, os.path.join(directory, "s.zip"), **options)
                    report = self.assertSound(paths[-1])
                    self.assertEqual(report.splits, paths)
                    self.assertEqual(len(report.entries), 12)

    def test_more_than_99_splits_are_named_z100_on(self):
        whole = read_bytes(python_archive(self.path("w.zip"), {"r.bin": os.urandom(8000)}, zipfile.ZIP_STORED))
        paths = split_archive(whole, self.path("s.zip"), size=64)
        self.assertGreater(len(paths), 100)
        self.assertEqual(os.path.basename(paths[99]), "s.z100")
        self.assertEqual(self.assertSound(paths[-1]).splits, paths)

    def cut_inside(self, whole, what, zip64=False, **options):
        """Splits with one cut 5 bytes into the first record `what` of the archive (marker included)."""
        body = b"PK\x07\x08" + whole
        starts = {"local header": lambda: body.index(b"PK\x03\x04", 10),
                  "central header": lambda: body.index(b"PK\x01\x02", body.index(b"PK\x01\x02") + 4),
                  "data descriptor": lambda: body.index(b"PK\x07\x08", 4),
                  "Zip64 end record": lambda: len(body) - 22,
                  "Zip64 locator": lambda: len(body) - 22 + 56}
        return split_archive(whole, self.path("s.zip"), cuts=[starts[what]() + 5], zip64=zip64, **options)

    def test_records_that_cross_a_split_are_reported(self):
        cases = [("local header", False, False), ("central header", False, False),
                 ("data descriptor", True, False), ("Zip64 end record", False, True), ("Zip64 locator", False, True)]
        for what, descriptors, zip64 in cases:
            with self.subTest(what=what):
                paths = self.cut_inside(self.whole(seekable=not descriptors), what, zip64=zip64)
                self.assertEqual(len(paths), 2)
                problems = self.assertReported(paths[-1], "at s.z01 offset ")
                self.assertTrue(any(what in problem and "crosses the end of its split" in problem
                                    for problem in problems), problems)

    def test_faults_in_split_archives(self):
        def directory_patch(paths, form, offset, value):
            data = bytearray(read_bytes(paths[-1]))
            struct.pack_into(form, data, len(data) - 22 + offset, value)
            self.write(paths[-1], data)

        def first_central_disk(paths, value):
            for path in paths:
                data = bytearray(read_bytes(path))
                at = data.find(b"PK\x01\x02")
                if at >= 0:
                    struct.pack_into("<H", data, at + 34, value)
                    self.write(path, data)
                    return

        cases = [(lambda paths: os.remove(paths[1]), "split 1 of"),
                 (lambda paths: directory_patch(paths, "<H", 8, 0), "end records count 0 entries on the last split"),
                 (lambda paths: directory_patch(paths, "<H", 6, 0), "central header 1 of 12 missing"),
                 (lambda paths: first_central_disk(paths, 2), "no local header at s.z03"),
                 (lambda paths: first_central_disk(paths, 999), "on split 999 but the archive has")]
        for index, (damage, fragment) in enumerate(cases):
            with self.subTest(fragment=fragment):
                directory = self.path(str(index))
                os.mkdir(directory)
                paths = split_archive(self.whole(), os.path.join(directory, "s.zip"), size=900)
                damage(paths)
                self.assertReported(paths[-1], fragment)


class CommandLine(Scratch):
    def run_checker(self, *words):
        return subprocess.run([sys.executable, os.path.join(HERE, "zipcheck.py"), *words], capture_output=True,
                              text=True, timeout=120)

    def test_exit_status_and_one_line_per_problem(self):
        good = python_archive(self.path("good.zip"), MEMBERS)
        result = self.run_checker(good)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        bad = self.write("bad.zip", build(entries(local=dict(crc=1), central=dict(crc=1))))
        result = self.run_checker(bad)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), zipcheck.check_archive(bad).problems)

    def test_password_and_prefix_options(self):
        secret = self.write("secret.zip", build([encrypted_entry("a.txt", TEXT, b"pw")]))
        self.assertEqual(self.run_checker(secret, "--password", "pw").returncode, 0)
        self.assertEqual(self.run_checker(secret, "--password", "no").returncode, 1)
        whole = read_bytes(python_archive(self.path("w.zip"), MEMBERS))
        prefixed = self.write("sfx.zip", b"z" * 7 + whole)
        self.assertEqual(self.run_checker(prefixed).returncode, 1)
        result = self.run_checker(prefixed, "--allow-prefix")
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        self.assertIn("7 byte(s)", result.stderr)

    def test_assert_sound_raises_with_the_problems(self):
        bad = self.write("bad.zip", build(entries(local=dict(method=0))))
        with self.assertRaises(zipcheck.ZipCheckError) as caught:
            zipcheck.assert_sound(bad)
        self.assertIn("compression method 0 differs", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
