"""Directories as Windows users write them: with a drive letter, on a drive other than the current
one, and relative to the launcher, in a tree that moves."""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from config import (
    AWKWARD_LAUNCHER,
    DRIVES_LAUNCHER,
    PROGRAMS,
    RELATIVE_LAUNCHER,
    WINDOWS,
    WINEPREFIX,
)
from harness import NEWLINE, TreeTestCase, encode, host_path, launcher_value, run, script_text
from report import Received


@unittest.skipUnless(WINDOWS, "drives are Windows'")
class DriveTest(TreeTestCase):
    def test_directories_on_another_drive(self):
        # Q: is a drive of the test's own, mapped in its Wine prefix; the DLL lies only there, and
        # the launcher starts from C:.
        self.assertEqual(
            launcher_value(DRIVES_LAUNCHER, "program_dirs"), b"Q:\\qn-drives\\bin;Q:/qn-drives/lib;"
        )
        drive = self.new_dir()
        (drive / "qn-drives" / "lib").mkdir(parents=True)
        shutil.copy(PROGRAMS["qn_fixture"], drive / "qn-drives" / "lib")
        mapping = Path(WINEPREFIX) / "dosdevices" / "q:"
        mapping.symlink_to(drive)
        self.addCleanup(mapping.unlink)
        exe = self.make_tree(DRIVES_LAUNCHER, target="qn_dll_user")
        result = self.launch(exe, ["--qn-debug"], cwd="C:\\", env={"PATH": "C:\\windows"})
        self.assertEqual((result.status, result.stdout), (0, b"qn_fixture_value 4711\r\n"), result)
        # The lists go in front of PATH as they are written.
        self.assertIn(
            b":637: (qn_setenv) setting 'PATH' to 'Q:/qn-drives/lib;Q:\\qn-drives\\bin;"
            b"Q:/qn-drives/lib;C:\\windows'" + NEWLINE,
            result.stderr,
        )
        # Without the drive the DLL is nowhere to be found.
        mapping.unlink()
        self.addCleanup(mapping.symlink_to, drive)
        missing = self.launch(exe, [], cwd="C:\\", env={"PATH": "C:\\windows"})
        self.assertEqual(missing.status, 0xC0000135, missing)


class AwkwardDirectoriesTest(TreeTestCase):
    """Directories with blanks, parentheses, a quote, &, $ and !, which Windows takes as they
    are and the wrapper script quotes."""

    ENTRIES = [
        "Q:/Program Files (x86)/dep bin",
        "Q:/Users/O'Brien & Co/lib",
        "Q:/cost $5 & a bang!/bin",
        "Q:/Program Files (x86)/dep bin",
        "Q:/Users/O'Brien & Co/lib",
    ]

    @unittest.skipUnless(WINDOWS, "drives are Windows'")
    def test_the_target_finds_its_dll_through_them(self):
        drive = self.new_dir()
        library = drive / "Users" / "O'Brien & Co" / "lib"
        library.mkdir(parents=True)
        shutil.copy(PROGRAMS["qn_fixture"], library)
        mapping = Path(WINEPREFIX) / "dosdevices" / "q:"
        mapping.symlink_to(drive)
        self.addCleanup(mapping.unlink)
        exe = self.make_tree(AWKWARD_LAUNCHER, target="qn_dll_user")
        result = self.launch(exe, ["--qn-debug"], cwd="C:\\", env={"PATH": "C:\\windows"})
        self.assertEqual((result.status, result.stdout), (0, b"qn_fixture_value 4711\r\n"), result)
        # In front of PATH as they are written.
        self.assertIn(
            encode(":637: (qn_setenv) setting 'PATH' to '%s;C:\\windows'" % ";".join(self.ENTRIES))
            + NEWLINE,
            result.stderr,
        )

    @unittest.skipIf(WINDOWS, "the script runs under the host's shells")
    def test_the_dumped_script_puts_them_in_front_of_path(self):
        exe = self.make_tree(AWKWARD_LAUNCHER)
        script = exe.parent / AWKWARD_LAUNCHER
        script.write_bytes(script_text(AWKWARD_LAUNCHER))
        # The script's form: a drive as MSYS2's and Git's shells write it.
        want = ":".join("/q" + entry[2:] for entry in self.ENTRIES) + ":/usr/bin:/bin"
        for shell in ("/bin/bash", "/bin/dash"):
            with self.subTest(shell):
                done = subprocess.run(
                    [shell, str(script)],
                    capture_output=True,
                    timeout=30,
                    env=dict(os.environ, PATH="/usr/bin:/bin", QN_SHOW="PATH"),
                )
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(Received(done.stdout).env["PATH"].decode(), want)


