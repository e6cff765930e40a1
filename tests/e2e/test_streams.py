"""What reaches the streams, and when: the trace line by line before the target writes into the
same file or pipe, a trace that outlives a killed launcher, and a script that could not be
written."""
import os
import re
import subprocess
import unittest

from config import DLL_USER_LAUNCHER, LAUNCHER, WINDOWS
from harness import NEWLINE, TreeTestCase, launcher_value

# Off a console msvcrt buffers standard error in blocks of this size: the first launcher's trace
# is longer than that, the second one's shorter.
STDERR_BUFFER = 4096
LONG_AND_SHORT_TRACE = (LAUNCHER, DLL_USER_LAUNCHER)


class StreamsTest(TreeTestCase):
    def traced_run(self, exe, **kwargs):
        return self.launch(exe, ["--qn-debug", "one", "two"], **kwargs)

    def test_trace_comes_whole_before_the_targets_output(self):
        # Run once with the streams apart, then with both into one pipe and into one file: the
        # merged bytes are the whole trace, then the target's output.
        for launcher, longer in zip(LONG_AND_SHORT_TRACE, (True, False)):
            exe = self.make_tree(launcher)
            apart = self.traced_run(exe)
            self.assertEqual(apart.status, 0, apart)
            self.assertTrue(apart.stderr.endswith(b"newargz[2]: two" + NEWLINE))
            self.assertEqual(len(apart.stderr) > STDERR_BUFFER, longer)
            with self.subTest(launcher, into="pipe"):
                merged = self.traced_run(exe, stderr=subprocess.STDOUT)
                self.assertEqual(merged.stdout, apart.stderr + apart.stdout)
            with self.subTest(launcher, into="file"):
                log = self.new_dir() / "log"
                with open(log, "wb") as stream:
                    self.traced_run(exe, stdout=stream, stderr=stream)
                self.assertEqual(log.read_bytes(), apart.stderr + apart.stdout)

    @unittest.skipUnless(WINDOWS, "the runner kills the launcher")
    def test_killed_launcher_leaves_its_whole_trace(self):
        # The runner ends the launcher while its target sleeps: every line written before the
        # start is in the file.
        for launcher in LONG_AND_SHORT_TRACE:
            with self.subTest(launcher):
                exe = self.make_tree(launcher)
                ready = self.new_dir() / "target"
                env = {"QN_READY": ready, "QN_SILENT": "1"}
                whole = self.traced_run(exe, env=env)
                ready.unlink()
                log = self.new_dir() / "log"
                with open(log, "wb") as stream:
                    killed = self.traced_run(
                        exe,
                        env=dict(env, QN_SLEEP_MS="20000"),
                        stderr=stream,
                        watch=ready,
                        kill=True,
                    )
                self.assertEqual(killed.status, 1)
                self.assertEqual(log.read_bytes(), whole.stderr)


class ScriptWriteTest(TreeTestCase):
    def assert_not_written(self, result, exe, reason):
        """The one error line, with the runtime's text for the reason: `reason`, or any."""
        self.assertEqual(result.status, 1)
        self.assertRegex(
            result.stderr,
            b"^%s:%s:224: FATAL: couldn't write the script: %s\\.%s$"
            % (
                re.escape(exe.name.encode()),
                re.escape(launcher_value(LAUNCHER, "source_label")),
                re.escape(reason) if reason else b"[^\r\n]+",
                NEWLINE,
            ),
        )

    def test_full_device(self):
        exe = self.make_tree(LAUNCHER)
        with open("/dev/full", "wb") as full:
            result = self.launch(exe, ["--qn-dump-script"], stdout=full)
        self.assert_not_written(result, exe, b"No space left on device")

    @unittest.skipUnless(WINDOWS, "on the host a closed pipe ends a writer by SIGPIPE")
    def test_closed_pipe(self):
        exe = self.make_tree(LAUNCHER)
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.launch(exe, ["--qn-dump-script"], stdout=write_end)
        finally:
            os.close(write_end)
        # Wine's msvcrt reports EINVAL here.
        self.assert_not_written(result, exe, None)


if __name__ == "__main__":
    unittest.main()
