"""End-to-end tests of what -FF puts in its output: only entries that a
reader can take. An entry cut inside its data leaves nothing behind, bytes
of a program that look like a local header are no entry, and an input that
cannot be read at all salvages nothing, so no archive at the output path is
replaced. Every archive the engine writes is held against the independent
readers.

Usage: salvage_output_e2e.py PATH-TO-ENGINE-DRIVER PATH-TO-WRAPPED-DEMO
"""
import io
import os
import struct
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, noise, raw_entries  # noqa: E402
from zip_fixtures import build, extra  # noqa: E402

DRIVER = None
DEMO = None  # the build's orvane-demo, a program wrapped by wrap_app
NOBODY = 65534


def cut_before_directory(data):
    end = data.rindex(b"PK\x05\x06")
    return data[:struct.unpack_from("<I", data, end + 16)[0]]


def data_span(data, name):
    """[start, end) of the entry's data in the archive."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        entry = archive.getinfo(name)
    name_length, extra_length = struct.unpack_from("<HH", data, entry.header_offset + 26)
    start = entry.header_offset + 30 + name_length + extra_length
    return start, start + entry.compress_size


class SalvageCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def fresh(self):
        self.s.close()
        self.s = Scratch(DRIVER)

    def salvage(self, archive, out="out.zip", stdin=b"", code=0, user=None):
        before = self.s.read(archive) if os.path.isfile(self.s.full(archive)) else None
        run = self.s.zip("-FF", archive, "--out", out, stdin=stdin, user=user)
        self.assertEqual(run.code, code, run.text + run.stderr.decode(errors="replace"))
        if before is not None:
            self.assertEqual(self.s.read(archive), before, "the damaged archive changed")
        self.assertEqual(self.s.temp_files(), [], "a temporary file was left")
        return run

    def assert_only_whole_entries(self, archive, expect):
        """The archive holds exactly these members, and its entries fill it
        up to the central directory: a reader that goes by local headers
        meets nothing else there."""
        path = self.s.full(archive)
        check(path, expect=expect)
        data = self.s.read(archive)
        with zipfile.ZipFile(path) as archive:
            directory = archive.start_dir
        self.assertEqual(b"".join(raw_entries(path).values()), data[:directory])
        with open(path, "rb") as f:
            streamed = subprocess.run(["bsdtar", "-tf", "-"], stdin=f, capture_output=True)
        self.assertEqual(streamed.returncode, 0, streamed.stderr)
        self.assertEqual(streamed.stdout.decode().splitlines(), list(expect))


class EntryCutInsideItsData(SalvageCase):
    """An archive cut inside its last entry's data, as an interrupted
    download leaves it: -FF keeps the whole entries and no part of the cut
    one, and -FF of its output gives the same entries again."""

    KEEP = b"keep me\n" * 40
    STORED = noise(6000, 1)
    DEFLATED = b"".join(b"line %d of the last file\n" % n for n in range(400))

    def made_by(self, writer, last):
        self.s.file("keep.txt", self.KEEP)
        self.s.file("last.txt", last)
        stored = last is self.STORED
        if writer == "the engine":
            self.assertEqual(self.s.zip(*(["-0"] if stored else []), "made.zip", "keep.txt", "last.txt").code, 0)
        elif writer == "7-Zip":
            subprocess.run(["7z", "a", "-tzip", "-mx0" if stored else "-mx5", "made.zip", "keep.txt", "last.txt"],
                           cwd=self.s.path, capture_output=True, check=True)
        else:
            with zipfile.ZipFile(self.s.full("made.zip"), "w") as archive:
                method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
                archive.write(self.s.full("keep.txt"), "keep.txt", method)
                archive.write(self.s.full("last.txt"), "last.txt", method)
        whole = self.s.read("made.zip")
        with zipfile.ZipFile(io.BytesIO(whole)) as archive:
            self.assertEqual(archive.namelist(), ["keep.txt", "last.txt"])
            self.assertEqual(archive.getinfo("last.txt").compress_type,
                             zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
        return whole

    def test_the_cut_entry_leaves_nothing_behind(self):
        for writer in ("the engine", "Python's zipfile", "7-Zip"):
            for kind, last in (("stored", self.STORED), ("deflated", self.DEFLATED)):
                for place in ("first byte", "middle", "last byte"):
                    with self.subTest(writer=writer, kind=kind, cut_after=place):
                        self.fresh()
                        whole = self.made_by(writer, last)
                        start, end = data_span(whole, "last.txt")
                        cut = {"first byte": start + 1, "middle": (start + end) // 2, "last byte": end - 1}[place]
                        self.s.file("cut.zip", whole[:cut])
                        run = self.salvage("cut.zip", out="fixed.zip")
                        self.assertIn("entry truncated: last.txt", run.text)
                        expect = {"keep.txt": self.KEEP}
                        self.assert_only_whole_entries("fixed.zip", expect)
                        again = self.salvage("fixed.zip", out="again.zip")
                        self.assertNotIn("truncated", again.text)
                        self.assert_only_whole_entries("again.zip", expect)
                        self.assertEqual(raw_entries(self.s.full("again.zip")), raw_entries(self.s.full("fixed.zip")))


# A program's code may hold the four bytes of a local header signature;
# what follows them there is no header any reader takes.
def header_lookalike(name, local_extra, size=40):
    return (struct.pack("<4sHHHIIIIHH", b"PK\x03\x04", 20, 0, 0, 0x5A8C5221, 0, size, size, len(name),
                        len(local_extra)) + name + local_extra + noise(size, 7))


class LocalHeaderLookalikes(SalvageCase):
    FILES = {"first.txt": b"the first member\n" * 30, "second.bin": noise(3000, 2)}

    def program_then_archive(self, lookalike, entries):
        """A program holding the lookalike, an archive of the entries after
        it, cut before its central directory."""
        program = noise(5000, 3) + lookalike + noise(5000, 4)
        return program + cut_before_directory(build(entries))

    def test_bytes_that_no_reader_takes_for_a_header_are_skipped(self):
        # (case, the bytes from the signature on, warning)
        cases = [
            ("a signature and zero bytes", b"PK\x03\x04" + bytes(26), "Illegal empty file name in local header"),
            ("a NUL in the name", header_lookalike(b"_\x12\x07\x00\x00\x00\x00\x00N\x8e", b""),
             "Illegal NUL byte in file name in local header"),
            ("a field running past the block", header_lookalike(b"x.txt", struct.pack("<HH", 0x1200, 4787) + noise(40, 5)),
             "Illegal extra field length in local header:  4787"),
            ("a second field running past the block",
             header_lookalike(b"x.txt", extra(0x5455, b"\x01abcd") + struct.pack("<HH", 0x9999, 9)),
             "Illegal extra field length in local header:  9"),
        ]
        entries = [dict(name=name, data=data) for name, data in self.FILES.items()]
        for case, bytes_there, warning in cases:
            with self.subTest(case=case):
                self.fresh()
                self.s.file("program.bin", self.program_then_archive(bytes_there, entries))
                run = self.salvage("program.bin", stdin=b"y\n")
                check(self.s.full("out.zip"), expect=self.FILES)
                self.assertIn(warning, run.text)

    def test_extra_blocks_that_writers_make_are_taken(self):
        # (case, extra block of the first entry's local header)
        cases = [
            ("an unknown field", extra(0x9999, b"unknown to the engine")),
            ("an empty field", extra(0xCAFE, b"")),
            ("an empty field at the very end", extra(0x5455, b"\x01abcd") + extra(0xCAFE, b"")),
            ("a field that fills the block", extra(0x9999, bytes(300))),
        ]
        for case, local_extra in cases:
            with self.subTest(case=case):
                self.fresh()
                entries = [dict(name="first.txt", data=self.FILES["first.txt"], local_extra=local_extra),
                           dict(name="second.bin", data=self.FILES["second.bin"])]
                self.s.file("cut.zip", cut_before_directory(build(entries)))
                run = self.salvage("cut.zip", stdin=b"y\n")
                self.assertNotIn("Illegal", run.text)
                with zipfile.ZipFile(self.s.full("out.zip")) as archive:
                    self.assertEqual(archive.getinfo("first.txt").extra, local_extra)
                check(self.s.full("out.zip"), expect=self.FILES)

    def test_a_wrapped_program_cut_at_its_directory_gives_back_its_members(self):
        with zipfile.ZipFile(DEMO) as archive:
            members = {entry.filename: archive.read(entry) for entry in archive.infolist()}
            directory = archive.start_dir
        with open(DEMO, "rb") as f:
            self.s.file("demo.cut", f.read(directory))
        self.salvage("demo.cut", stdin=b"y\n")
        check(self.s.full("out.zip"), expect=members)


class NothingToRead(SalvageCase):
    """-FF that can read neither the archive nor any split of it ends as
    -F does, and an archive at the output path stays as it was."""

    def test_an_input_that_cannot_be_read_leaves_the_output_alone(self):
        # (case, makes in.zip, the user who runs, the system's reason)
        def unreadable():
            os.chmod(self.s.file("in.zip", cut_before_directory(build([dict(name="a.txt", data=b"a")]))), 0)

        cases = [
            ("missing", lambda: None, None, "No such file or directory"),
            ("a directory", lambda: os.mkdir(self.s.full("in.zip")), None, "Is a directory"),
            ("unreadable to its owner", unreadable, NOBODY, "Permission denied"),
        ]
        for case, make, user, reason in cases:
            with self.subTest(case=case):
                self.fresh()
                make()
                self.s.file("good.txt", b"good\n")
                self.assertEqual(self.s.zip("good.zip", "good.txt").code, 0)
                before = self.s.read("good.zip")
                if user is not None:
                    for name in [""] + self.s.names():
                        os.chown(self.s.full(name), user, user)
                run = self.salvage("in.zip", out="good.zip", code=18, user=user)
                self.assertIn(f"zip I/O error: {reason}\nzip error: File not found or no read permission (in.zip)",
                              run.text)
                self.assertNotIn("zip file empty", run.text)
                self.assertEqual(self.s.read("good.zip"), before)

    def test_a_split_set_without_its_zip_split_is_salvaged_from_the_others(self):
        files = {"first.bin": noise(120_000, 5), "second.bin": noise(200_000, 6)}
        for name, data in files.items():
            self.s.file(name, data)
        self.assertEqual(self.s.zip("-0", "-s", "64k", "set.zip", *files).code, 0)
        self.assertEqual([n for n in self.s.names() if n.startswith("set.")],
                         ["set.z01", "set.z02", "set.z03", "set.z04", "set.zip"])
        os.remove(self.s.full("set.zip"))
        # second.bin runs on into the missing split: the set ends there.
        run = self.salvage("set.zip", out="fixed.zip", stdin=b"e\n")
        self.assertIn("could not open input archive: set.zip", run.text)
        self.assertIn("Could not find:\n  set.z05", run.text)
        check(self.s.full("fixed.zip"), expect={"first.bin": files["first.bin"]})


def main():
    global DRIVER, DEMO
    DRIVER = os.path.abspath(sys.argv.pop(1))
    DEMO = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
