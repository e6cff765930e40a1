"""scripts/each-commit on a small repository of its own: a commit that breaks the workflow is
named even though a later one mends it, the status says so, each commit builds from a clean
tree, and the worktree goes afterwards."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent.parent / "scripts" / "each-commit"

PRESETS = """{
  "version": 6,
  "configurePresets": [{"name": "fx", "generator": "Ninja", "binaryDir": "${sourceDir}/build/fx"}],
  "buildPresets": [{"name": "fx", "configurePreset": "fx"}],
  "testPresets": [{"name": "fx", "configurePreset": "fx", "output": {"outputOnFailure": true}}],
  "workflowPresets": [{"name": "fx", "steps": [
    {"type": "configure", "name": "fx"}, {"type": "build", "name": "fx"},
    {"type": "test", "name": "fx"}]}]
}
"""

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES NONE)
enable_testing()
add_test(NAME check COMMAND ${CMAKE_COMMAND} -E %s)
"""


class EachCommitTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="each commit \u00fc "))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.repo = self.root / "repo"
        (self.repo / "scripts").mkdir(parents=True)
        shutil.copy(SCRIPT, self.repo / "scripts" / "each-commit")
        (self.repo / "CMakePresets.json").write_text(PRESETS)
        self.env = dict(
            os.environ,
            GIT_CONFIG_GLOBAL=os.devnull,
            GIT_AUTHOR_NAME="t",
            GIT_AUTHOR_EMAIL="t@t",
            GIT_COMMITTER_NAME="t",
            GIT_COMMITTER_EMAIL="t@t",
            TMPDIR=str(self.root),
        )
        self.git("init", "-q")
        self.commit("base", "true")

    def git(self, *arguments):
        return subprocess.run(
            ["git", *arguments],
            cwd=self.repo,
            env=self.env,
            check=True,
            capture_output=True,
            text=True,
            timeout=60,
        ).stdout

    def commit(self, subject, command):
        (self.repo / "CMakeLists.txt").write_text(PROJECT % command)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", subject)

    def commit_check(self, subject, script):
        """A commit whose test runs `script`, a CMake script beside its CMakeLists.txt."""
        (self.repo / "CMakeLists.txt").write_text(
            PROJECT.replace("-E %s", "-P ${CMAKE_SOURCE_DIR}/check.cmake")
        )
        (self.repo / "check.cmake").write_text(script)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", subject)

    def run_script(self, *arguments):
        return subprocess.run(
            [str(self.repo / "scripts" / "each-commit"), *arguments],
            cwd=self.root,
            env=self.env,
            capture_output=True,
            text=True,
            timeout=300,
        )

    def test_a_broken_commit_is_named_though_a_later_one_mends_it(self):
        self.commit("first", "echo first")
        self.commit("second breaks", "false")
        self.commit("third mends", "echo third")
        done = self.run_script("HEAD~3..HEAD", "fx")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 3, done.stdout)
        for line, subject in zip(lines, ["first", "second breaks", "third mends"]):
            self.assertIn(" " + subject + " | fx: ", line)
        self.assertTrue(lines[0].endswith("| fx: ok"))
        self.assertTrue(lines[1].endswith("| fx: FAILED (1 - check (Failed))"))
        self.assertTrue(lines[2].endswith("| fx: ok"))
        # The worktree is gone, the failed workflow's log is kept and named, and the repository's
        # own tree is untouched.
        self.assertEqual(self.git("worktree", "list", "--porcelain").count("worktree "), 1)
        self.assertEqual(self.git("status", "--porcelain"), "")
        kept = done.stderr.rstrip("\n").split("logs of what failed: ")[-1]
        short = self.git("rev-parse", "--short", "HEAD~1").strip()
        self.assertEqual(os.listdir(kept), [short + "-fx.log"])
        self.assertIn("check", (Path(kept) / (short + "-fx.log")).read_text())

    def test_each_commit_builds_from_a_clean_tree(self):
        # The first commit leaves a file in its build folder; the second one's test fails where
        # that file is still there, as a build on top of the first would leave it.
        self.commit("leaves a file behind", "echo first")
        text = (self.repo / "CMakeLists.txt").read_text()
        (self.repo / "CMakeLists.txt").write_text(
            text + "file(WRITE ${CMAKE_BINARY_DIR}/left-behind x)\n"
        )
        self.git("commit", "-q", "-a", "-m", "writes left-behind")
        self.commit_check(
            "checks that nothing was left",
            'if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/build/fx/left-behind")\n'
            "  message(FATAL_ERROR left-behind)\nendif()\n",
        )
        done = self.run_script("HEAD~2..HEAD", "fx")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(len(done.stdout.splitlines()), 2, done.stdout)

    def test_each_commit_builds_in_a_path_with_a_blank_and_a_letter_beyond_ascii(self):
        # Wherever the temporary folder is, as CI's checkout is.
        plain = Path(tempfile.mkdtemp(prefix="plain"))
        self.addCleanup(shutil.rmtree, plain, True)
        self.env["TMPDIR"] = str(plain)
        self.commit_check(
            "checks its path",
            'if(NOT CMAKE_CURRENT_LIST_DIR MATCHES " " OR NOT CMAKE_CURRENT_LIST_DIR MATCHES '
            '"\u00fc")\n  message(FATAL_ERROR "built in ${CMAKE_CURRENT_LIST_DIR}")\nendif()\n',
        )
        done = self.run_script("HEAD~1..HEAD", "fx")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(os.listdir(plain), [])

    def test_a_range_that_passes_is_zero_and_an_empty_one_is_refused(self):
        self.commit("first", "echo first")
        done = self.run_script("HEAD~1..HEAD", "fx")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(len(done.stdout.splitlines()), 1)
        self.assertEqual(sorted(p.name for p in self.root.iterdir()), ["repo"])
        empty = self.run_script("HEAD..HEAD", "fx")
        self.assertEqual(empty.returncode, 2)
        self.assertIn("no commit in HEAD..HEAD", empty.stderr)
        usage = self.run_script()
        self.assertEqual(usage.returncode, 2)
        self.assertIn("Usage: scripts/each-commit <range>", usage.stderr)


if __name__ == "__main__":
    unittest.main()
