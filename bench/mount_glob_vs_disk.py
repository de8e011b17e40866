#!/usr/bin/python3
"""What `glob` costs with a large archive mounted, against the same tree on
disk (timed by mount_glob_bench): `glob *` in a 10-member directory of a
mounted archive of about 50,000 members beside the same directory on disk,
and a glob of that disk directory with the archive mounted beside the same
glob with nothing mounted. The archive records its directories (as zip -r
and Python's zipfile write them). Mounted at the empty mount point, as a
wrapped program's own archive is, and below a mount point of its own.

usage: mount_glob_vs_disk.py MOUNT_GLOB_BENCH [ROUNDS]   (default: 15 rounds)
"""
import os
import subprocess
import sys
import tempfile
import zipfile

DIRECTORIES = 50
PER_DIRECTORY = 1000
SMALL = 10


def make_tree(archive, tree):
    with zipfile.ZipFile(archive, "w") as z:
        for d in range(DIRECTORIES):
            z.writestr(f"dir{d:02d}/", b"")
            for i in range(PER_DIRECTORY):
                z.writestr(f"dir{d:02d}/member{i:04d}.txt", b"x")
        z.writestr("small/", b"")
        for i in range(SMALL):
            z.writestr(f"small/file{i}.txt", b"x")
    with zipfile.ZipFile(archive) as z:
        z.extractall(tree)
        return len(z.infolist())


def run(bench, archive, tree, mount_point, rounds):
    words = subprocess.run([bench, archive, tree, "small", mount_point, str(rounds)], check=True,
                           capture_output=True, text=True).stdout.split()
    figures, key = {}, None
    for word in words:
        if not word[0].isdigit():
            key = word
            figures[key] = []
        else:
            figures[key].append(float(word))
    return figures


def main():
    bench = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with tempfile.TemporaryDirectory() as tmp:
        archive, tree = os.path.join(tmp, "tree.zip"), os.path.join(tmp, "tree")
        members = make_tree(archive, tree)
        print(f"archive: {members} members, directories recorded; glob -directory D * in its "
              f"{SMALL}-member directory, {rounds} rounds (microseconds per call: best, median)")
        for mount_point in ("", "/bench"):
            f = run(bench, archive, tree, mount_point, rounds)
            a, d, m = f["archive_us"], f["disk_us"], f["mounted_disk_us"]
            print(f"mounted at {mount_point or 'the empty mount point'}:")
            print(f"  in the archive            {a[0]:9.2f} {a[1]:9.2f}   (first call after the mount: "
                  f"{f['first_archive_us'][0]:.0f})")
            print(f"  on disk, nothing mounted  {d[0]:9.2f} {d[1]:9.2f}")
            print(f"  on disk, archive mounted  {m[0]:9.2f} {m[1]:9.2f}")
            print(f"  archive / disk: {a[0] / d[0]:.2f} (median {a[1] / d[1]:.2f}; target <= 3); "
                  f"disk mounted / unmounted: {m[0] / d[0]:.2f} (median {m[1] / d[1]:.2f}; target <= 1.5)")


if __name__ == "__main__":
    main()
