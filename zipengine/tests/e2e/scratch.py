"""A scratch directory per end-to-end case: the case runs the driver there,
so nothing a run might write lands in the build tree or meets another case's
files, and the directory is gone when the case ends."""
import os
import tempfile
import unittest


class ScratchCase(unittest.TestCase):
    def setUp(self):
        super().setUp()
        self._scratch = tempfile.TemporaryDirectory(prefix="engine-e2e-")
        self._previous_directory = os.getcwd()
        os.chdir(self._scratch.name)
        self.scratch = self._scratch.name

    def tearDown(self):
        os.chdir(self._previous_directory)
        self._scratch.cleanup()
        super().tearDown()
