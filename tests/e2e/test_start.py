"""Diagnostic lines that stay whole when many launchers append to one log."""
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

from config import LAUNCHER
from harness import NEWLINE, TreeTestCase


class OneWritePerLineTest(TreeTestCase):
    def test_launchers_appending_to_one_log_keep_every_line_whole(self):
        # Traced launches of the deliverable with the longest lists, whose PATH lines run to
        # kilobytes, twenty at a time, each writing its trace into one file that all append to:
        # every line in it is one of the lines a single traced launch writes.
        exe = self.make_tree(LAUNCHER)
        single = self.launch(exe, ["--qn-debug", "x"])
        self.assertEqual(single.status, 0, single)
        whole_lines = set(single.stderr.split(NEWLINE)) - {b""}
        self.assertGreater(max(len(line) for line in whole_lines), 2048)
        log = self.new_dir() / "shared.log"
        launches = 200
        with open(log, "ab") as shared:
            def launch(_):
                return self.launch(exe, ["--qn-debug", "x"], stderr=shared,
                                   stdout=subprocess.DEVNULL).status
            with ThreadPoolExecutor(max_workers=20) as pool:
                statuses = list(pool.map(launch, range(launches)))
        self.assertEqual(statuses, [0] * launches)
        written = log.read_bytes().split(NEWLINE)
        self.assertEqual(written[-1], b"")
        torn = [line[:80] for line in written[:-1] if line not in whole_lines]
        self.assertEqual(torn, [])
        self.assertEqual(len(written) - 1, launches * len(single.stderr.split(NEWLINE)[:-1]))


if __name__ == "__main__":
    unittest.main()
