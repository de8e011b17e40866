#!/usr/bin/python3
"""Writes a ZIP archive whose members carry the traditional PKWARE
encryption, with libarchive's bsdtar (the independent writer) and the
password read from a file, which is never printed.

bsdtar streams deflated members and leaves their compressed size in the
local header at 0 (the data descriptor holds it); like a writer that can
seek back, this script then puts the final sizes into the local headers,
unless --as-streamed keeps the archive as bsdtar wrote it.

--member I:FIELD=V then rewrites a field in both headers of member I, as
zip_fixtures.py does.

usage: encrypted_fixture.py OUT --password-file F [--store] [--as-streamed]
                            [--member I:FIELD=V]... --dir DIR NAME...
"""
import argparse
import os
import struct
import subprocess
import sys

from zip_fixtures import rewrite_headers


def fill_local_sizes(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    end_at = len(data) - 22
    count, size = struct.unpack_from("<HI", data, end_at + 10)
    at = end_at - size
    for _ in range(count):
        crc, compressed, uncompressed = struct.unpack_from("<III", data, at + 16)
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        struct.pack_into("<III", data, local + 14, crc, compressed, uncompressed)
        at += 46 + n + m + k
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("names", nargs="+")
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--store", action="store_true")
    parser.add_argument("--as-streamed", action="store_true")
    parser.add_argument("--member", action="append", default=[])
    args = parser.parse_args()
    with open(args.password_file, encoding="utf-8") as f:
        password = f.read()
    options = "zip:encryption=zipcrypt" + (",zip:compression=store" if args.store else "")
    out = os.path.abspath(args.out)
    run = subprocess.run(["bsdtar", "--format", "zip", "--options", options, "--passphrase", password,
                          "-cf", out] + args.names, cwd=args.dir, capture_output=True)
    if run.returncode != 0:
        sys.stderr.write("bsdtar failed: " + run.stderr.decode(errors="replace"))
        return 1
    if not args.as_streamed:
        fill_local_sizes(out)
    if args.member:
        with open(out, "rb") as f:
            data = bytearray(f.read())
        rewrite_headers(data, len(data) - 22, args.member, args.member)
        with open(out, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
