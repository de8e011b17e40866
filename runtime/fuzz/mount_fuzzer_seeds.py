#!/usr/bin/python3
"""Writes a few archives with Python's zipfile as seeds for mount_fuzzer."""
import io
import os
import struct
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")  # the duplicate name is meant

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
members = [
    [("a", b"1")],
    [("dir/", b""), ("dir/file.txt", b"hello"), ("../up", b"u"), ("/abs/x", b"x"), ("a/./b/../c", b"c")],
    [("same", b"1"), ("same", b"2"), ("x" * 40, b"long")],
    # Names that order next to "/"; a file with members below it; a directory held implicitly.
    [("d/", b""), ("d/x", b"1"), ("d-1", b"2"), ("d.x", b"3"), ("f", b"4"), ("f/g", b"5"), ("i/j/k", b"6")],
]
for i, entries in enumerate(members):
    buffer = io.BytesIO()
    buffer.write(b"#" * (i * 7))  # data in front of the archive
    with zipfile.ZipFile(buffer, "a") as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data)
    with open(os.path.join(out, f"seed-{i}.zip"), "wb") as f:
        f.write(buffer.getvalue())
# The first seed again with a Zip64 end record and locator before its end record.
with open(os.path.join(out, "seed-0.zip"), "rb") as f:
    data = f.read()
end = data[-22:]
entries, size = struct.unpack_from("<HI", end, 10)
zip64_at = len(data) - 22
zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, entries, entries, size, zip64_at - size)
locator = struct.pack("<IIQI", 0x07064B50, 0, zip64_at, 1)
end = end[:8] + struct.pack("<HH", 0xFFFF, 0xFFFF) + end[12:]
with open(os.path.join(out, "seed-zip64.zip"), "wb") as f:
    f.write(data[:-22] + zip64_end + locator + end)
with open(os.path.join(out, "empty.zip"), "wb") as f:
    f.write(b"PK\x05\x06" + bytes(18))
# Member data to read: stored and deflated, one flagged as encrypted (it is
# decrypted with the built-in password into other bytes), one with sizes
# left to a data descriptor.
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as z:
    z.writestr("stored", b"stored bytes " * 20, compress_type=zipfile.ZIP_STORED)
    z.writestr("deflated", b"deflated bytes " * 40, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("crypt", b"x" * 12 + b"secret " * 30, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("described", b"later " * 10, compress_type=zipfile.ZIP_DEFLATED)
data = bytearray(buffer.getvalue())
with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
    crypt, described = z.getinfo("crypt"), z.getinfo("described")
data[crypt.header_offset + 6] |= 1
struct.pack_into("<III", data, described.header_offset + 14, 0, 0, 0)
data[described.header_offset + 6] |= 8
with open(os.path.join(out, "members.zip"), "wb") as f:
    f.write(data)
# Streamed members: sizes and CRC-32 left to data descriptors (Zip64 ones
# too), a name beyond U+FFFF, and names that stand for the mount point.
# Written into a pipe, which zipfile cannot seek back in; the archive is
# small enough for the pipe to hold it all.
read_end, write_end = os.pipe()
with os.fdopen(write_end, "wb") as pipe, zipfile.ZipFile(pipe, "w") as z:
    for name, data, method, zip64 in [("streamed-stored", b"stored " * 9, zipfile.ZIP_STORED, False),
                                      ("streamed-deflated", b"deflated " * 30, zipfile.ZIP_DEFLATED, False),
                                      ("streamed-zip64", b"wide " * 20, zipfile.ZIP_DEFLATED, True),
                                      ("smile-\U0001F600.txt", b"grin", zipfile.ZIP_STORED, False),
                                      ("..", b"up", zipfile.ZIP_STORED, False),
                                      ("a/.", b"dot", zipfile.ZIP_STORED, False)]:
        info = zipfile.ZipInfo(name)
        info.compress_type = method
        with z.open(info, "w", force_zip64=zip64) as member:
            member.write(data)
streamed = os.read(read_end, 1 << 16)
with open(os.path.join(out, "streamed.zip"), "wb") as f:
    f.write(streamed)
# Sizes and offsets in Zip64 fields of the central directory, local
# headers with Zip64 sizes, and a member of another compression method.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from zip_fixtures import central_zip64  # noqa: E402
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as z:
    z.writestr("plain", b"plain bytes " * 10, compress_type=zipfile.ZIP_DEFLATED)
    with z.open("forced", "w", force_zip64=True) as member:
        member.write(b"forced zip64 " * 10)
    z.writestr("bzip2", b"other method " * 10, compress_type=zipfile.ZIP_BZIP2)
data = bytearray(buffer.getvalue())
with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
    forced = z.getinfo("forced").header_offset
struct.pack_into("<II", data, forced + 18, 0xFFFFFFFF, 0xFFFFFFFF)  # the sizes in the local Zip64 field
data, _ = central_zip64(data, len(data) - 22)
with open(os.path.join(out, "central-zip64.zip"), "wb") as f:
    f.write(data)
