"""What lives how long: a launcher that is killed takes its target with it, and what the target
starts and leaves running stays, under Wine, with and without a caller's job of its own. A wait
that fails once the target runs is no failed start."""
import os
import signal
import subprocess
import unittest

from config import OTHER_LAUNCHER, WINDOWS
from harness import TreeTestCase, encode, host_path, launcher_value

# How long a killed launcher's target may take to go.
GONE_WITHIN_MS = 2000
# The launcher started by the runner alone, and inside a kill-on-close job of the runner's.
CALLERS = (("alone", False), ("in_a_callers_job", True))


@unittest.skipUnless(WINDOWS, "the job objects of Windows")
class LifetimeTest(TreeTestCase):
    def test_killed_launcher_takes_its_target(self):
        # The target sleeps far longer than the test waits; the runner ends the launcher with
        # TerminateProcess once the target has written its id, then waits for the target.
        for name, caller in CALLERS:
            with self.subTest(name):
                exe = self.make_tree(OTHER_LAUNCHER)
                ready = self.new_dir() / "target"
                result = self.launch(
                    exe,
                    ["x"],
                    env={"QN_READY": ready, "QN_SLEEP_MS": "20000"},
                    caller_job=caller,
                    watch=ready,
                    kill=True,
                    watch_ms=GONE_WITHIN_MS,
                )
                self.assertEqual((result.status, result.watched), (1, "ended"), result)

    def test_what_the_target_leaves_running_stays(self):
        # The target starts a copy of itself that sleeps 10 s and exits at once; a second after
        # the launcher has returned the target's status, the copy still runs.
        for name, caller in CALLERS:
            with self.subTest(name):
                exe = self.make_tree(OTHER_LAUNCHER)
                ready = self.new_dir() / "child"
                result = self.launch(
                    exe,
                    ["x"],
                    env={"QN_START_CHILD": ready, "QN_EXIT": "4"},
                    caller_job=caller,
                    watch=ready,
                    watch_ms=1000,
                )
                self.assertEqual((result.status, result.watched), (4, "alive"), result)
                self.assertEqual(result.received().argv[1:], [b"x"])

    def test_status_in_a_callers_job(self):
        exe = self.make_tree(OTHER_LAUNCHER)
        for status in (0, 3, 0xC0000135, 0xFFFFFFFF):
            with self.subTest(status=status):
                result = self.launch(
                    exe, ["--qn-debug", "x"], env={"QN_EXIT": str(status)}, caller_job=True
                )
                self.assertEqual(result.status, status, result)
                self.assertEqual(result.received().argv[1:], [b"x"])
                self.assertNotIn(b":322: ", result.stderr)


@unittest.skipIf(WINDOWS, "a wait that fails: only the host can make one")
class FailedWaitTest(TreeTestCase):
    def test_wait_that_fails_is_no_failed_start(self):
        # With SIGCHLD ignored by its caller the system reaps the target itself, and the
        # launcher's wait fails once the target has ended: the target ran, and the launcher says
        # that its status is lost, rather than that it could not start it.
        exe = self.make_tree(OTHER_LAUNCHER)
        done = subprocess.run(
            [exe.name, "x"],
            executable=exe,
            cwd=exe.parent,
            capture_output=True,
            timeout=60,
            env=dict(os.environ, QN_EXIT="3"),
            preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN),
        )
        self.assertIn(b"argv[1] x\n", done.stdout)
        target = "%s/.libs/%s" % (
            host_path(exe.parent),
            launcher_value(OTHER_LAUNCHER, "target_program_file").decode(),
        )
        self.assertEqual(done.returncode, 1)
        self.assertEqual(
            done.stderr,
            b'%s:%s:326: FATAL: couldn\'t wait for target "%s": '
            b"No child processes.\n"
            % (exe.name.encode(), launcher_value(OTHER_LAUNCHER, "source_label"), encode(target)),
        )


if __name__ == "__main__":
    unittest.main()
