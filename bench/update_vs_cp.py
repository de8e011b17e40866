#!/usr/bin/python3
"""Adding one file to an archive of 10,000 entries and 1 GB, against cp of
the same archive (which copies inside the kernel). The engine copies every
unchanged entry into its new archive, so its time should stay within 1.2
times the copy's.

A second reference is cp into a new file and mv of that file over the
archive: what any update that replaces the archive safely pays, since the
file system then frees the old archive and starts writing out the new one.

Last, -FF of the archive cut just before its central directory (as an
interrupted download leaves it), into a new archive: every entry is found
by its local header alone.

usage: update_vs_cp.py ENGINE_DRIVER [--entries N] [--entry-size BYTES] [--rounds N] [--dir DIR]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile


def make_archive(path, entries, entry_size):
    rng = random.Random(1)
    block = rng.randbytes(entry_size + 4096)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for i in range(entries):
            start = (i * 7919) % 4096
            archive.writestr(f"data/{i // 100:03}/entry{i:05}.bin", block[start:start + entry_size])


def timed(command, cwd, engine=False):
    """Wall seconds and CPU seconds (user + system) of the command."""
    before = os.times()
    begin = time.monotonic()
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.monotonic() - begin
    after = os.times()
    failed = result.returncode != 0 or (engine and b"=== run 1 code 0 " not in result.stdout)
    if failed:
        sys.exit(f"{command[0]} failed: {result.stdout[-500:]!r} {result.stderr[-500:]!r}")
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return seconds, cpu


def load():
    return "load {:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def line(label, runs, size):
    wall = statistics.median(seconds for seconds, _ in runs)
    best = min(seconds for seconds, _ in runs)
    cpu = statistics.median(cpu for _, cpu in runs)
    print(f"{label:<16}{wall:.3f} s  (best {best:.3f} s, cpu {cpu:.3f} s, {size / wall / 1e9:.2f} GB/s)")
    return wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("driver")
    parser.add_argument("--entries", type=int, default=10_000)
    parser.add_argument("--entry-size", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None, help="where to build the archive (default: a new temporary directory)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="update-bench-", dir=args.dir)
    try:
        master = os.path.join(work, "master.zip")
        make_archive(master, args.entries, args.entry_size)
        with open(os.path.join(work, "new.txt"), "w") as f:
            f.write("one more file\n")
        size = os.path.getsize(master)
        with zipfile.ZipFile(master) as whole:
            directory = whole.start_dir
        with open(master, "rb") as f, open(os.path.join(work, "cut.zip"), "wb") as g:
            shutil.copyfileobj(f, g)
            g.truncate(directory)
        archive = os.path.join(work, "a.zip")
        print(f"start: {load()}")
        copies, updates, replaces, salvages = [], [], [], []
        for _ in range(args.rounds):
            shutil.copyfile(master, archive)
            copies.append(timed(["cp", "a.zip", "copy.zip"], work))
            os.remove(os.path.join(work, "copy.zip"))
            updates.append(timed([os.path.abspath(args.driver), "%phases", "a.zip", "new.txt"], work, engine=True))
            with zipfile.ZipFile(archive) as updated:
                if len(updated.namelist()) != args.entries + 1:
                    sys.exit("the update did not add the file")
            shutil.copyfile(master, archive)
            copied = timed(["cp", "a.zip", "replace.zip"], work)
            moved = timed(["mv", "-f", "replace.zip", "a.zip"], work)
            replaces.append((copied[0] + moved[0], copied[1] + moved[1]))
            salvages.append(timed([os.path.abspath(args.driver), "%phases", "-q", "-FF", "cut.zip", "--out",
                                   "fixed.zip"], work, engine=True))
            with zipfile.ZipFile(os.path.join(work, "fixed.zip")) as fixed:
                if len(fixed.namelist()) != args.entries:
                    sys.exit("-FF did not salvage every entry")
            os.remove(os.path.join(work, "fixed.zip"))
        print(f"end: {load()}")
        print(f"archive: {args.entries} entries, {size / 1e9:.2f} GB; median of {args.rounds} rounds")
        copy = line("cp:", copies, size)
        replace = line("cp + mv over:", replaces, size)
        update = line("engine -add:", updates, size)
        line("engine -FF cut:", salvages, size)
        print(f"ratio:          {update / copy:.2f} (target: at most 1.20)")
        print(f"ratio to cp+mv: {update / replace:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