class RelativeTest(TreeTestCase):
    """A tree whose launcher names ../lib: it holds the DLL under Wine, a marker on the host."""

    def make_relative_tree(self):
        root = self.new_dir() / "tree"
        exe = self.make_tree(
            RELATIVE_LAUNCHER,
            target="qn_dll_user" if WINDOWS else "qn_test_target",
            root=root.parent,
        )
        shutil.move(str(exe.parent.parent), str(root))
        exe = root / "bin" / exe.name
        (root / "lib").mkdir()
        if WINDOWS:
            shutil.copy(PROGRAMS["qn_fixture"], root / "lib")
        else:
            (root / "lib" / "marker").write_text("here")
        return root, exe

    def test_a_tree_that_moves(self):
        root, exe = self.make_relative_tree()
        moved = self.new_dir() / "moved tree \u00fc\u00e9" / "tree"
        shutil.move(str(root), str(moved))
        exe = moved / "bin" / exe.name
        bin_dir = host_path(exe.parent)
        sep = "\\" if WINDOWS else "/"
        result = self.launch(exe, ["--qn-debug"], env={"PATH": "", "QN_SHOW": "PATH"})
        library = "%s%s..%slib;" % (bin_dir, sep, sep)
        if WINDOWS:
            self.assertEqual(
                (result.status, result.stdout), (0, b"qn_fixture_value 4711\r\n"), result
            )
        else:
            self.assertEqual(result.status, 0, result)
            path = result.received().env["PATH"].decode()
            self.assertTrue(path.startswith(library), path)
            self.assertEqual((Path(path.split(";")[0]) / "marker").read_text(), "here")
        # Each relative entry is taken from the launcher's directory, with its separator.
        self.assertIn(
            encode(":708: (qn_update_lib_path) modifying 'PATH' by prepending '%s'" % library)
            + NEWLINE,
            result.stderr,
        )

    @unittest.skipUnless(WINDOWS, "the loader's DLLs")
    def test_a_linked_directory_and_a_verbatim_start(self):
        # ../lib leads where the file system leads it: from bin reached through a link, mybin, to
        # the real tree's lib, not to the link's parent; and from a launcher started by a path in
        # the form that Windows never shortens (\\?\), as from any other.
        root, exe = self.make_relative_tree()
        elsewhere = self.new_dir()
        (elsewhere / "mybin").symlink_to(root / "bin", target_is_directory=True)
        # Named through the link, which host_path would resolve.
        linked = "Z:" + str(elsewhere / "mybin" / exe.name).replace("/", "\\")
        verbatim = "\\\\?\\" + host_path(exe)
        for name, program in (("linked", linked), ("verbatim", verbatim)):
            with self.subTest(name):
                result = run(program, [program, "--qn-debug"], cwd=exe.parent, env={"PATH": ""})
                self.assertEqual(
                    (result.status, result.stdout), (0, b"qn_fixture_value 4711\r\n"), result
                )
                real_lib = encode(host_path(root / "bin") + "\\..\\lib;")
                self.assertIn(
                    b":708: (qn_update_lib_path) modifying 'PATH' by prepending '%s'" % real_lib,
                    result.stderr,
                )

    @unittest.skipIf(WINDOWS, "the script runs under the host's shells")
    def test_the_dumped_script_of_a_tree_that_moves(self):
        root, exe = self.make_relative_tree()
        script = exe.parent / RELATIVE_LAUNCHER
        script.write_bytes(script_text(RELATIVE_LAUNCHER))
        moved = self.new_dir() / "moved tree \u00fc\u00e9" / "tree"
        shutil.move(str(root), str(moved))
        script = moved / "bin" / RELATIVE_LAUNCHER
        for shell in ("/bin/bash", "/bin/dash"):
            with self.subTest(shell):
                done = subprocess.run(
                    [shell, str(script)],
                    capture_output=True,
                    timeout=30,
                    env=dict(os.environ, PATH="/usr/bin:/bin", QN_SHOW="PATH"),
                )
                self.assertEqual(done.returncode, 0, done.stderr)
                path = Received(done.stdout).env["PATH"].decode()
                self.assertTrue(path.startswith("%s/../lib:" % script.parent), path)
                self.assertEqual((Path(path.split(":")[0]) / "marker").read_text(), "here")


if __name__ == "__main__":
    unittest.main()
