"""End-to-end tests of archives made by copying other archives: joins,
new split sizes, updates and -U copies of one-split and many-split sets
(the spanning marker goes into a split set once and never into an archive
that is not split, a self-extractor stub stays in front), and copies of
entries whose local Zip64 field was written before their sizes were known
(-fz -fd, or a peer streaming Zip64 entries). Every result is checked by
the independent readers.

Usage: copied_archives_e2e.py PATH-TO-ENGINE-DRIVER
"""
import io
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import EngineRun, check, local_zip64_fields, noise, raw_entries  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checker"))
from seven_zip import seven_zip_problems  # noqa: E402
from zipcheck import check_archive  # noqa: E402

MARKER = b"PK\x07\x08"
LOCAL = b"PK\x03\x04"
STUB = b"#!/bin/sh\nexit 0\n" + bytes(range(256)) * 3
SPLIT = "64k"


class CopyRun(EngineRun):
    def added(self):
        """added.txt on disk; its contents."""
        self.s.file("added.txt", b"added\n")
        return b"added\n"

    def first_split(self, name):
        """The file a set begins with: NAME.z01 when the set has more splits."""
        first = name[:-3] + "z01"
        return first if os.path.exists(self.s.full(first)) else name

    def assert_sound(self, name, expect, preamble=b"", split=False):
        """Checks the archive by every reader that reads it, and how it
        begins: the stub, then the spanning marker once in a split set,
        then a local header."""
        start = self.s.read(self.first_split(name))
        self.assertEqual(start[:len(preamble)], preamble, name)
        rest = start[len(preamble):]
        if split:
            self.assertEqual(rest[:8], MARKER + LOCAL, f"{name} begins {start[:16]!r}")
            report = check_archive(self.s.full(name))
            self.assertTrue(report.ok, report.problems)
            self.assertEqual(sorted(entry.name for entry in report.entries), sorted(expect))
            self.assertEqual(seven_zip_problems(self.s.full(name), preamble=len(preamble)), [])
        else:
            self.assertFalse(os.path.exists(self.s.full(name[:-3] + "z01")), name)
            self.assertEqual(rest[:4], LOCAL, f"{name} begins {start[:16]!r}")
            check(self.s.full(name), expect=expect, preamble=len(preamble))


class SpanningMarker(CopyRun):
    def files(self):
        data = {"small.txt": b"a few words\n" * 40, "noise.bin": noise(150_000, 7), "more.bin": noise(30_000, 8)}
        for name, contents in data.items():
            self.s.file(name, contents)
        return data

    def source(self, kind, data):
        """src.zip as one split, as many splits, or behind a stub (offsets
        counting the stub, as -A leaves them) as one or many splits."""
        size = "10m" if kind.endswith("one") else SPLIT
        if kind.startswith("stub"):
            self.zip_ok("plain.zip", *sorted(data))
            self.s.file("sfx.zip", STUB + self.s.read("plain.zip"))
            self.zip_ok("-A", "sfx.zip")
            self.zip_ok("-s", size, "sfx.zip", "--out", "src.zip")
        else:
            self.zip_ok("-s", size, "src.zip", *sorted(data))
        many = os.path.exists(self.s.full("src.z01"))
        self.assertEqual(many, kind.endswith("many"), kind)
        return STUB if kind.startswith("stub") else b""

    def test_joins_resplits_and_updates_carry_one_marker_at_most(self):
        # Each result is read again: a marker copied as data would pile up.
        operations = [
            ("join", ["-s", "0"], False),
            ("resplit", ["-s", SPLIT], True),
            ("one split", ["-s", "10m"], True),
            ("update", [], None),  # split like the source
            ("copy -U", ["-U", "-s", "0"], False),
        ]
        for kind in ("one", "many", "stub one", "stub many"):
            for label, words, split in operations:
                with self.subTest(source=kind, operation=label):
                    self.fresh()
                    data = self.files()
                    stub = self.source(kind, data)
                    expect = dict(data)
                    extra = []
                    if label == "update":
                        expect["added.txt"] = self.added()
                        extra = ["added.txt"]
                    elif label == "copy -U":
                        del expect["more.bin"]
                        extra = ["noise.bin", "small.txt"]
                    if split is None:
                        split = kind.endswith("many")
                    self.zip_ok(*words, "src.zip", "--out", "out.zip", *extra)
                    self.assert_sound("out.zip", expect, stub, split)
                    # The result read again, split again and joined again.
                    self.zip_ok("-s", SPLIT, "out.zip", "--out", "again.zip")
                    self.assert_sound("again.zip", expect, stub, True)
                    self.zip_ok("-s", "0", "again.zip", "--out", "joined.zip")
                    self.assert_sound("joined.zip", expect, stub, False)

    def test_a_one_split_archive_updated_in_place_loses_its_marker(self):
        data = self.files()
        self.source("one", data)
        added = self.added()
        self.zip_ok("src.zip", "added.txt")
        self.assert_sound("src.zip", dict(data, **{"added.txt": added}))

    def test_markers_that_earlier_copies_piled_up_are_dropped(self):
        # Each copy of a one-split archive used to add a marker in front.
        data = self.files()
        out = io.BytesIO()
        out.write(MARKER * 2)
        with zipfile.ZipFile(out, "a") as archive:
            for name, contents in sorted(data.items()):
                archive.writestr(zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)), contents)
        self.s.file("old.zip", out.getvalue())
        self.zip_ok("-s", "0", "old.zip", "--out", "joined.zip")
        self.assert_sound("joined.zip", data)
        self.zip_ok("-s", "10m", "old.zip", "--out", "split.zip")
        self.assert_sound("split.zip", data, split=True)


