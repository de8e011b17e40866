#!/usr/bin/python3
"""End-to-end runs of the build's wrapping tool: the program it writes is the
given program byte for byte, followed by an archive that the independent
readers accept with its offsets counted from the start of the file, and a
failed wrap leaves nothing behind.

usage: wrap_app_e2e.py WRAP_APP
"""
import os
import random
import stat
import struct
import subprocess
import sys
import unittest
import zipfile

from archive_runs import check
from scratch import ScratchCase

WRAP = None
END_RECORD = 22


def write(path, data, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class WrapAppTest(ScratchCase):
    def setUp(self):
        super().setUp()
        # A program whose bytes hold ZIP signatures, as a real one may.
        generator = random.Random(15)
        self.program = bytes(generator.randrange(256) for _ in range(9000)) + b"PK\x05\x06PK\x01\x02PK\x03\x04"
        write("in/orvane", self.program)
        self.tcl = os.path.abspath("in/lib/tcl")
        write("in/lib/tcl/init.tcl", b"# init\n" * 50, mtime=1_600_000_000)
        # Names its own installed directory, as Debian's tm.tcl does.
        write("in/lib/tcl/tm.tcl", f"set dir {self.tcl}/tcl8\n".encode(), mtime=1_600_000_100)
        write("in/lib/tcl/encoding/ascii.enc", b"\x00\x01" * 300)
        os.symlink("encoding", "in/lib/tcl/linked")       # a linked directory is copied
        os.symlink("missing.tcl", "in/lib/tcl/dangling")  # a dangling link is left out
        write("in/lib/tk/tk.tcl", b"# tk\n")
        write("in/app/init_modules.tcl", b"set ::a 1\n")
        write("in/app/sub/helper.tcl", b"proc helper {} {}\n")

    def wrap(self, output="out/wrapped", app="in/app"):
        os.makedirs(os.path.dirname(output), exist_ok=True)
        return subprocess.run([WRAP, "--exe", "in/orvane", "--app", app, "--output", output,
                               "--tcl-library", "in/lib/tcl", "--tk-library", "in/lib/tk"],
                              capture_output=True, timeout=120)

    def test_the_program_is_followed_by_a_sound_archive_of_the_trees(self):
        result = self.wrap()
        self.assertEqual(result.returncode, 0, result.stderr)
        data = read("out/wrapped")
        self.assertEqual(data[:len(self.program)], self.program)
        # The readers take the offsets as they stand: no data in front is
        # left out of them.
        check("out/wrapped", seven_zip=False, expect={
            "tcl8.6/": b"",
            "tcl8.6/encoding/": b"",
            "tcl8.6/encoding/ascii.enc": b"\x00\x01" * 300,
            "tcl8.6/init.tcl": b"# init\n" * 50,
            "tcl8.6/linked/": b"",
            "tcl8.6/linked/ascii.enc": b"\x00\x01" * 300,
            "tcl8.6/tm.tcl": b"set dir /tcl8.6/tcl8\n",
            "tk8.6/": b"",
            "tk8.6/tk.tcl": b"# tk\n",
            "init_modules.tcl": b"set ::a 1\n",
            "sub/": b"",
            "sub/helper.tcl": b"proc helper {} {}\n",
        })
        # The end record is the file's last bytes, without a comment, and
        # the first local header follows the program directly.
        end = data[-END_RECORD:]
        self.assertEqual(end[:4], b"PK\x05\x06")
        _, _, _, _, size, offset, comment = struct.unpack("<HHHHIIH", end[4:])
        self.assertEqual((offset + size + END_RECORD, comment), (len(data), 0))
        with zipfile.ZipFile("out/wrapped") as archive:
            first = min(info.header_offset for info in archive.infolist())
            times = {info.filename: info.date_time for info in archive.infolist()}
        self.assertEqual(first, len(self.program))
        # Entry times are the installed files' own.
        self.assertEqual(times["tcl8.6/init.tcl"], (2020, 9, 13, 12, 26, 40))
        self.assertEqual(times["tcl8.6/tm.tcl"], (2020, 9, 13, 12, 28, 20))
        self.assertEqual(stat.S_IMODE(os.stat("out/wrapped").st_mode), 0o755)
        self.assertEqual(os.listdir("out"), ["wrapped"])

    def test_a_directory_without_start_up_scripts_is_wrapped_with_a_warning(self):
        warning = (b"wrap_app: warning: in/APP holds none of the start-up scripts init_modules.tcl, "
                   b"orvaneCmds.tcl and spritz.tcl: the wrapped program would open an empty window\n")
        cases = [
            # application files (a name ending in / is a directory), warned
            ({"sub/helper.tcl": b"proc helper {} {}\n", "main.tcl": b"pack [label .l]\n"}, True),
            ({"init_modules.tcl/": b""}, True),  # a directory cannot be sourced
            ({"INIT_MODULES.TCL": b"set ::a 1\n"}, True),
            ({"spritz.tcl": b"set ::a 1\n"}, False),
            ({"orvaneCmds.tcl": b"set ::a 1\n", "lib/x.tcl": b""}, False),
        ]
        for index, (files, warned) in enumerate(cases):
            with self.subTest(files=sorted(files)):
                app = f"in/app{index}"
                os.makedirs(app)
                for name, data in files.items():
                    if name.endswith("/"):
                        os.makedirs(os.path.join(app, name))
                    else:
                        write(os.path.join(app, name), data)
                output = f"out{index}/wrapped"
                result = self.wrap(output, app)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, warning.replace(b"in/APP", app.encode()) if warned else b"")
                contents = check(output, seven_zip=False)
                for name, data in files.items():
                    self.assertEqual(contents[name], data)
        usage = subprocess.run([WRAP], capture_output=True, timeout=120)
        self.assertEqual(usage.returncode, 2)
        self.assertIn(b"when DIR holds none of them, the program would open an empty window", usage.stderr)

    def test_a_failed_wrap_leaves_the_old_program_and_no_work_files(self):
        write("out/wrapped", b"the previous build's program")
        cases = [
            ("a missing application directory", ["--app", "in/none"], 1, b"wrap_app: "),
            ("a missing library", ["--tk-library", "in/lib/none"], 1, b"wrap_app: "),
            ("an option without its value", ["--app"], 2, b"usage: wrap_app"),
            ("an unknown option", ["--level", "9"], 2, b"usage: wrap_app"),
        ]
        for label, words, code, message in cases:
            with self.subTest(label):
                base = ["--exe", "in/orvane", "--app", "in/app", "--output", "out/wrapped",
                        "--tcl-library", "in/lib/tcl", "--tk-library", "in/lib/tk"]
                result = subprocess.run([WRAP, *base, *words], capture_output=True, timeout=120)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(read("out/wrapped"), b"the previous build's program")
                self.assertEqual(os.listdir("out"), ["wrapped"])


if __name__ == "__main__":
    WRAP = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
