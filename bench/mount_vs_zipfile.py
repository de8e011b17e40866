#!/usr/bin/python3
"""Mounting an archive of 100,000 members (ArchiveMount) beside Python's
zipfile.ZipFile opening the same archive, in one run.

usage: mount_vs_zipfile.py MOUNT_BENCH [MEMBERS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

REPEATS = 7


def make_archive(path, members):
    with zipfile.ZipFile(path, "w") as z:
        for i in range(members):
            stamp = (2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i % 30) * 2)
            info = zipfile.ZipInfo(f"dir{i // 1000:03d}/member{i:06d}.txt", stamp)
            z.writestr(info, b"x")


def main():
    bench = sys.argv[1]
    members = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "many.zip")
        make_archive(path, members)
        size = os.path.getsize(path)

        python_times = []
        for _ in range(REPEATS):
            start = time.perf_counter()
            with zipfile.ZipFile(path) as z:
                count = len(z.infolist())
            python_times.append((time.perf_counter() - start) * 1000)
        assert count == members

        out = subprocess.run([bench, path, str(REPEATS)], check=True, capture_output=True, text=True).stdout
        _, best, median, mounted = out.split()
        assert int(mounted) == members, out

    python_best, python_median = min(python_times), statistics.median(python_times)
    print(f"archive: {members} members, {size} bytes; best and median of {REPEATS} runs")
    print(f"ArchiveMount (orvane):     best {float(best):8.1f} ms   median {float(median):8.1f} ms")
    print(f"zipfile.ZipFile (Python):  best {python_best:8.1f} ms   median {python_median:8.1f} ms")
    print(f"ArchiveMount is {python_median / float(median):.1f}x faster (medians)")


if __name__ == "__main__":
    main()
