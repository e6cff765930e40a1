"""Hostile input: every byte, very many arguments, enormous PATH values, awkward directory names,
targets that cannot run and current directories too long for the launcher's buffer."""
import os
import random
import re
import shutil
import unittest

import pe
from config import LAUNCHER, PROGRAMS, WINDOWS
from harness import (
    NEWLINE,
    TreeTestCase,
    encode,
    host_path,
    launcher_exe,
    launcher_value,
    narrow,
    run,
    slashes,
    target_file,
)
from wine import quote_if_needed

LABEL = launcher_value(LAUNCHER, "source_label")
LIBRARY = launcher_value(LAUNCHER, "library_dirs")
PROGRAM = launcher_value(LAUNCHER, "program_dirs")
# The most characters Windows keeps in a variable's value, without its terminator.
WINDOWS_VALUE_MAX = 32766


def compact_line(args):
    """A command line with only the quoting each argument needs, so that many fit."""
    return b" ".join(quote_if_needed(a) for a in args)


class HostileInputTest(TreeTestCase):
    def test_arguments_holding_every_byte(self):
        exe = self.make_tree(LAUNCHER)
        every = bytes(range(1, 256))
        args = [every, every[::-1], b"\\" * 7 + b'"' + every, every + b"\\" * 9]
        result = self.launch(exe, args)
        self.assertEqual((result.status, result.received().argv[1:]), (0, args))

    def test_ten_thousand_arguments(self):
        exe = self.make_tree(LAUNCHER)
        # Under Wine mostly one-letter arguments, so that the runner's line and the launcher's
        # both stay within the 32,767 characters of a command line.
        shapes = (
            [b"a"] * 8 + [b"", b"b c", b'"', b"\\"]
            if WINDOWS
            else [b"a", b"", b"b c", b'"', b'\\\\"', b"tab\there", bytes(range(1, 40))]
        )
        args = [shapes[n % len(shapes)] for n in range(10000)]
        random.Random(10000).shuffle(args)
        command_line = compact_line([narrow(host_path(exe))] + args) if WINDOWS else None
        result = self.launch(exe, args, command_line=command_line)
        self.assertEqual(result.status, 0, result.stderr[-300:])
        self.assertEqual(result.received().argv[1:], args)

    def long_path(self, size, launcher_dir):
        """PATH of `size` bytes, as the launcher sees it: blanks, quotes, empty entries and missing
        directories, with the launcher's directory as the last entry."""
        kinds = [
            b"/no/such/dir",
            b" /with blanks ",
            b'"/quoted dir"',
            b"",
            b"C:\\missing\\bin",
            b"/x/../y/./z",
            b";",
        ]
        last = b";" + narrow(launcher_dir)
        entries, length = [], 0
        # Every entry adds at least its separator, so the loop ends.
        while length < size - len(last) - 40:
            kind = kinds[len(entries) % len(kinds)]
            entry = kind + (b"%d" % len(entries) if kind else b"")
            entries.append(entry)
            length += len(entry) + 1
        path = b";".join(entries)
        path += b"x" * (size - len(path) - len(last)) + last
        self.assertEqual(len(path), size)
        return path

    def test_path_with_thousands_of_entries(self):
        exe = self.make_tree(LAUNCHER)
        elsewhere = self.new_dir()
        if WINDOWS:
            # Each update that would make PATH longer than a variable can hold is refused, and
            # the launch goes on: what still fits is there, and the caller's PATH is whole.
            fits_both = WINDOWS_VALUE_MAX - len(LIBRARY) - len(PROGRAM)
            rows = [
                (fits_both, LIBRARY + PROGRAM),
                (fits_both + 1, PROGRAM),
                (WINDOWS_VALUE_MAX - len(PROGRAM) + 1, LIBRARY),
                (WINDOWS_VALUE_MAX - len(LIBRARY) + 1, b""),
                (WINDOWS_VALUE_MAX, b""),
            ]
        else:
            rows = [(100000, LIBRARY + PROGRAM)]
        for size, front in rows:
            with self.subTest(size=size):
                path = self.long_path(size, host_path(exe.parent))
                result = run(
                    exe,
                    [exe.name, "--qn-debug"],
                    cwd=elsewhere,
                    env={"PATH": path, "QN_SHOW": "PATH"},
                )
                self.assertEqual(result.status, 0, result.stderr[-300:])
                self.assertEqual(result.received().env["PATH"], front + path)
                # The search went through every entry, to the launcher's at the end.
                self.assertIn(
                    b":237: (main) found exe (before symlink chase) at: %s/%s%s"
                    % (encode(host_path(exe.parent)), encode(exe.name), NEWLINE),
                    result.stderr,
                )

    def test_awkward_directory_names(self):
        names = ["semi;colon", "blank s", "accents \u00e9\u00fc\u00df", "pct%PATH%", "amp&caret^"]
        if not WINDOWS:
            # (A backslash separates directories here as on Windows, so it cannot be in a name.)
            names += ['double"quote', "tab\tname", "new\nline"]
        for name in names:
            with self.subTest(name=name):
                exe = self.make_tree(LAUNCHER, subdir=name + "/bin")
                result = self.launch(exe, ["--qn-debug", "a b"])
                self.assertEqual(result.status, 0, result.stderr)
                entry0 = host_path(exe.parent) + "/.libs/" + target_file(LAUNCHER)
                self.assertEqual(
                    result.received().argv, [narrow(entry0.replace("\\", "/")), b"a b"]
                )

    def test_target_that_cannot_be_started(self):
        # The trace gives the runtime's message for the errno its spawn call sets; the line
        # after it, always written, says what is wrong with the file.
        runtime = (
            {
                "directory": "Invalid argument",
                "not_a_program": "Exec format error",
                "another_machine": "Exec format error",
                "a_dll": "Exec format error",
            }
            if WINDOWS
            else {
                "directory": "Permission denied",
                "no_execute_bit": "Permission denied",
                "not_a_program": "Exec format error",
                "another_machine": "Exec format error",
                "a_dll": "Exec format error",
            }
        )
        reasons = {
            "directory": "it is a directory",
            "no_execute_bit": "it is not executable",
            "not_a_program": "it is not a Windows program",
            "another_machine": "it is a program for ARM64",
            "a_dll": "it is a DLL, not a program",
        }
        contents = {
            "not_a_program": b"text",
            "another_machine": pe.build_image(program=True, machine=0xAA64),
            "a_dll": pe.build_image(exports=["x"]),
        }
        for kind, message in sorted(runtime.items()):
            with self.subTest(kind):
                exe = self.make_tree(LAUNCHER, target=False)
                target = exe.parent / ".libs" / target_file(LAUNCHER)
                target.parent.mkdir()
                if kind == "directory":
                    target.mkdir()
                elif kind == "no_execute_bit":
                    shutil.copy(exe, target)
                    target.chmod(0o644)
                else:
                    target.write_bytes(contents[kind])
                    target.chmod(0o755)
                result = self.launch(exe, ["--qn-debug"])
                self.assertEqual((result.status, result.stdout), (127, b""))
                self.assertTrue(
                    result.stderr.endswith(
                        b": %s%s%s:%s:323: ERROR: couldn't start "
                        b'"%s": %s.%s'
                        % (
                            message.encode(),
                            NEWLINE,
                            exe.name.encode(),
                            LABEL,
                            encode(slashes(host_path(target))),
                            reasons[kind].encode(),
                            NEWLINE,
                        )
                    ),
                    result.stderr[-300:],
                )

    def test_launcher_name_forges_no_line(self):
        # argv[0] with control characters, a line feed first: every line of the trace and of the
        # error begins with the launcher's name, escaped as "\x0a", and no other line appears.
        def escaped(text):
            return "".join("\\x%02x" % ord(c) if ord(c) < 0x20 or c == "\x7f" else c for c in text)

        rng = random.Random(39)
        alphabet = "abz.-:;= " + "".join(map(chr, range(1, 0x20))) + "\x7f"
        names = ["x\nevil.exe:%s:330: ERROR: it was the network" % LABEL.decode()] + [
            "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))) + ".exe"
            for _ in range(24)
        ]
        exe = self.make_tree(LAUNCHER, target=False)
        for name in names:
            with self.subTest(name=name):
                result = self.launch(exe, ["--qn-debug"], argv0=name)
                self.assertEqual(result.status, 127)
                # The name is argv[0]'s last component.
                given = re.split(r"[/\\\\]" if WINDOWS else "/", name)[-1]
                prefix = b"%s:%s:" % (encode(escaped(given)), LABEL)
                lines = result.stderr.split(NEWLINE)
                self.assertEqual(lines[-1], b"")
                for line in lines[:-1]:
                    self.assertTrue(line.startswith(prefix), (prefix, line))
                    self.assertNotIn(b"\n", line)
                    self.assertNotIn(b"\r", line)
                self.assertIn(b":323: ERROR: couldn't start", lines[-2])

    @unittest.skipUnless(WINDOWS, "Windows' errors of a start")
    def test_start_refused_in_windows_words(self):
        # A start that Windows refuses with an error that the C runtime's table lacks, which
        # its errno would give as "Invalid argument": the line gives Windows' own number and
        # text (Wine's, which may have none), and for elevation what to do. The trace keeps the
        # runtime's text. An error that the table holds keeps its runtime text.
        exe = self.make_tree(LAUNCHER, image=PROGRAMS["qn_refused_start_launcher"])
        target = encode(slashes(host_path(exe.parent / ".libs" / target_file(LAUNCHER))))
        cases = [
            (
                740,
                rb"Invalid argument",
                rb"(?:[^\r\n]* )?\(Windows error 740\); it asks to run "
                rb"as administrator: start it as one",
            ),
            (1260, rb"Invalid argument", rb"(?:[^\r\n]* )?\(Windows error 1260\)"),
            (5, rb"Permission denied", rb"Permission denied"),
        ]
        for error, runtime, said in cases:
            with self.subTest(error=error):
                result = self.launch(exe, ["--qn-debug"], env={"QN_START_ERROR": str(error)})
                self.assertEqual((result.status, result.stdout), (127, b""))
                self.assertRegex(
                    result.stderr,
                    rb"\(main\) failed to launch target \"%s\": %s%s[^\r\n]*:323: ERROR: "
                    rb"couldn't start \"%s\": %s\.%s$"
                    % (re.escape(target), runtime, NEWLINE, re.escape(target), said, NEWLINE),
                )

    def deep_directory(self, length):
        """A new directory whose path is `length` characters long as Windows counts them, bytes on
        the host."""
        directory = self.new_dir()
        missing = length - len(narrow(host_path(directory)))
        self.assertGreaterEqual(missing, 2, "the scratch directory is too deep already")
        while missing > 0:
            # Each step adds a separator and at least one letter, and never leaves a single byte
            # to add, which no component could fill.
            part = min(50, missing - 1)
            if missing - (part + 1) == 1:
                part -= 1
            directory = directory / ("d" * part)
            missing -= part + 1
        directory.mkdir(parents=True, exist_ok=True)
        self.assertEqual(len(narrow(host_path(directory))), length)
        return directory

    @unittest.skipUnless(WINDOWS, "Windows' limit on paths")
    def test_target_deeper_than_windows_takes(self):
        # The launcher's own path within 259 characters, its target's in .libs beyond them: the
        # launcher starts and says why its target does not.
        tree = self.deep_directory(259 - len(LAUNCHER + ".exe") - 1)
        exe = tree / (LAUNCHER + ".exe")
        shutil.copy(launcher_exe(LAUNCHER), exe)
        (tree / ".libs").mkdir()
        shutil.copy(PROGRAMS["qn_test_target"], tree / ".libs" / target_file(LAUNCHER))
        result = self.launch(exe, ["x"], cwd="C:\\")
        self.assertEqual((result.status, result.stdout), (127, b""))
        self.assertTrue(
            result.stderr.endswith(
                b": its path is longer than the 259 characters that Windows takes." + NEWLINE
            ),
            result.stderr[-300:],
        )
        listed = self.launch(exe, ["--qn-dlls"], cwd="C:\\")
        self.assertEqual(listed.status, 2)
        # Named with its path, which Windows does not reach.
        first = listed.stdout.split(NEWLINE)[0]
        self.assertTrue(first.startswith(b"%s => " % target_file(LAUNCHER).encode()), first)
        self.assertTrue(first.endswith(b" (not found)"), first)

    @unittest.skipIf(WINDOWS, "Wine cannot start a program in so deep a directory")
    def test_current_directory_too_long_for_the_buffer(self):
        # 260 characters as Windows counts them (UTF-16 units) hold the current directory with
        # its terminator: 300 ASCII bytes do not fit, 300 bytes of three-byte characters do.
        exe = self.make_tree(LAUNCHER)
        wide = self.new_dir() / "/".join(["\u4e2d" * 25] * 4)
        wide.mkdir(parents=True)
        self.assertGreater(len(encode(host_path(wide))), 300)
        # The empty entry of PATH has the launcher read the current directory first.
        result = run(
            exe, [exe.name, "x"], cwd=wide, env={"PATH": "/nonexistent;;" + host_path(exe.parent)}
        )
        self.assertEqual((result.status, result.received().argv[1:]), (0, [b"x"]), result)
        deep = self.deep_directory(300)
        label = launcher_value(LAUNCHER, "source_label")
        for path, line in (("/nonexistent", 494), ("/nonexistent;;" + host_path(exe.parent), 468)):
            with self.subTest(line=line):
                result = run(exe, [exe.name], cwd=deep, env={"PATH": path})
                self.assertEqual((result.status, result.stdout), (1, b""))
                self.assertEqual(
                    result.stderr,
                    b"%s:%s:%d: FATAL: getcwd failed: Numerical result "
                    b"out of range.\n" % (exe.name.encode(), label, line),
                )

    @unittest.skipUnless(WINDOWS, "the path limits of Windows")
    def test_longest_current_directory_wine_allows(self):
        # A program cannot start under Wine in a directory of 259 characters or more (Wine 8
        # reports c0000033, and aborts from 260 on), so there the launcher's buffer (780 bytes,
        # 260 UTF-16 units) always holds the current directory. Started by its bare name, the
        # launcher's last candidate is in the current directory, where a hard link to it lies:
        # where that path fits, the search finds it there; in the deepest directory it is too long
        # for a file-status query without long-path support, and the launcher takes the path
        # that Windows gives of its file.
        exe = self.make_tree(LAUNCHER)
        for length in (200, 258):
            with self.subTest(length=length):
                deep = self.deep_directory(length)
                shutil.copytree(exe.parent / ".libs", deep / ".libs")
                os.link(exe, deep / exe.name)
                result = run(
                    exe, [exe.name, "--qn-debug", "x"], cwd=deep, env={"PATH": "C:\\nowhere"}
                )
                self.assertEqual((result.status, result.received().argv[1:]), (0, [b"x"]), result)
                found = host_path(deep) + "/" + exe.name if length == 200 else host_path(exe)
                self.assertIn(
                    b":237: (main) found exe (before symlink chase) at: %s%s"
                    % (encode(found), NEWLINE),
                    result.stderr,
                )


if __name__ == "__main__":
    unittest.main()
