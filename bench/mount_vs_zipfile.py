#!/usr/bin/python3
"""What a user pays to get at the members of a large archive: the first
mount in a fresh process (ArchiveMount, timed by mount_bench) beside
Python's first zipfile.ZipFile open in a fresh process, in rounds taken in
turn; medians, bests and median CPU times reported. Then the memory a mount keeps per member, and how
time and memory grow with the number of members.

usage: mount_vs_zipfile.py MOUNT_BENCH [MEMBERS [ROUNDS]]
       (defaults: 100000 members, 7 rounds; growth: 10,000 to 1,000,000)
"""
import os
import statistics
import subprocess
import sys
import tempfile

GROWTH = (10_000, 100_000, 300_000, 1_000_000)
GROWTH_ROUNDS = 5
PYTHON_OPEN = """
import sys, time, zipfile
start, cpu = time.perf_counter(), time.process_time()
archive = zipfile.ZipFile(sys.argv[1])
elapsed, cpu = time.perf_counter() - start, time.process_time() - cpu
assert len(archive.infolist()) == int(sys.argv[2])
print(elapsed * 1000, cpu * 1000)
"""


def make_archive(path, members):
    # Written by a separate process, so that this one stays small.
    subprocess.run([sys.executable, "-c", """
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(int(sys.argv[2])):
        stamp = (2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i % 30) * 2)
        z.writestr(zipfile.ZipInfo(f"dir{i // 1000:04d}/member{i:07d}.txt", stamp), b"x")
""", path, str(members)], check=True)


def mount_once(bench, path):
    words = subprocess.run([bench, path], check=True, capture_output=True, text=True).stdout.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words), 2)}


def python_once(path, members):
    words = subprocess.run([sys.executable, "-c", PYTHON_OPEN, path, str(members)], check=True,
                           capture_output=True, text=True).stdout.split()
    return {"mount_ms": float(words[0]), "cpu_ms": float(words[1])}


def figures(rounds):
    """Median and best elapsed time, median CPU time (ms)."""
    return (statistics.median(r["mount_ms"] for r in rounds), min(r["mount_ms"] for r in rounds),
            statistics.median(r["cpu_ms"] for r in rounds))


def compare(bench, path, members, rounds):
    mounts, pythons = [], []
    for _ in range(rounds):  # in turn, so that a slow spell of the machine hits both
        mounts.append(mount_once(bench, path))
        pythons.append(python_once(path, members))
    assert all(int(m["members"]) == members for m in mounts), mounts
    return mounts, pythons


def main():
    bench = sys.argv[1]
    members = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "many.zip")
        make_archive(path, members)
        mounts, pythons = compare(bench, path, members, rounds)
        mount_ms, mount_best, mount_cpu = figures(mounts)
        python_ms, python_best, python_cpu = figures(pythons)
        m = mounts[0]
        print(f"archive: {members} members, {os.path.getsize(path)} bytes; first open in a fresh process, "
              f"{rounds} rounds in turn (ms: median, best, median CPU)")
        print(f"  ArchiveMount (orvane)     {mount_ms:9.1f} {mount_best:9.1f} {mount_cpu:9.1f}   (rounds: "
              + " ".join(f"{x['mount_ms']:.1f}" for x in mounts) + ")")
        print(f"  zipfile.ZipFile (Python)  {python_ms:9.1f} {python_best:9.1f} {python_cpu:9.1f}   (rounds: "
              + " ".join(f"{x['mount_ms']:.1f}" for x in pythons) + ")")
        print(f"  ArchiveMount is {python_ms / mount_ms:.1f} times as fast (best {python_best / mount_best:.1f}, "
              f"CPU {python_cpu / mount_cpu:.1f}; target >= 10)")
        print(f"  per member: {(m['heap_bytes'] - m['path_bytes']) / members:.1f} bytes kept beyond the path's "
              f"own {m['path_bytes'] / members:.1f} (target <= 150); resident set grew by "
              f"{m['rss_bytes'] / members:.1f} bytes per member")
        print(f"  the directory index, built by the first listing of a directory: "
              f"{statistics.median(r['index_ms'] for r in mounts):.1f} ms, "
              f"{m['index_bytes'] / members:.1f} bytes per member more")
        os.remove(path)

        print(f"growth ({GROWTH_ROUNDS} rounds each; per member: median and best elapsed, median CPU):")
        print(f"  {'members':>9} {'mount ms':>9} {'best ms':>9} {'us/member':>9} {'best us':>9} {'CPU us':>9} "
              f"{'bytes/member':>12} {'Python ms':>9} {'ratio':>6}")
        for count in GROWTH:
            make_archive(path, count)
            mounts, pythons = compare(bench, path, count, GROWTH_ROUNDS)
            mount_ms, mount_best, mount_cpu = figures(mounts)
            python_ms = figures(pythons)[0]
            kept = (mounts[0]["heap_bytes"] - mounts[0]["path_bytes"]) / count
            per = 1000 / count
            print(f"  {count:9d} {mount_ms:9.1f} {mount_best:9.1f} {mount_ms * per:9.3f} {mount_best * per:9.3f} "
                  f"{mount_cpu * per:9.3f} {kept:12.1f} {python_ms:9.1f} {python_ms / mount_ms:6.1f}")
            os.remove(path)


if __name__ == "__main__":
    main()
