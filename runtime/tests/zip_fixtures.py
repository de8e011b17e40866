#!/usr/bin/python3
"""Writes a ZIP archive with Python's zipfile (the independent writer of the
tests), then optionally damages it, for tests of the archive mount.

usage: zip_fixtures.py OUT [options] ENTRY...
  ENTRY              NAME=TEXT for a file member, NAME@FILE for a member with
                     the bytes of FILE, NAME/ for a directory
  --many N           N more members many/000000 ... (one byte each)
  --deflate          compress file members
  --prefix N         N bytes of other data before the archive (offsets then
                     count from the start of the file)
  --comment TEXT     an archive comment
  --central-zip64    give every central header all ones in its size and
                     offset fields and the values in a Zip64 field (after
                     the rewrites below)
  --zip64-end        add a Zip64 end record and locator before the end record
                     (Python writes them only for more than 65535 members)
  --end FIELD=V      rewrite a field of the end of central directory record
  --central I:FIELD=V  rewrite a field of central directory header I (0-based)
  --local I:FIELD=V  rewrite a field of the local header of member I
  --member I:FIELD=V rewrite a field in both headers of member I (fields of
                     LOCAL_FIELDS other than the name and extra lengths)
  --data I:AT=V      set byte AT of member I's data (as stored) to V
  --truncate N       keep only the first N bytes (N < 0: drop -N from the end)
V is a number, or +N / -N relative to the field's present value.
Fields: see END_FIELDS, CENTRAL_FIELDS and LOCAL_FIELDS.
"""
import argparse
import struct
import sys
import zipfile

END_FIELDS = {  # offset, width
    "signature": (0, 4), "this_split": (4, 2), "directory_split": (6, 2),
    "entries_this_split": (8, 2), "entries_total": (10, 2),
    "directory_size": (12, 4), "directory_offset": (16, 4), "comment_length": (20, 2),
}
CENTRAL_FIELDS = {
    "signature": (0, 4), "flags": (8, 2), "method": (10, 2), "dos_time": (12, 2), "dos_date": (14, 2),
    "crc32": (16, 4), "compressed_size": (20, 4), "uncompressed_size": (24, 4), "name_length": (28, 2),
    "extra_length": (30, 2), "comment_length": (32, 2), "disk_number_start": (34, 2),
    "local_header_offset": (42, 4),
}
LOCAL_FIELDS = {
    "flags": (6, 2), "method": (8, 2), "crc32": (14, 4), "compressed_size": (18, 4),
    "uncompressed_size": (22, 4), "name_length": (26, 2), "extra_length": (28, 2),
}
FORMATS = {1: "<B", 2: "<H", 4: "<I"}


def patch(data, at, width, value):
    old = struct.unpack_from(FORMATS[width], data, at)[0]
    new = old + int(value) if value[0] in "+-" else int(value, 0)
    struct.pack_into(FORMATS[width], data, at, new & ((1 << (8 * width)) - 1))


def central_headers(data, end_at):
    """Positions of the central directory headers, walked from the end record."""
    count = struct.unpack_from("<H", data, end_at + 10)[0]
    size = struct.unpack_from("<I", data, end_at + 12)[0]
    directory_end = end_at
    if data[end_at - 20:end_at - 16] == b"PK\x06\x07":
        directory_end = end_at - 20 - 56
        count, size = struct.unpack_from("<QQ", data, directory_end + 32)
    at, found = directory_end - size, []
    for _ in range(count):
        found.append(at)
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + n + m + k
    return found


def rewrite_headers(data, end_at, local_items, central_items):
    """Applies I:FIELD=V rewrites to local and central directory headers."""
    headers = central_headers(data, end_at)
    locals_ = [struct.unpack_from("<I", data, at + 42)[0] for at in headers]
    for items, starts, fields in ((local_items, locals_, LOCAL_FIELDS), (central_items, headers, CENTRAL_FIELDS)):
        for item in items:
            index, _, assignment = item.partition(":")
            field, _, value = assignment.partition("=")
            patch(data, starts[int(index)] + fields[field][0], fields[field][1], value)


