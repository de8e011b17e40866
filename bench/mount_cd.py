#!/usr/bin/python3
"""What `cd` and native file operations cost with a large archive mounted
(timed by mount_cd_bench): the archive of mount_glob_vs_disk.py, about
50,000 members, mounted at /bench, and the same tree on disk.

usage: mount_cd.py MOUNT_CD_BENCH [ROUNDS]   (default: 15 rounds)
"""
import os
import subprocess
import sys
import tempfile

from mount_glob_vs_disk import make_tree

CASES = {
    "cd_native": "cd between two native directories",
    "cd_archive": "cd between two directories of the archive",
    "cd_native_archive": "cd to a native directory, then into the archive",
    "file_absolute": "file size, exists, isfile of native absolute paths",
    "file_relative": "cd, then file size, exists, isfile of relative native paths",
    "open_read_native": "open, read, close of a native file",
    "child_cd_native": "cd between two native directories in a child interpreter",
}


def main():
    bench = sys.argv[1]
    rounds = sys.argv[2] if len(sys.argv) > 2 else "15"
    with tempfile.TemporaryDirectory() as tmp:
        archive, tree = os.path.join(tmp, "tree.zip"), os.path.join(tmp, "tree")
        members = make_tree(archive, tree)
        words = subprocess.run([bench, archive, tree, "/bench", rounds], check=True, capture_output=True,
                               text=True).stdout.split()
    print(f"archive: {members} members mounted at /bench; {rounds} rounds (microseconds per run: best, median)")
    for i in range(0, len(words), 3):
        name, best, median = words[i], float(words[i + 1]), float(words[i + 2])
        print(f"  {CASES.get(name, name):62} {best:9.2f} {median:9.2f}")


if __name__ == "__main__":
    main()
