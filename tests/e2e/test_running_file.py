"""Which program runs: the launcher derives its target from the file that is running, whatever
argv[0], PATH and the caller say, and through a symbolic link it finds the .libs beside the real
file."""
import os
import unittest

from config import EXE, OTHER_LAUNCHER, WINDOWS
from harness import NEWLINE, TreeTestCase, encode, host_path, narrow, run, slashes

SYSTEM = "C:\\windows\\system32;C:\\windows" if WINDOWS else "/usr/bin:/bin"


def target_argv0(exe):
    """What the target of the launcher `exe` gets as its argv[0]."""
    return narrow(slashes(host_path(exe.parent)) + "/.libs/" + OTHER_LAUNCHER + ".exe")


class RunningFileTest(TreeTestCase):
    def assert_ran_target_of(self, result, exe, args):
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.received().argv, [target_argv0(exe)] + args, result)

    def test_bare_name_with_other_copies_on_path(self):
        # Tree A's launcher, started by its bare name in A, with another tree's launcher or an
        # installed copy (no .libs beside it) on PATH, before or after the system's directories.
        # cmd.exe finds A's launcher in the current directory first; the launcher's own search
        # meets the other copy on PATH first, and passes it over.
        a = self.make_tree(OTHER_LAUNCHER)
        others = {
            "other_tree": self.make_tree(OTHER_LAUNCHER),
            "installed": self.make_tree(OTHER_LAUNCHER, target=False),
        }
        for kind, other in others.items():
            for place in ("first", "last"):
                with self.subTest(kind=kind, place=place):
                    parts = [host_path(other.parent), SYSTEM]
                    path = ";".join(parts if place == "first" else parts[::-1])
                    if WINDOWS:
                        result = run(
                            "C:\\windows\\system32\\cmd.exe",
                            [],
                            cwd=a.parent,
                            env={"PATH": path},
                            command_line="cmd /c %s one" % OTHER_LAUNCHER,
                        )
                    else:
                        result = run(a, [a.name, "one"], cwd=a.parent, env={"PATH": path})
                    self.assert_ran_target_of(result, a, [b"one"])

    def test_program_started_apart_from_its_argv0(self):
        # A caller that passes the program's path apart from its command line (an application
        # name) may put any argv[0] there: the program's name from elsewhere, or another name.
        exe = self.make_tree(OTHER_LAUNCHER)
        elsewhere = self.new_dir()
        (elsewhere / exe.name).write_bytes(b"not this one")
        (elsewhere / exe.name).chmod(0o755)
        for argv0 in (exe.name, "my-tool" + EXE, host_path(elsewhere / exe.name)):
            with self.subTest(argv0=argv0):
                result = run(
                    exe,
                    [argv0, "--qn-debug", "a b"],
                    cwd=elsewhere,
                    env={"PATH": host_path(elsewhere)},
                )
                self.assert_ran_target_of(result, exe, [b"a b"])
                name = encode(argv0.replace("\\", "/").split("/")[-1])
                self.assertIn(b"%s:" % name, result.stderr.split(NEWLINE)[0])
                self.assertIn(
                    b":237: (main) found exe (before symlink chase) at: %s%s"
                    % (encode(host_path(exe)), NEWLINE),
                    result.stderr,
                )

    def test_link_to_a_launcher_in_another_directory(self):
        # The link lies in a directory of its own with no .libs; the target beside the real file
        # runs, through a link given by an absolute or a relative target, or a chain of them.
        exe = self.make_tree(OTHER_LAUNCHER)
        links = self.new_dir()
        absolute, relative, chain = (
            links / d / exe.name for d in ("absolute", "relative", "chain")
        )
        for link in (absolute, relative, chain):
            link.parent.mkdir()
        absolute.symlink_to(exe)
        relative.symlink_to(os.path.relpath(exe, relative.parent))
        chain.symlink_to(absolute)
        for link in (absolute, relative, chain):
            with self.subTest(link.parent.name):
                result = run(link, [host_path(link), "--qn-debug", "x"], cwd=links)
                self.assert_ran_target_of(result, exe, [b"x"])
                self.assertIn(
                    b":242: (main) found exe (after symlink chase) at: %s%s"
                    % (encode(host_path(exe)), NEWLINE),
                    result.stderr,
                )


if __name__ == "__main__":
    unittest.main()
