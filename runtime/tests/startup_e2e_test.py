#!/usr/bin/python3
"""End-to-end start-up of orvane, run as a user would: wrapped programs with
small applications (written by the build's wrap_app tool), their exit statuses
and their messages on standard output.

usage: startup_e2e_test.py ORVANE WRAP_APP   (X display: DISPLAY, else xvfb-run)
"""
import os
import subprocess
import sys
import tempfile
import unittest

ORVANE = WRAP = None
TIMEOUT = 60


def environment(**extra):
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    env.update(extra)
    return env


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="orvane-e2e-")
        self.addCleanup(self.dir.cleanup)
        self.marker = os.path.join(self.dir.name, "marker.txt")

    def wrap(self, scripts):
        """A wrapped orvane whose application holds the given start-up scripts."""
        app = os.path.join(self.dir.name, "app")
        os.makedirs(app, exist_ok=True)
        for name, text in scripts.items():
            with open(os.path.join(app, name), "w") as f:
                f.write(text)
        program = os.path.join(self.dir.name, "wrapped")
        subprocess.run([WRAP, "--exe", ORVANE, "--app", app, "--output", program], check=True)
        return program

    def run_program(self, command, env=None):
        return subprocess.run(command, env=env or environment(ORVANE_MARKER=self.marker),
                              cwd=self.dir.name, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)

    def read_marker(self):
        with open(self.marker) as f:
            return f.read()

    def test_failing_and_missing_scripts_are_skipped_silently(self):
        program = self.wrap({
            "init_modules.tcl": "set ::first ran\nerror {this start-up script fails}\n",
            # no orvaneCmds.tcl at all
            "spritz.tcl": "set f [open $env(ORVANE_MARKER) w]\n"
                          "puts -nonewline $f \"$::first [info exists ::second]\"\n"
                          "close $f\n"
                          "after 100 {destroy .}\n",
        })
        run = self.run_program([program])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout + run.stderr, b"")
        self.assertEqual(self.read_marker(), "ran 0")

    def test_exit_status_0_when_the_last_window_closes(self):
        program = self.wrap({
            "orvaneCmds.tcl": "after 200 {set f [open $env(ORVANE_MARKER) w]; close $f; destroy .}\n",
        })
        run = self.run_program([program])
        self.assertEqual(run.returncode, 0, run)
        self.assertTrue(os.path.exists(self.marker))

    def test_a_script_may_end_the_process_with_its_own_status(self):
        program = self.wrap({"init_modules.tcl": "exit 7\n", "spritz.tcl": "exit 9\n"})
        self.assertEqual(self.run_program([program]).returncode, 7)

    def test_words_not_valid_in_the_system_encoding_arrive_converted(self):
        program = self.wrap({
            "orvaneCmds.tcl": "set f [open $env(ORVANE_MARKER) w]\n"
                              "puts -nonewline $f [list $argc [lmap w $argv {scan $w %c}] "
                              "[string length [lindex $argv 0]]]\n"
                              "close $f\n"
                              "exit 0\n",
        })
        run = self.run_program([program.encode(), b"\xff", "\u00e9t\u00e9".encode()])
        self.assertEqual(run.returncode, 0, run)
        # An invalid UTF-8 byte becomes the character of that code; UTF-8 is decoded.
        self.assertEqual(self.read_marker(), "2 {255 233} 1")

    def test_tk_failures_end_start_up_with_status_1(self):
        program = self.wrap({"init_modules.tcl": "exit 5\n"})
        cases = [["-help"], ["-display", ":999"], ["-geometry", "not-a-geometry"],
                 ["-use", "not-a-window"], ["-visual", "no-such-visual"]]
        for words in cases:
            with self.subTest(words=words):
                run = self.run_program([program] + words)
                self.assertEqual((run.returncode, run.stdout), (1, b"Unable to initialize TK\n"))
        no_display = environment()
        no_display.pop("DISPLAY", None)
        run = self.run_program([program], env=no_display)
        self.assertEqual((run.returncode, run.stdout), (1, b"Unable to initialize TK\n"))

    def test_without_an_archive_tcl_finds_its_library_by_its_own_means(self):
        # The installed library is found; Tk then fails on -help.
        run = self.run_program([ORVANE, "-help"])
        self.assertEqual((run.returncode, run.stdout), (1, b"Unable to initialize TK\n"))

    def test_libraries_come_from_the_archive_alone(self):
        """With the installed script libraries hidden (a private mount
        namespace), the wrapped program still starts; the bare one cannot."""
        if not self.can_hide_libraries():
            self.skipTest("no private mount namespace here")
        program = self.wrap({
            # Tcl's modules (msgcat for clock) from the archive too.
            "init_modules.tcl": "tcl::tm::path add [file join $tcl_library tcl8]\n",
            "orvaneCmds.tcl": "set f [open $env(ORVANE_MARKER) w]\n"
                              "puts -nonewline $f [list [info library] $tk_library "
                              "[clock format 0 -format %Y -gmt 1] [encoding convertfrom iso8859-2 \\xa3] "
                              "[winfo exists .]]\n"
                              "close $f\n"
                              "exit 0\n",
        })
        run = self.run_hidden(program)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(self.read_marker(), "/tcl8.6 /tk8.6 1970 \u0141 1")
        run = self.run_hidden(ORVANE)
        self.assertEqual((run.returncode, run.stdout), (1, b"Unable to initialize TCL.\n"))

    def run_hidden(self, program):
        return self.run_program(["unshare", "-m", "sh", "-c",
                                 'mount -t tmpfs none /usr/share/tcltk && exec "$0"', program])

    @staticmethod
    def can_hide_libraries():
        probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs none /usr/share/tcltk"],
                               capture_output=True)
        return probe.returncode == 0


if __name__ == "__main__":
    ORVANE, WRAP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.environ.get("DISPLAY"):
        sys.exit(subprocess.call(["xvfb-run", "-a", sys.executable] + sys.argv))
    unittest.main(argv=[sys.argv[0], "-v"])