def central_zip64(data, end_at):
    """The archive with Zip64 fields for every central header's sizes and offset."""
    directory = bytearray()
    headers = central_headers(data, end_at)
    for at in headers:
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        header = bytearray(data[at:at + 46])
        compressed, uncompressed = struct.unpack_from("<II", header, 20)
        offset = struct.unpack_from("<I", header, 42)[0]
        field = struct.pack("<HHQQQ", 1, 24, uncompressed, compressed, offset)
        struct.pack_into("<II", header, 20, 0xFFFFFFFF, 0xFFFFFFFF)
        struct.pack_into("<I", header, 42, 0xFFFFFFFF)
        struct.pack_into("<H", header, 30, m + len(field))
        name = data[at + 46:at + 46 + n]
        extra = data[at + 46 + n:at + 46 + n + m]
        comment = data[at + 46 + n + m:at + 46 + n + m + k]
        directory += header + name + extra + field + comment
    start = headers[0] if headers else end_at
    end = bytearray(data[end_at:])
    struct.pack_into("<I", end, 12, len(directory))
    return data[:start] + directory + end, start + len(directory)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("entries", nargs="*")
    parser.add_argument("--many", type=int, default=0)
    parser.add_argument("--deflate", action="store_true")
    parser.add_argument("--prefix", type=int, default=0)
    parser.add_argument("--comment", default="")
    parser.add_argument("--central-zip64", action="store_true")
    parser.add_argument("--zip64-end", action="store_true")
    parser.add_argument("--end", action="append", default=[])
    parser.add_argument("--central", action="append", default=[])
    parser.add_argument("--local", action="append", default=[])
    parser.add_argument("--member", action="append", default=[])
    parser.add_argument("--data", action="append", default=[])
    parser.add_argument("--truncate", type=int)
    args = parser.parse_args()

    with open(args.out, "wb") as f:
        f.write(b"#" * args.prefix)
    method = zipfile.ZIP_DEFLATED if args.deflate else zipfile.ZIP_STORED
    with zipfile.ZipFile(args.out, "a") as z:
        for entry in args.entries:
            if "@" in entry and "=" not in entry:
                name, _, source = entry.partition("@")
                with open(source, "rb") as f:
                    content = f.read()
            else:
                name, _, text = entry.partition("=")
                content = text.encode()
            info = zipfile.ZipInfo(name, date_time=(2024, 2, 29, 23, 59, 58))
            info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else method
            z.writestr(info, content)
        for i in range(args.many):
            z.writestr(zipfile.ZipInfo(f"many/{i:06d}", (2024, 2, 29, 23, 59, 58)), b"m")
        z.comment = args.comment.encode()

    with open(args.out, "rb") as f:
        data = bytearray(f.read())
    end_at = len(data) - 22 - len(args.comment.encode())
    if args.zip64_end:
        entries, size = struct.unpack_from("<HI", data, end_at + 10)
        directory_at = end_at - size
        zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, entries, entries, size,
                                directory_at)
        locator = struct.pack("<IIQI", 0x07064B50, 0, end_at, 1)
        data[end_at:end_at] = zip64_end + locator
        end_at += len(zip64_end) + len(locator)
    headers = central_headers(data, end_at)
    locals_ = [struct.unpack_from("<I", data, at + 42)[0] for at in headers]
    data_starts = [at + 30 + sum(struct.unpack_from("<HH", data, at + 26)) for at in locals_]
    for item in args.data:
        index, _, assignment = item.partition(":")
        at, _, value = assignment.partition("=")
        patch(data, data_starts[int(index)] + int(at), 1, value)
    rewrite_headers(data, end_at, args.local + args.member, args.central + args.member)
    for item in args.end:
        field, _, value = item.partition("=")
        patch(data, end_at + END_FIELDS[field][0], END_FIELDS[field][1], value)
    if args.central_zip64:
        data, end_at = central_zip64(data, end_at)
    if args.truncate is not None:
        data = data[:args.truncate]
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
