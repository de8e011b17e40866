#!/usr/bin/python3
"""Runs one Tcl test script inside the wrapped test program orvane-test.

Writing a test: put a tcltest file runtime/tests/tcl/NAME.test; CMake turns
every such file into the CTest test "orvane_tcl.NAME" (re-run cmake after
adding one). The file runs inside orvane-test after its start-up, with Tk
loaded and an X display; it ends with `tcltest::cleanupTests` like any
tcltest file. Standard output is Tk's console: use tcltest's own
reporting, or `puts $::orvaneTest::out ...` for extra lines. It must not
call `exit` itself.

Environment of the script (also passed on to programs it starts):
  ORVANE_SOURCE_DIR   the source tree (fixtures, the ZIP checker)
  ORVANE_BUILD_DIR    the build tree (build/runtime/orvane, ...)
  ORVANE_TEST_EXE     the test program itself ([info nameofexecutable])
  ORVANE_PYTHON       Debian's Python, the independent ZIP writer for fixtures
  ORVANE_TEST_SCRIPT  this script; ORVANE_TEST_RESULT  its result file
  LC_ALL=C.UTF-8, TZ=UTC; the working directory is a fresh temporary
  directory, removed afterwards; TMPDIR another one beside it.
In the script: ::orvaneTestStartup lists the start-up scripts that ran;
::orvaneTest::runChild SCRIPT ?WORD ...? runs the test program again with
another script and command-line words and returns what that script wrote
to $::orvaneTest::out (its exit status in ::orvaneTest::childStatus).

The test passes when the program exits with status 0 within the time limit
and its result file holds tcltest's summary with "Failed 0" and no error.
Without DISPLAY the runner restarts itself under `xvfb-run -a`.

usage: run_orvane_test.py --exe orvane-test --script FILE.test
                          --source-dir DIR --build-dir DIR [--timeout SECONDS]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        if os.environ.get("ORVANE_UNDER_XVFB"):
            print("no X display, even under xvfb-run")
            return 1
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                   "env", "ORVANE_UNDER_XVFB=1", PYTHON] + sys.argv
        return subprocess.call(command)

    workdir = tempfile.mkdtemp(prefix="orvane-test-")
    try:
        result_file = os.path.join(workdir, "result.txt")
        rundir = os.path.join(workdir, "work")
        os.mkdir(rundir)
        # Tcl's default temporary directory (file tempfile without a
        # directory, or one it cannot use) is then the test's own too.
        tmpdir = os.path.join(workdir, "tmp")
        os.mkdir(tmpdir)
        env = dict(os.environ)
        asan = env.get("ASAN_OPTIONS", "")
        env.update({
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "TMPDIR": tmpdir,
            # Tcl keeps some allocations until the process ends.
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "detect_leaks=0",
            "ORVANE_SOURCE_DIR": os.path.abspath(args.source_dir),
            "ORVANE_BUILD_DIR": os.path.abspath(args.build_dir),
            "ORVANE_TEST_EXE": os.path.abspath(args.exe),
            "ORVANE_PYTHON": PYTHON,
            "ORVANE_TEST_SCRIPT": os.path.abspath(args.script),
            "ORVANE_TEST_RESULT": result_file,
        })
        try:
            run = subprocess.run([os.path.abspath(args.exe)], cwd=rundir, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=args.timeout)
        except subprocess.TimeoutExpired as e:
            print(f"timed out after {args.timeout} s")
            print_output(e.stdout, e.stderr)
            print_result(result_file)
            return 1
        text = print_result(result_file)
        print_output(run.stdout, run.stderr)
        failures = []
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}")
        if text is None:
            failures.append("no result file")
        else:
            if "ORVANE-TEST-ERROR" in text:
                failures.append("the script raised an error")
            if "ORVANE-TEST-END" not in text:
                failures.append("the script did not finish")
            summaries = re.findall(r"Total\s+(\d+)\s+Passed\s+(\d+)\s+Skipped\s+(\d+)\s+Failed\s+(\d+)", text)
            if not summaries:
                failures.append("no tcltest summary")
            elif any(int(failed) for *_, failed in summaries):
                failures.append("failed tests")
            elif not any(int(total) for total, *_ in summaries):
                failures.append("no tests ran")
        if failures:
            print("FAILED: " + ", ".join(failures))
            return 1
        return 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def print_result(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    sys.stdout.write(text)
    return text


def print_output(stdout, stderr):
    for label, data in (("stdout", stdout), ("stderr", stderr)):
        if data:
            print(f"--- program {label}:")
            sys.stdout.write(data.decode("utf-8", "replace"))


if __name__ == "__main__":
    sys.exit(main())
