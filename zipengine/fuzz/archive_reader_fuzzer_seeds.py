"""Writes seed archives for the archive reader fuzzer: a byte of options,
then an archive (zipfile's, and hand-made ones with Zip64 records, Unicode
Path fields, data descriptors and data in front)."""
import io
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "checker"))
import zip_fixtures  # noqa: E402


def zipfile_archive(method, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        archive.comment = comment
        archive.writestr("a.txt", b"hello hello hello\n" * 4)
        archive.writestr("dir/", b"")
        archive.writestr("na\u00efve.txt", b"x")
    return buffer.getvalue()


def zip64_archive():
    data = zip_fixtures.build([dict(name="big", data=b"abc" * 20, central_extra=zip_fixtures.extra(
        1, struct.pack("<QQQ", 60, len(zip_fixtures.deflate(b"abc" * 20)), 0)),
        central=dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF, offset=0xFFFFFFFF))])
    body, end = data[:-22], data[-22:]
    fields = dict(zip(("this_disk", "directory_disk", "entries_here", "entries_total", "size", "offset"),
                      struct.unpack("<4sHHHHIIH", end)[1:7]))
    return (body + zip_fixtures.zip64_end_records(fields, 0, len(body), 1)
            + zip_fixtures.end_record(dict(fields, entries_here=0xFFFF, entries_total=0xFFFF, size=0xFFFFFFFF,
                                           offset=0xFFFFFFFF)))


def unicode_path_archive():
    field = zip_fixtures.extra(0x7075, b"\x01" + struct.pack("<I", zlib.crc32(b"n.txt")) + "\u00f1.txt".encode())
    return zip_fixtures.build([dict(name="n.txt", data=b"data", local_extra=field, central_extra=field)])


def descriptor(data, packed, signed=True, wide=False):
    return ((b"PK\x07\x08" if signed else b"")
            + struct.pack("<IQQ" if wide else "<III", zlib.crc32(data), len(packed), len(data)))


def descriptor_archive(signed=True, wide=False):
    """A deflated and a stored entry, each followed by its data descriptor."""
    deflated, stored = b"stream" * 10, b"stored"
    packed = zip_fixtures.deflate(deflated)
    return zip_fixtures.build([
        dict(name="s", data=deflated, flags=8, descriptor=descriptor(deflated, packed, signed, wide),
             local=dict(crc=0, csize=0, usize=0)),
        dict(name="t", data=stored, method=0, flags=8, descriptor=descriptor(stored, stored, signed, wide),
             local=dict(crc=0, csize=0, usize=0))])


def split_set(archive, at):
    """The archive behind a spanning marker as a set of two splits, the first
    one ending at offset at of the archive, its end record saying split 2
    of 2 (its offsets are left as they were: the salvage does not read
    them): two bytes of the first split's length, then both splits."""
    last = bytearray(archive[at:])
    end = last.rindex(b"PK\x05\x06")
    struct.pack_into("<HH", last, end + 4, 1, 1)
    first = b"PK\x07\x08" + archive[:at]
    return struct.pack("<H", len(first)) + first + bytes(last)


# Where the first data descriptor of descriptor_archive() begins.
FIRST_DESCRIPTOR = descriptor_archive().index(b"PK\x07\x08")


SEEDS = [
    (0, zipfile_archive(zipfile.ZIP_STORED)),
    (4, zipfile_archive(zipfile.ZIP_DEFLATED, b"comment")),
    (0, zip64_archive()),
    (2, b"#!stub\n" * 20 + zip64_archive()),
    (1, b"MZ" + b"\0" * 100 + zipfile_archive(zipfile.ZIP_DEFLATED)),
    (0, unicode_path_archive()),
    (8, unicode_path_archive()),
    (0, descriptor_archive()),
    # End record signatures in the comment: one with a whole record after
    # it, one in the comment's last bytes.
    (0, zipfile_archive(zipfile.ZIP_STORED, b"see PK\x05\x06" + bytes(18) + b" and more")),
    (2, b"#!stub\n" * 20 + zipfile_archive(zipfile.ZIP_DEFLATED, b"PK\x05\x06" + bytes(20) + b"PK\x05\x06")),
    # -FF: whole, with the directory cut off, with a second directory, -q.
    (16 | 4, zipfile_archive(zipfile.ZIP_DEFLATED, b"comment")),
    (16 | 32, zipfile_archive(zipfile.ZIP_DEFLATED)[:-30]),
    (16, descriptor_archive() + zipfile_archive(zipfile.ZIP_STORED)),
    (16 | 32, zip64_archive()),
    (16 | 4, unicode_path_archive()),
    # -FF: descriptors without their signature, with 8-byte sizes.
    (16, descriptor_archive(signed=False)),
    (16 | 32, descriptor_archive(wide=True)),
    (16, descriptor_archive(signed=False, wide=True)[:-30]),
    # -FF on split sets: the data run on into the last split, or the
    # descriptor lies at the end of the first one or at the start of the
    # last.
    (64 | 16, split_set(descriptor_archive(), FIRST_DESCRIPTOR - 5)),
    (64 | 16, split_set(descriptor_archive(), FIRST_DESCRIPTOR)),
    (64 | 16 | 32, split_set(descriptor_archive(), FIRST_DESCRIPTOR + 16)),
    (64 | 16, split_set(descriptor_archive(signed=False), FIRST_DESCRIPTOR + 6)),
]

directory = sys.argv[1]
for number, (options, archive) in enumerate(SEEDS):
    with open(os.path.join(directory, f"seed{number}"), "wb") as out:
        out.write(bytes([options]) + archive)
