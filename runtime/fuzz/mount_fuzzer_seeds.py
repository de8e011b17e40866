#!/usr/bin/python3
"""Writes a few archives with Python's zipfile as seeds for mount_fuzzer."""
import io
import os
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
]
for i, entries in enumerate(members):
    buffer = io.BytesIO()
    buffer.write(b"#" * (i * 7))  # data in front of the archive
    with zipfile.ZipFile(buffer, "a") as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data)
    with open(os.path.join(out, f"seed-{i}.zip"), "wb") as f:
        f.write(buffer.getvalue())
with open(os.path.join(out, "empty.zip"), "wb") as f:
    f.write(b"PK\x05\x06" + bytes(18))
