"""Prints, for each entry of an archive as zipfile lists it, its name, CRC,
sizes and a digest of its data bytes exactly as stored (compressed, and
encrypted where it is): two archives whose lines agree hold the same data."""
import hashlib
import struct
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive, open(sys.argv[1], "rb") as raw:
    for info in archive.infolist():
        raw.seek(info.header_offset)
        header = raw.read(30)
        name_length, extra_length = struct.unpack_from("<HH", header, 26)
        raw.seek(info.header_offset + 30 + name_length + extra_length)
        data = raw.read(info.compress_size)
        print(info.filename, info.CRC, info.compress_size, info.file_size, hashlib.sha256(data).hexdigest())
