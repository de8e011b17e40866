"""End-to-end tests of entry compression through engine_driver: the flag
bits each level gives, with and without encryption and data descriptors,
and line ends translated (-l, -ll) across every way a file is read: whole,
in chunks past the whole-file buffer, and streamed from standard input.
Every archive is checked by the project's checker, Python's zipfile (which
checks each CRC), unzip -t, bsdtar and 7z t; translated entries also by
what bsdtar -x writes.

Usage: entry_compression_e2e.py PATH-TO-ENGINE-DRIVER
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_runs import Scratch, check, local_zip64_fields  # noqa: E402

DRIVER = None
ENCRYPTED, LEVEL_MAX, LEVEL_FAST, DESCRIPTOR = 1, 2, 4, 8


def text(size, seed):
    words = [b"alpha ", b"beta ", b"gamma\n", b"delta ", b"epsilon\n"]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])


class CompressionCase(unittest.TestCase):
    def setUp(self):
        self.s = Scratch(DRIVER)
        self.addCleanup(self.s.close)

    def zip_ok(self, *words, **options):
        run = self.s.zip(*words, **options)
        self.assertEqual(run.code, 0, run.text + run.stderr.decode(errors="replace"))
        return run


def flags_of(archive_bytes):
    """{name: (central flags, local flags)}."""
    path_flags = {}
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as archive:
        for info in archive.infolist():
            local = struct.unpack("<H", archive_bytes[info.header_offset + 6:info.header_offset + 8])[0]
            path_flags[info.filename] = (info.flag_bits, local)
    return path_flags


class FlagBits(CompressionCase):
    def test_level_bits_with_and_without_encryption_and_descriptors(self):
        self.s.file("t.txt", text(30000, 1))
        # Where the local header is rewritten the level bits stay (an
        # encrypted entry keeps bit 3 and its descriptor); an entry that
        # ends with a descriptor has its local header's flags, without them.
        for level, bits in (("-0", 0), ("-1", LEVEL_FAST), ("-2", LEVEL_FAST), ("-3", 0), ("-7", 0),
                            ("-8", LEVEL_MAX), ("-9", LEVEL_MAX)):
            for password in (None, "pass word"):
                for to_pipe in (False, True):
                    with self.subTest(level=level, password=password, to_pipe=to_pipe):
                        words = [level] + (["-P", password] if password else [])
                        if to_pipe:
                            run = self.zip_ok(*words, "-", "t.txt")
                            data = run.stdout
                        else:
                            archive = f"a{level}{'e' if password else ''}.zip"
                            self.zip_ok(*words, archive, "t.txt")
                            data = self.s.read(archive)
                        self.s.file("check.zip", data)
                        self.assertEqual(check(self.s.full("check.zip"), password=password),
                                         {"t.txt": text(30000, 1)})
                        encrypted = ENCRYPTED if password else 0
                        if to_pipe:
                            expect = encrypted | DESCRIPTOR
                        elif password:
                            expect = encrypted | DESCRIPTOR | bits
                        else:
                            expect = bits
                        self.assertEqual(flags_of(data)["t.txt"], (expect, expect))


class StoredFallback(CompressionCase):
    def test_only_a_file_under_16_kb_that_does_not_shrink_is_stored(self):
        # Incompressible data of every size and every way of deflating:
        # read ahead, whole, in pieces, in chunks past the whole-file
        # buffer, and streamed from standard input.
        sizes = {"15.bin": 16383, "16.bin": 16384, "100k.bin": 100000, "ahead.bin": 300000,
                 "pieces.bin": 3 << 20, "chunks.bin": (8 << 20) + 3}
        files = {name: random.Random(size).randbytes(size) for name, size in sizes.items()}
        for name, data in files.items():
            self.s.file(name, data)
        run = self.zip_ok("a.zip", *files)
        check(self.s.full("a.zip"), expect=files)
        self.zip_ok("i.zip", "-", stdin=files["100k.bin"])
        check(self.s.full("i.zip"), expect={"-": files["100k.bin"]})
        with zipfile.ZipFile(self.s.full("a.zip")) as archive:
            methods = {info.filename: info.compress_type for info in archive.infolist()}
        with zipfile.ZipFile(self.s.full("i.zip")) as archive:
            methods["-"] = archive.infolist()[0].compress_type
        stored = {name for name, method in methods.items() if method == zipfile.ZIP_STORED}
        self.assertEqual(stored, {"15.bin"}, run.text)
        self.assertEqual(set(methods.values()), {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED})


def random_printable(size, seed):
    rng = random.Random(seed)
    return bytes(32 + rng.randrange(95) for _ in range(size))


def with_nul_at(data, at):
    return data[:at] + b"\0" + data[at + 1:]


class TextBit(CompressionCase):
    def test_the_text_bit_is_what_deflate_reports(self):
        # Bit 0 of the internal attributes: 1 when deflate reports the data
        # as text (zlib's judgement on the literals of its first block), 0
        # for binary data and for entries that deflate never saw.
        rows = [
            # name, data, words before the archive, text bit
            ("text.txt", text(300000, 1), [], 1),
            ("binary.bin", b"\0" + text(300000, 2), [], 0),
            ("tiny.txt", b"abc", [], 1),  # stored, as deflate did not shrink it: deflate judged it
            # A NUL past the first 16383 bytes: within the first block of
            # text that deflates well, past it in text that hardly shrinks.
            ("late-nul-deflates.txt", with_nul_at(text(300000, 3), 20000), [], 0),
            ("late-nul-random.txt", with_nul_at(random_printable(300000, 4), 20000), [], 1),
            ("pieces.txt", text(3 << 20, 5), [], 1),
            ("suffix.zip", text(30000, 6), [], 0),  # stored by its name
            ("level0.txt", text(30000, 7), ["-0"], 0),
        ]
        for name, data, words, bit in rows:
            with self.subTest(name=name):
                self.s.file(name, data)
                self.zip_ok(*words, f"{name}.zip", name)
                with zipfile.ZipFile(self.s.full(f"{name}.zip")) as archive:
                    self.assertEqual(archive.getinfo(name).internal_attr & 1, bit)
                check(self.s.full(f"{name}.zip"), expect={name: data})
        # Standard input goes through zlib itself.
        self.zip_ok("stdin.zip", "-", stdin=with_nul_at(random_printable(300000, 4), 20000))
        with zipfile.ZipFile(self.s.full("stdin.zip")) as archive:
            self.assertEqual(archive.getinfo("-").internal_attr & 1, 1)


def lf_to_crlf(data):
    """-l: every LF gets a CR before it."""
    return data.replace(b"\n", b"\r\n")


def repeated_line(size):
    """One line over and over: deflate's first block covers megabytes."""
    return (b"the same line again\n" * (size // 20 + 1))[:size]


def with_byte_at(data, at, byte):
    return data[:at] + bytes([byte]) + data[at + 1:]


class TranslatedTextBit(CompressionCase):
    def text_bit(self, name, data, *words):
        """The text bit deflate gives the file's entry, the run, and the
        archive after every reader checked that it holds expect."""
        self.s.file(name, data)
        archive = self.s.full(f"{name}.zip")
        run = self.zip_ok(*words, archive, name)
        with zipfile.ZipFile(archive) as zf:
            return zf.getinfo(name).internal_attr & 1, run, archive

    def test_translated_data_get_the_text_bit_of_the_same_bytes_untranslated(self):
        # The bit is judged on the bytes deflate's first block sees, after
        # translation: -l may make a file far larger than its size says.
        control = 0x01
        big = repeated_line(2 << 20)
        rows = [
            # mode, name, file, words, text bit
            ("-l", "big-control", with_byte_at(big, len(big) - 1000, control), [], 0),
            ("-l", "big", big, [], 1),
            ("-l", "small-control", with_byte_at(big[:40000], 39000, control), [], 0),
            ("-l", "past-buffer-control", with_byte_at(repeated_line(9 << 20), 3 << 20, control), [], 0),
            ("-l", "big-control-stored", with_byte_at(big, len(big) - 1000, control), ["-0"], 0),
            ("-ll", "big-control", with_byte_at(lf_to_crlf(big), len(big) - 1000, control), [], 0),
            ("-ll", "big", lf_to_crlf(big), [], 1),
            ("-ll", "small-control", with_byte_at(lf_to_crlf(big[:40000]), 39000, control), [], 0),
            ("-ll", "big-control-stored", with_byte_at(lf_to_crlf(big), len(big) - 1000, control), ["-0"], 0),
        ]
        for mode, name, data, words, bit in rows:
            with self.subTest(mode=mode, name=name):
                translated = (lf_to_crlf if mode == "-l" else crlf_to_lf)(data)
                self.assertNotEqual(translated, data)
                translated_bit, run, archive = self.text_bit(f"t{mode}{name}", data, mode, *words)
                check(archive, expect={f"t{mode}{name}": translated})
                plain_bit, _, _ = self.text_bit(f"plain{mode}{name}", translated, *words)
                self.assertEqual((translated_bit, plain_bit), (bit, bit))
                self.assertEqual(f"{mode} used on binary file - corrupted?" in run.text, bit == 0 and not words,
                                 run.text)


def crlf_to_lf(data):
    """-ll: a CR before an LF goes; a Ctrl-Z that ends the file goes."""
    data = data.replace(b"\r\n", b"\n")
    return data[:-1] if data.endswith(b"\x1a") else data


class LineEnds(CompressionCase):
    def dos_text(self, size, seed):
        """Text with CR LF line ends, and CRs, CR LF pairs and Ctrl-Zs at and
        around every 16 KB boundary and every power of two."""
        data = bytearray(text(size, seed).replace(b"\n", b"\r\n")[:size])
        rng = random.Random(seed)
        marks = set()
        for boundary in list(range(16384, size, 16384)) + [1 << k for k in range(4, size.bit_length())]:
            for offset in (-2, -1, 0, 1):
                marks.add(boundary + offset)
        for position in sorted(p for p in marks if 0 <= p < size - 1):
            choice = rng.randrange(4)
            if choice == 0:
                data[position] = 0x0D             # a lone CR
            elif choice == 1:
                data[position:position + 2] = b"\r\n"
            elif choice == 2:
                data[position] = 0x1A             # a Ctrl-Z inside stays
            else:
                data[position:position + 2] = b"\r\r"
        return bytes(data)

    def test_translation_whatever_the_reads(self):
        files = {
            "small.txt": self.dos_text(40000, 1),
            "ends-cr.txt": self.dos_text(20000, 2) + b"\r",
            "ends-ctrlz.txt": self.dos_text(20000, 3) + b"\r\n\x1a",
            # Past the whole-file buffer of 8 MiB: read in chunks.
            "large.txt": self.dos_text((8 << 20) + 40000, 4) + b"\x1a",
        }
        for name, data in files.items():
            self.s.file(name, data)
        for mode, translate in (("-ll", crlf_to_lf), ("-l", lambda d: d.replace(b"\n", b"\r\n"))):
            with self.subTest(mode=mode):
                archive = f"t{mode}.zip"
                self.zip_ok(mode, archive, *files)
                contents = check(self.s.full(archive))
                for name, data in files.items():
                    self.assertTrue(contents[name] == translate(data), f"{mode} {name}")
                # Standard input is streamed in 16 KB blocks.
                piped = files["ends-ctrlz.txt"] + files["small.txt"]
                archive = f"stdin{mode}.zip"
                self.zip_ok(mode, archive, "-", stdin=piped)
                self.assertTrue(check(self.s.full(archive))["-"] == translate(piped), mode)

    def test_a_nul_past_the_judged_block_leaves_the_file_text_on_every_path(self):
        # -l judges a file on its first 8192 bytes, -ll on its first 16383:
        # a NUL just past them is data of a text file, translated alike
        # whether the file is stored, deflated whole, in pieces, in chunks
        # past the whole-file buffer, or streamed from standard input.
        for mode, judged, translate in (("-l", 8192, lambda d: d.replace(b"\n", b"\r\n")),
                                        ("-ll", 16383, crlf_to_lf)):
            with self.subTest(mode=mode):
                files = {}
                for name, size in (("whole.txt", 40000), ("pieces.txt", 3 << 20), ("chunks.txt", (8 << 20) + 5000)):
                    data = bytearray(text(size, size) if mode == "-l" else self.dos_text(size, size))
                    data[judged] = 0
                    files[name] = bytes(data)
                    self.s.file(name, files[name])
                run = self.zip_ok(mode, f"d{mode}.zip", *files)
                contents = check(self.s.full(f"d{mode}.zip"))
                for name, data in files.items():
                    self.assertTrue(contents[name] == translate(data), name)
                # Deflate finds the NUL in its first block: binary data
                # that were translated.
                self.assertIn(f"{mode} used on binary file - corrupted?", run.text)
                self.assertNotIn("has binary so", run.text)
                self.zip_ok(mode, "-0", f"s{mode}.zip", "whole.txt")
                self.assertTrue(check(self.s.full(f"s{mode}.zip"))["whole.txt"] == translate(files["whole.txt"]))
                self.zip_ok(mode, f"i{mode}.zip", "-", stdin=files["pieces.txt"])
                self.assertTrue(check(self.s.full(f"i{mode}.zip"))["-"] == translate(files["pieces.txt"]))

    def bsdtar_extracts(self, path, streamed):
        """{name: bytes} that bsdtar -x writes from the archive, read as a
        file or streamed through a pipe."""
        out = tempfile.mkdtemp(dir=self.s.path)
        with open(path, "rb") as archive:
            command = ["bsdtar", "-xf", "-" if streamed else path, "-C", out]
            result = subprocess.run(command, stdin=archive if streamed else None, capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        contents = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as extracted:
                contents[name] = extracted.read()
        return contents

    def test_translated_entries_with_descriptors_extract_to_the_translated_bytes(self):
        # With -fd and on standard output the sizes follow the data: the
        # local header must not say the file's size before translation.
        files = {"unix.txt": text(30000, 1), "dos.txt": self.dos_text(40000, 2),
                 "big.txt": text(3 << 20, 3), "binary.bin": random.Random(4).randbytes(30000)}
        for name, data in files.items():
            self.s.file(name, data)
        for mode, translate in (("-l", lf_to_crlf), ("-ll", crlf_to_lf)):
            expect = {name: data if name == "binary.bin" else translate(data) for name, data in files.items()}
            for level in ("-6", "-0"):
                for output in ("-fd", "stdout"):
                    with self.subTest(mode=mode, level=level, output=output):
                        archive = self.s.full(f"{mode}{level}{output}.zip")
                        if output == "stdout":
                            run = self.zip_ok(mode, level, "-", *files)
                            self.s.file(archive, run.stdout)
                        else:
                            self.zip_ok(mode, level, "-fd", archive, *files)
                        self.assertEqual({f for f, _ in flags_of(self.s.read(archive)).values()}, {DESCRIPTOR})
                        check(archive, expect=expect)
                        for streamed in (False, True):
                            self.assertTrue(self.bsdtar_extracts(archive, streamed) == expect, streamed)
        # A binary file, judged so before its header is written, is left as
        # it is: its archive is the one written without -l.
        path = self.s.full("binary.bin")
        os.utime(path, (1700000000, 1700000000))
        self.zip_ok("-fd", "plain.zip", "binary.bin")
        for mode in ("-l", "-ll"):
            with self.subTest(mode=mode):
                os.utime(path, (1700000000, 1700000000))  # its time field holds the access time
                self.zip_ok(mode, "-fd", f"m{mode}.zip", "binary.bin")
                self.assertEqual(self.s.read(f"m{mode}.zip"), self.s.read("plain.zip"))

    def test_standard_input_from_a_file_with_descriptors_extracts_to_the_translated_bytes(self):
        # Redirected from a file, standard input has a size: the one before
        # translation, which the local header must not carry.
        for mode, data, translate in (("-l", text(300000, 5), lf_to_crlf),
                                      ("-ll", self.dos_text(300000, 6), crlf_to_lf)):
            source = self.s.file(f"in{mode}.txt", data)
            expect = {"-": translate(data)}
            for level in ("-6", "-0"):
                for output in ("-fd", "stdout"):
                    with self.subTest(mode=mode, level=level, output=output):
                        archive = self.s.full(f"stdin{mode}{level}{output}.zip")
                        with open(source, "rb") as stdin:
                            if output == "stdout":
                                run = self.zip_ok(mode, level, "-", "-", stdin=stdin)
                                self.s.file(archive, run.stdout)
                            else:
                                self.zip_ok(mode, level, "-fd", archive, "-", stdin=stdin)
                        check(archive, expect=expect)
                        with zipfile.ZipFile(archive) as opened:
                            info = opened.getinfo("-")
                        self.assertTrue(info.flag_bits & DESCRIPTOR)
                        _, local_sizes = local_zip64_fields(archive)["-"]
                        self.assertIn(local_sizes, ((0, 0), (info.file_size, info.compress_size)))
                        for streamed in (False, True):
                            self.assertTrue(self.bsdtar_extracts(archive, streamed) == expect, streamed)

    def test_lf_to_crlf_doubling_past_the_file_size(self):
        # Every byte a line end: the translated data are twice the file.
        data = b"\n" * 200000
        self.s.file("lines.txt", b"x" + data)
        self.zip_ok("-l", "a.zip", "lines.txt")
        self.assertEqual(check(self.s.full("a.zip"))["lines.txt"], b"x" + b"\r\n" * 200000)


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
