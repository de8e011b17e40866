"""Writes the archive reader's test archives into a directory: archives of
Python's zipfile and of bsdtar, and hand-made ones no independent writer makes
(central Zip64 fields, a count of 0 for 65536 entries, splits whose directory
spans two splits, data in front of an archive). manifest.txt lists every entry
of the single-file archives as zipfile reads them:
archive, name (hex), CRC, compressed size, size, local header offset, flags."""
import io
import os
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checker"))
import zip_fixtures  # noqa: E402

STUB = bytes(range(256)) * 4 + b"#!stub\n"  # 1031 bytes in front of an archive


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, block):
        self.data += block
        return len(block)


def contents(number):
    return (f"entry {number} ".encode() * (number % 7 + 1)) + bytes(range(number % 200))


def zipfile_archives(out):
    with zipfile.ZipFile(os.path.join(out, "stored.zip"), "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("a.txt", b"hello\n")
        archive.writestr("dir/", b"")
        archive.writestr("dir/b.bin", bytes(range(256)) * 4)
        archive.writestr("na\u00efve.txt", b"unicode name\n")
    with zipfile.ZipFile(os.path.join(out, "deflated.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.comment = b"the archive comment"
        for number in range(5):
            info = zipfile.ZipInfo(f"text/{number}.txt", (2024, 2, 29, 12, 30, 4))
            info.comment = f"comment {number}".encode()
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, contents(number) * 50)
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as archive:
        for number in range(4):
            archive.writestr(f"piped{number}.bin", contents(number) * 30)
    with open(os.path.join(out, "descriptor.zip"), "wb") as target:
        target.write(stream.data)
    with zipfile.ZipFile(os.path.join(out, "zip64_local.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open("forced.bin", "w", force_zip64=True) as member:
            member.write(contents(5) * 100)
        archive.writestr("plain.txt", b"plain\n")
    with zipfile.ZipFile(os.path.join(out, "many.zip"), "w", zipfile.ZIP_STORED) as archive:
        for number in range(70000):
            archive.writestr(f"m/{number:05d}", b"")
    with zipfile.ZipFile(os.path.join(out, "empty.zip"), "w") as archive:
        pass


def bsdtar_archives(out):
    source = os.path.join(out, "bsdtar-source")
    os.makedirs(os.path.join(source, "sub"))
    for name, data in (("one.txt", b"one\n" * 100), ("sub/two.bin", bytes(range(256)) * 20)):
        with open(os.path.join(source, name), "wb") as stream:
            stream.write(data)
    for archive, options in (("bsdtar.zip", []), ("bsdtar_stored.zip", ["--options", "zip:compression=store"]),
                             ("encrypted.zip", ["--options", "zip:encryption=zipcrypt", "--passphrase", "secret"])):
        subprocess.run(["bsdtar", "--format", "zip", *options, "-cf", os.path.join(out, archive),
                        "-C", source, "one.txt", "sub"], check=True)


def with_zip64_end(data, comment=b"", mark_disks=False):
    """The archive `data` (a plain end record last, no comment) with Zip64
    end records in front of an end record that sends readers to them; with
    mark_disks its split numbers are marked too, as some writers do."""
    end = data[-22:]
    _, this_disk, directory_disk, here, total, size, offset, _ = struct.unpack("<4sHHHHIIH", end)
    body = data[:-22]
    fields = dict(this_disk=this_disk, directory_disk=directory_disk, entries_here=here, entries_total=total,
                  size=size, offset=offset)
    records = zip_fixtures.zip64_end_records(fields, 0, len(body), 1)
    # As zipfile writes them: the split numbers stay, the rest is marked.
    marked = dict(fields, entries_here=0xFFFF, entries_total=0xFFFF, size=0xFFFFFFFF, offset=0xFFFFFFFF)
    if mark_disks:
        marked.update(this_disk=0xFFFF, directory_disk=0xFFFF)
    return body + records + zip_fixtures.end_record(marked, comment)


def with_comment(data, comment):
    """The archive `data` (its comment, if any, holds no end record signature)
    with `comment` as its archive comment."""
    end = data.rfind(b"PK\x05\x06")
    return data[:end + 20] + struct.pack("<H", len(comment)) + comment


def central_zip64_archive(mark_disks=False):
    """Two entries whose central sizes and offsets stand in Zip64 fields."""
    first = b"first entry " * 40
    second = b"second"
    first_packed = zip_fixtures.deflate(first)
    second_offset = 30 + len("big/one") + len(first_packed)
    wide = struct.pack("<QQQ", len(first), len(first_packed), 0)
    wide_second = struct.pack("<QQQ", len(second), len(second), second_offset)
    markers = dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF, offset=0xFFFFFFFF, version=45)
    entries = [
        dict(name="big/one", data=first, central_extra=zip_fixtures.extra(1, wide), central=markers,
             local=dict(version=45)),
        dict(name="big/two", data=second, method=0, central_extra=zip_fixtures.extra(1, wide_second),
             central=markers, local=dict(version=45)),
    ]
    return with_zip64_end(zip_fixtures.build(entries), mark_disks=mark_disks)


def unicode_path_archive():
    """A name stored in ASCII with its UTF-8 form in Unicode Path fields of
    both headers, and no UTF-8 flag."""
    stored = b"naive.txt"
    field = zip_fixtures.extra(0x7075, b"\x01" + struct.pack("<I", zlib.crc32(stored)) + "na\u00efve.txt".encode())
    return zip_fixtures.build([dict(name=stored, data=b"unicode path\n" * 20, local_extra=field,
                                    central_extra=field)])


def count_zero_archive(count):
    """`count` empty stored entries and an end record whose 16-bit count
    wrapped to count mod 65536, as old writers left it (no Zip64 records)."""
    locals_ = []
    centrals = []
    offset = 0
    for number in range(count):
        name = f"e{number:05d}".encode()
        header = struct.pack("<4sHHHIIIIHH", b"PK\x03\x04", 10, 0, 0, zip_fixtures.DOS_TIME, 0, 0, 0,
                             len(name), 0) + name
        centrals.append(struct.pack("<4sHHHHIIIIHHHHHII", b"PK\x01\x02", 0x031E, 10, 0, 0,
                                    zip_fixtures.DOS_TIME, 0, 0, 0, len(name), 0, 0, 0, 0, 0o100644 << 16,
                                    offset) + name)
        locals_.append(header)
        offset += len(header)
    directory = b"".join(centrals)
    fields = dict(this_disk=0, directory_disk=0, entries_here=count % 65536, entries_total=count % 65536,
                  size=len(directory), offset=offset)
    return b"".join(locals_) + directory + zip_fixtures.end_record(fields)


def mixed_archive():
    """Entries a copy takes as they lie, between ones it cannot: a data
    descriptor, bytes between two entries, a local header that differs from
    its central one, a long local header."""
    descriptor_data = contents(3) * 9
    packed = zip_fixtures.deflate(descriptor_data)
    descriptor = struct.pack("<4sIII", b"PK\x07\x08", zlib.crc32(descriptor_data), len(packed), len(descriptor_data))
    return zip_fixtures.build([
        dict(name="mixed/0.txt", data=contents(0) * 20, method=0),
        dict(name="mixed/1.txt", data=contents(1) * 20),
        dict(name="mixed/2.txt", data=contents(2) * 20, descriptor=b"\0" * 9),
        dict(name="mixed/3.bin", data=descriptor_data, flags=8, descriptor=descriptor,
             local=dict(crc=0, csize=0, usize=0)),
        dict(name="mixed/4.txt", data=contents(4) * 20, local=dict(version=45)),
        dict(name="mixed/5.txt", data=contents(5) * 20, method=0),
        # A local header of more than 512 bytes.
        dict(name="mixed/" + "long" * 80 + ".txt", data=contents(6) * 20,
             local_extra=zip_fixtures.extra(0xCAFE, bytes(range(200)) * 2)),
    ])


def split_archives(out):
    """A.zip in three splits whose directory starts on the second split and
    runs on into the last one."""
    entries = [dict(name=f"s/{number}.txt", data=contents(number) * 40) for number in range(4)]
    data = zip_fixtures.build(entries)
    info = zipfile.ZipFile(io.BytesIO(data)).infolist()
    directory = zipfile.ZipFile(io.BytesIO(data)).start_dir
    second_central = directory + 46 + len(info[0].filename)
    shift = 4  # the spanning marker in front
    directory_split = os.path.join(out, "split")
    os.makedirs(directory_split)
    zip_fixtures.split_archive(data, os.path.join(directory_split, "spanned.zip"),
                               cuts=[info[2].header_offset + shift + 7, second_central + shift])
    zip_fixtures.split_archive(data, os.path.join(directory_split, "notzip.arc"),
                               cuts=[info[2].header_offset + shift + 7])


def write(out, name, data):
    with open(os.path.join(out, name), "wb") as stream:
        stream.write(data)


def manifest(out, names):
    lines = []
    for archive_name in names:
        with zipfile.ZipFile(os.path.join(out, archive_name)) as archive:
            for info in archive.infolist():
                lines.append("\t".join([archive_name, info.filename.encode().hex(), str(info.CRC),
                                        str(info.compress_size), str(info.file_size), str(info.header_offset),
                                        str(info.flag_bits)]))
    write(out, "manifest.txt", ("\n".join(lines) + "\n").encode())


def main():
    out = sys.argv[1]
    zipfile_archives(out)
    bsdtar_archives(out)
    write(out, "central_zip64.zip", central_zip64_archive())
    write(out, "marked_disks_zip64.zip", central_zip64_archive(mark_disks=True))
    write(out, "unicode_path.zip", unicode_path_archive())
    write(out, "mixed.zip", mixed_archive())
    write(out, "count_zero.zip", count_zero_archive(65536))
    with open(os.path.join(out, "deflated.zip"), "rb") as stream:
        write(out, "sfx.zip", STUB + stream.read())
    write(out, "sfx_zip64.zip", STUB + central_zip64_archive())
    split_archives(out)
    # An end record signature in the comment, with a whole record's worth
    # of bytes after it; and bytes after the comment of a real one.
    fake_end = b"see PK\x05\x06" + bytes(18) + b" and more words"
    with open(os.path.join(out, "deflated.zip"), "rb") as stream:
        deflated = stream.read()
    write(out, "comment_signature.zip", with_comment(deflated, fake_end))
    write(out, "comment_signature_sfx.zip", STUB + with_comment(deflated, fake_end))
    write(out, "comment_signature_zip64.zip", with_comment(central_zip64_archive(), fake_end))
    write(out, "trailing_bytes.zip", deflated + b"bytes after the archive")
    manifest(out, ["stored.zip", "deflated.zip", "descriptor.zip", "zip64_local.zip", "bsdtar.zip",
                   "bsdtar_stored.zip", "central_zip64.zip", "marked_disks_zip64.zip", "unicode_path.zip", "encrypted.zip"])


main()
