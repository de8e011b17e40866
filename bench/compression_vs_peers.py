#!/usr/bin/python3
"""Writing a 500 MB tree of mixed files into a ZIP archive at the default
level (6): the engine beside a plain single-threaded zlib deflate of the
same bytes (C++), Python's zipfile and bsdtar writing the same archive.
Also the engine's entry deflater alone, which is what the engine adds to
reading and writing. Each writer runs in its own process; its wall and CPU
times (best and median of the rounds) and peak resident memory are
reported, with the machine's load before and after (the engine deflates on
worker threads, so a busy machine slows it more than the single-threaded
peers).

usage: compression_vs_peers.py ENGINE_ZIP TREE_DEFLATE_BENCH [WORKDIR]
The tree is made once in WORKDIR (default /tmp/orvane-compression-bench)
and reused by later runs.
"""
import os
import random
import shutil
import subprocess
import sys
import time
import zipfile

LEVEL = 6
ROUNDS = int(os.environ.get("ROUNDS", "3"))


def make_tree(root):
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(1234)
    vocabulary = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 10)))
                  for _ in range(3000)]
    vocabulary += ["{", "}", "(", ")", ";", "\n", "    ", "return", "if", "for", "int", "0", "1"]
    corpus = " ".join(rng.choices(vocabulary, k=900_000)).encode()

    def text(size):
        parts = []
        while size > 0:
            start = rng.randrange(len(corpus) - 65536)
            piece = corpus[start:start + min(size, rng.randint(4096, 65536))]
            parts.append(piece)
            size -= len(piece)
        return b"".join(parts)

    def mixed_binary(size):
        parts = []
        while size > 0:
            n = min(size, rng.randint(512, 16384))
            kind = rng.randrange(3)
            if kind == 0:
                parts.append(os.urandom(n))
            elif kind == 1:
                parts.append(bytes([rng.randrange(256)]) * n)
            else:
                parts.append(bytes(rng.randrange(64) for _ in range(64)) * (n // 64 + 1))
            size -= len(parts[-1])
        return b"".join(parts)

    plan = [("src", 2000, 2_000, 60_000, text),
            ("docs", 300, 100_000, 1_000_000, text),
            ("bin", 60, 200_000, 3_000_000, mixed_binary),
            ("media", 20, 500_000, 4_000_000, os.urandom),
            ("logs", 3, 40_000_000, 40_000_000, text)]
    for folder, count, low, high, make in plan:
        for i in range(count):
            sub = os.path.join(root, folder, "d%02d" % (i % 17))
            os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, "f%05d.dat" % i), "wb") as out:
                out.write(make(rng.randint(low, high)))
    open(marker, "w").close()


def tree_bytes(root):
    total = 0
    files = 0
    for folder, _, names in os.walk(root):
        for name in names:
            if name != ".complete":
                total += os.path.getsize(os.path.join(folder, name))
                files += 1
    return files, total


def timed(command, cwd):
    """Wall seconds, peak resident KB and CPU seconds of the command; fails on
    a non-zero exit."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    out = process.stdout.read().decode()
    err = process.stderr.read().decode()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s: exit %d: %s %s" % (command[0], code, out, err))
    return seconds, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


PYTHON_ZIPFILE = """
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=%d) as z:
    for folder, dirs, names in os.walk("tree"):
        dirs.sort()
        for name in sorted(names):
            if name != ".complete":
                z.write(os.path.join(folder, name))
