"""Helpers of the end-to-end tests of whole archive runs: running the engine
through engine_driver in a scratch directory and checking every archive it
writes with independent readers (the project's checker, Python's zipfile,
unzip -t, bsdtar and 7z t)."""
import os
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from dataclasses import dataclass

sys.path.insert(0, os.environ.get("ZIPCHECK_DIR") or
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checker"))
from zipcheck import check_archive  # noqa: E402
from seven_zip import seven_zip_problems  # noqa: E402

RUN_HEADER = re.compile(rb"=== run (\d+) code (-?\d+) length (\d+)\n")


@dataclass
class Run:
    code: int
    text: str       # the run's captured messages
    stdout: bytes   # what the run itself wrote to standard output (an archive on "-")
    stderr: bytes


def parse_runs(output):
    """[(code, text)] and the bytes before the first run header."""
    first = RUN_HEADER.search(output)
    if not first:
        raise AssertionError(f"no run in the driver's output: {output[-400:]!r}")
    runs = []
    position = first.start()
    while True:
        match = RUN_HEADER.match(output, position)
        if not match:
            break
        length = int(match.group(3))
        start = match.end()
        runs.append((int(match.group(2)), output[start:start + length].decode("utf-8", "replace")))
        position = start + length + len(b"\n=== end\n")
    return runs, output[:first.start()]


class Scratch:
    """A private directory for one test, removed afterwards."""

    def __init__(self, driver):
        self.driver = driver
        self.path = tempfile.mkdtemp(prefix="zipengine-e2e-")

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name, data, mtime=None):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        if mtime is not None:
            os.utime(full, (mtime, mtime))
        return full

    def full(self, name):
        return os.path.join(self.path, name)

    def read(self, name):
        with open(self.full(name), "rb") as f:
            return f.read()

    def names(self):
        return sorted(os.listdir(self.path))

    def temp_files(self, directory=None):
        """Temporary archives left behind (the engine names them ziXXXXXX)."""
        where = directory or self.path
        return [n for n in os.listdir(where) if re.fullmatch(r"zi[A-Za-z0-9]{6}", n)]

    def zip(self, *words, stdin=b"", timeout=300, user=None, within="", preexec=None):
        """Runs the engine once with the words; stdin is given as bytes
        (through a pipe) or as an open file (a redirect).
        within: the subdirectory of the scratch directory to run in;
        preexec: called in the driver's process before it starts."""
        command = [self.driver, "%phases", *words]
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
        feed = {"input": stdin} if isinstance(stdin, (bytes, bytearray)) else {"stdin": stdin}
        result = subprocess.run(command, cwd=os.path.join(self.path, within), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout, preexec_fn=preexec,
                                env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"), **feed)
        if result.returncode != 0:
            raise AssertionError(f"driver ended with {result.returncode}: {result.stderr[-2000:]!r}")
        runs, before = parse_runs(result.stdout)
        code, text = runs[0]
        return Run(code, text, before, result.stderr)


def noise(size, seed):
    """size bytes that do not compress, the same for the same seed."""
    return random.Random(seed).randbytes(size)


def small_disk(case, directory, size):
    """Makes directory a file system of `size` bytes for the test case: a
    tmpfs mounted there where that is allowed (None), else the preexec step
    of a run that sets a file size limit of `size` in its place."""
    os.makedirs(directory)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", directory],
                             capture_output=True).returncode == 0
    if mounted:
        case.addCleanup(subprocess.run, ["umount", directory], check=True)
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def check(path, password=None, expect=None, preamble=0, seven_zip=True):
    """Checks the archive with every independent reader; returns {name: bytes}.
    expect, when given, is the exact {name: bytes} the archive must hold;
    preamble, the bytes that stand in front of it by design. seven_zip=False
    leaves out 7z t, for an archive behind a program: 7-Zip takes a program
    for an archive of its own kind, or searches it for one."""
    report = check_archive(path, password=password)
    assert report.ok, f"{path}:\n" + "\n".join(report.problems)
    contents = {}
    with zipfile.ZipFile(path) as archive:
        if password is not None:
            archive.setpassword(password.encode())
        assert archive.testzip() is None, path
        for info in archive.infolist():
            contents[info.filename] = archive.read(info)
        names = archive.namelist()
    unzip = ["unzip", "-t", "-qq"] + (["-P", password] if password is not None else []) + [path]
    result = subprocess.run(unzip, capture_output=True)
    assert result.returncode == 0, f"unzip -t {path}: {result.stdout!r} {result.stderr!r}"
    result = subprocess.run(["bsdtar", "-tf", path], capture_output=True)
    assert result.returncode == 0, f"bsdtar -tf {path}: {result.stderr!r}"
    assert result.stdout.decode().splitlines() == names, (result.stdout, names)
    problems = seven_zip_problems(path, password, preamble) if seven_zip else []
    assert not problems, f"{path}:\n" + "\n".join(problems)
    if expect is not None:
        assert contents == expect, (sorted(contents), sorted(expect))
    return contents


def check_split(path, password=None):
    """Checks an archive that may be split (by its last split) with the
    readers that read split sets, the checker and 7z t; returns the
    checker's report."""
    report = check_archive(path, password=password)
    assert report.ok, f"{path}:\n" + "\n".join(report.problems)
    problems = seven_zip_problems(path, password)
    assert not problems, f"{path}:\n" + "\n".join(problems)
    return report


def _local_headers(path):
    """(ZipInfo, the archive's bytes, where its local header's name begins,
    name length, extra field length) of every entry."""
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            start = info.header_offset
            name_length, extra_length = struct.unpack("<HH", data[start + 26:start + 30])
            yield info, data, start + 30, name_length, extra_length


def raw_entries(path):
    """{name: the bytes of its local header, data and data descriptor}."""
    entries = {}
    for info, data, name_start, name_length, extra_length in _local_headers(path):
        end = name_start + name_length + extra_length + info.compress_size
        if info.flag_bits & 0x08:
            end += 16 if data[end:end + 4] == b"PK\x07\x08" else 12
        entries[info.filename] = data[info.header_offset:end]
    return entries


def local_zip64_fields(path):
    """{name: ((uncompressed, compressed) of its local header, the two
    values of its local Zip64 field or None)}."""
    fields = {}
    for info, data, name_start, name_length, extra_length in _local_headers(path):
        compressed, uncompressed = struct.unpack("<II", data[info.header_offset + 18:info.header_offset + 26])
        extra = data[name_start + name_length:name_start + name_length + extra_length]
        values = None
        at = 0
        while at + 4 <= len(extra):
            tag, size = struct.unpack("<HH", extra[at:at + 4])
            if tag == 1 and size >= 16:
                values = struct.unpack("<QQ", extra[at + 4:at + 20])
            at += 4 + size
        fields[info.filename] = ((uncompressed, compressed), values)
    return fields


class EngineRun(unittest.TestCase):
    """A case with a scratch directory of its own; the test's main sets
    driver to the engine driver's path."""
    driver = None

    def setUp(self):
        self.s = Scratch(self.driver)
        self.addCleanup(self.s.close)

    def zip_ok(self, *words):
        run = self.s.zip(*words)
        self.assertEqual(run.code, 0, run.text + run.stderr.decode(errors="replace"))
        return run

    def fresh(self):
        self.s.close()
        self.s = Scratch(self.driver)


def comment_of(path):
    with zipfile.ZipFile(path) as archive:
        return archive.comment