class StreamedZip64(io.BytesIO):
    """Written without seeking back: zipfile streams each entry, its sizes
    in a Zip64 descriptor and zeros in the local Zip64 field."""

    def seek(self, *where):
        raise OSError("not seekable")


class DescriptorZip64Copies(CopyRun):
    def files(self):
        data = {"text.txt": b"line of text\n" * 3000, "noise.bin": noise(90_000, 3), "empty": b""}
        for name, contents in data.items():
            self.s.file(name, contents)
        return data

    def sources(self, data):
        """Archives whose local Zip64 fields were written before the sizes
        were known: the engine's -fz -fd, and Python's streamed Zip64."""
        self.zip_ok("-fz", "-fd", "engine.zip", *sorted(data))
        out = StreamedZip64()
        with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as archive:
            for name in sorted(data):
                with archive.open(zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)), "w", force_zip64=True) as member:
                    member.write(data[name])
        self.s.file("python.zip", out.getvalue())
        for name in ("engine.zip", "python.zip"):
            fields = local_zip64_fields(self.s.full(name)).values()
            self.assertTrue(all(values[1] == 0 for _, values in fields), name)
        return ["engine.zip", "python.zip"]

    def assert_fields_agree(self, name):
        for entry, (sizes, values) in local_zip64_fields(self.s.full(name)).items():
            if values is not None and sizes != (0xFFFFFFFF, 0xFFFFFFFF):
                self.assertEqual(values, sizes, f"{name}: {entry}")

    def test_every_copy_passes_every_reader(self):
        data = self.files()
        for source in self.sources(data):
            operations = [
                ("update of another entry", [source, "added.txt"], source),
                ("update under -fz", ["-fz", source, "added.txt"], source),
                ("copy -U", ["-U", source, "text.txt", "noise.bin", "--out", "u.zip"], "u.zip"),
                ("--out", [source, "--out", "o.zip"], "o.zip"),
                ("new split size", ["-s", SPLIT, source, "--out", "s.zip"], "s.zip"),
                ("join", ["-s", "0", "s.zip", "--out", "j.zip"], "j.zip"),
            ]
            original = self.s.read(source)
            for label, words, result in operations:
                with self.subTest(source=source, operation=label):
                    expect = dict(data)
                    self.s.file(source, original)
                    if "added.txt" in words:
                        expect["added.txt"] = self.added()
                    if label == "copy -U":
                        del expect["empty"]
                    self.zip_ok(*words)
                    self.assert_sound(result, expect, split=label == "new split size")
                    if label != "new split size":
                        self.assert_fields_agree(result)

    def test_only_fields_written_before_the_sizes_were_known_go(self):
        # text.txt's header was rewritten after its data, its Zip64 field
        # then holding the sizes; noise.bin's sizes followed its data.
        data = self.files()
        self.zip_ok("-fz", "mixed.zip", "text.txt")
        self.zip_ok("-fz", "-fd", "mixed.zip", "noise.bin")
        old = raw_entries(self.s.full("mixed.zip"))
        before = local_zip64_fields(self.s.full("mixed.zip"))
        expect = {name: data[name] for name in ("text.txt", "noise.bin")}
        # Under -fz the rewritten header is copied as it lies.
        self.zip_ok("-fz", "mixed.zip", "--out", "fz.zip")
        check(self.s.full("fz.zip"), expect=expect)
        self.assertEqual(raw_entries(self.s.full("fz.zip"))["text.txt"], old["text.txt"])
        self.assert_fields_agree("fz.zip")
        # Without it the header sizes go back to 32 bits: the rewritten
        # header's field, which agrees with them, stays as it was, and the
        # other needs none.
        self.zip_ok("mixed.zip", "--out", "plain.zip")
        check(self.s.full("plain.zip"), expect=expect)
        after = local_zip64_fields(self.s.full("plain.zip"))
        self.assertEqual(after["text.txt"][1], before["text.txt"][1])
        self.assertIsNone(after["noise.bin"][1])

    def test_an_encrypted_entry_keeps_its_descriptor_and_loses_the_stale_field(self):
        data = self.files()
        self.zip_ok("-fz", "-fd", "-P", "secret", "locked.zip", *sorted(data))
        self.zip_ok("locked.zip", "--out", "copy.zip")
        check(self.s.full("copy.zip"), password="secret", expect=data)
        self.assert_fields_agree("copy.zip")
        with zipfile.ZipFile(self.s.full("copy.zip")) as archive:
            self.assertTrue(all(info.flag_bits & 0x09 == 0x09 for info in archive.infolist()))


if __name__ == "__main__":
    EngineRun.driver = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