""" % LEVEL


def main():
    engine_zip, tree_bench = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = sys.argv[3] if len(sys.argv) > 3 else "/tmp/orvane-compression-bench"
    os.makedirs(work, exist_ok=True)
    make_tree(os.path.join(work, "tree"))
    files, size = tree_bytes(os.path.join(work, "tree"))
    print("tree: %d files, %.1f MB; level %d; %d rounds" % (files, size / 1e6, LEVEL, ROUNDS))

    writers = [
        ("engine (makeZIP -r)", [engine_zip, "-r", "-q", "-%d" % LEVEL, "out-engine.zip", "tree",
                                 "-x", "tree/.complete"], "out-engine.zip"),
        ("engine deflater alone", [tree_bench, "engine", str(LEVEL), "tree", "out-deflater.bin"],
         "out-deflater.bin"),
        ("plain zlib deflate", [tree_bench, "zlib", str(LEVEL), "tree", "out-zlib.bin"], "out-zlib.bin"),
        ("Python zipfile", [sys.executable, "-c", PYTHON_ZIPFILE, "out-python.zip"], "out-python.zip"),
        ("bsdtar", ["bsdtar", "--format", "zip", "--options", "zip:compression-level=%d" % LEVEL,
                    "--exclude", ".complete", "-cf", "out-bsdtar.zip", "tree"], "out-bsdtar.zip"),
    ]
    # Rounds go over all writers in turn, so a busy machine slows each alike.
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    results = {}
    rounds = {}
    failed = set()
    for _ in range(ROUNDS):
        for name, command, output in writers:
            if name in failed:
                continue
            path = os.path.join(work, output)
            if os.path.exists(path):
                os.remove(path)
            try:
                seconds, rss, cpu = timed(command, work)
            except RuntimeError as failure:
                print("%-24s not run: %s" % (name, str(failure).strip()[:200]))
                failed.add(name)
                continue
            if not os.path.exists(path):
                print("%-24s not run: no archive written" % name)
                failed.add(name)
                continue
            rounds.setdefault(name, []).append((seconds, cpu))
            best = results.get(name)
            if best is None or seconds < best[0]:
                results[name] = (seconds, rss, os.path.getsize(path), cpu)
    print("load average after:  %.2f %.2f %.2f" % os.getloadavg())
    for name, _, _ in writers:
        if name in results:
            best = results[name]
            walls = sorted(r[0] for r in rounds[name])
            cpus = sorted(r[1] for r in rounds[name])
            print("%-24s best %6.2f s (CPU %6.2f s), median %6.2f s (CPU %6.2f s)  %7.1f MB/s  %8.1f MB out  "
                  "peak RSS %6.1f MB" % (name, best[0], best[3], walls[len(walls) // 2], cpus[len(cpus) // 2],
                                         size / best[0] / 1e6, best[2] / 1e6, best[1] / 1024))

    engine_zip_path = os.path.join(work, "out-engine.zip")
    if "engine (makeZIP -r)" in results:
        with zipfile.ZipFile(engine_zip_path) as z:
            bad = z.testzip()
            print("engine archive: %d entries, zipfile test: %s" % (len(z.infolist()), bad or "all good"))
    zlib = results.get("plain zlib deflate")
    for name in ("engine (makeZIP -r)", "engine deflater alone"):
        mine = results.get(name)
        if not mine or not zlib:
            continue
        line = "%s: %.2fx plain zlib" % (name, zlib[0] / mine[0])
        for peer in ("Python zipfile", "bsdtar"):
            if peer in results:
                line += ", %.2fx %s" % (results[peer][0] / mine[0], peer)
        line += " (by CPU time: %.2fx zlib" % (zlib[3] / mine[3])
        for peer in ("Python zipfile", "bsdtar"):
            if peer in results:
                line += ", %.2fx %s" % (results[peer][3] / mine[3], peer)
        print(line + ")")
    if zlib and "engine deflater alone" in results:
        print("deflated bytes against plain zlib: %+.2f%%" %
              ((results["engine deflater alone"][2] - zlib[2]) * 100.0 / zlib[2]))
    for name in ("engine (makeZIP -r)",):
        for peer in ("Python zipfile", "bsdtar"):
            if name in results and peer in results:
                print("%s archive against %s's: %+.2f%%" %
                      (name, peer, (results[name][2] - results[peer][2]) * 100.0 / results[peer][2]))


if __name__ == "__main__":
    main()
