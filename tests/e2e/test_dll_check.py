"""The DLL check that a build runs once a program links (quenlo-dll-check), on images of the tests'
own: every DLL that will not load in one message, with its importers and its holder; the list of
the DLLs that Windows provides and its API sets; --warn; relative directories of a launcher;
hostile images."""
import re
import subprocess
import unittest
from pathlib import Path

import pe
from config import BUILD_DIR, DLL_CHECK, SANITIZED, SOURCE_DIR, WINDOWS
from harness import TreeTestCase, host_path, run

SYSTEM_DLLS = SOURCE_DIR / "targets" / "windows-system-dlls.txt"
HEAD = "quenlo-dll-check: %s: %s will not start: %s from its launcher's directories (%s):\n"


def check(*arguments):
    """The check's status and its standard error, as text."""
    done = subprocess.run(
        [str(DLL_CHECK)] + [str(a) for a in arguments],
        capture_output=True,
        text=True,
        timeout=60,
    )
    return done.returncode, done.stdout + done.stderr


class DllCheckTest(TreeTestCase):
    def tree(self):
        """A program in bin/ of a new tree whose DLL liba.dll, in lib/, needs libb.dll, which lies
        in other/, and an entry point fc of libc.dll, in lib/, which that lacks; and the system's
        KERNEL32.dll and an API set of the C runtime."""
        root = self.new_dir()
        for folder in ("bin", "lib", "other"):
            (root / folder).mkdir()
        program = root / "bin" / "prog.exe"
        program.write_bytes(
            pe.build_image(
                program=True,
                imports=[
                    ("liba.dll", ["fa"]),
                    ("KERNEL32.dll", ["ExitProcess"]),
                    ("api-ms-win-crt-runtime-l1-1-0.dll", ["exit"]),
                ],
            )
        )
        (root / "lib" / "liba.dll").write_bytes(
            pe.build_image(imports=[("libb.dll", ["fb"]), ("libc.dll", ["fc"])], exports=["fa"])
        )
        (root / "lib" / "libc.dll").write_bytes(pe.build_image(exports=["fc", "other"]))
        (root / "other" / "libb.dll").write_bytes(pe.build_image(exports=["fb"]))
        return root, program

    def test_every_dll_that_will_not_load_in_one_message(self):
        root, program = self.tree()
        (root / "lib" / "libc.dll").write_bytes(pe.build_image(exports=["other"]))
        lib, missing_dir = root / "lib", root / "gone"
        hint = "the target b builds it in %s: add that folder to LIBRARY_DIRS" % (root / "other")
        # name, arguments, status, what the message says after its first line (none: no message)
        cases = [
            (
                "a_dll_two_levels_down_with_its_holder",
                ["--dir", lib, "--holder", "LIBB.dll=" + hint],
                1,
                "  libb.dll, imported by liba.dll, is not found; %s\n"
                "  libc.dll lacks an entry point: fc <- liba.dll\n" % hint,
            ),
            (
                "warned_only",
                ["--warn", "--dir", lib],
                0,
                "  libb.dll, imported by liba.dll, is not found\n"
                "  libc.dll lacks an entry point: fc <- liba.dll\n",
            ),
            (
                "a_directory_that_does_not_exist",
                ["--dir", missing_dir, "--dir", lib],
                1,
                "  libb.dll, imported by liba.dll, is not found\n"
                "  libc.dll lacks an entry point: fc <- liba.dll\n"
                "  note: the configured directory %s does not exist\n" % missing_dir,
            ),
        ]
        for name, arguments, status, lines in cases:
            with self.subTest(name):
                got = check("--system-dlls", SYSTEM_DLLS, *arguments, program)
                shown = "; ".join(str(a) for a in arguments if isinstance(a, Path))
                head = HEAD % (
                    "warning" if "--warn" in arguments else "error",
                    program,
                    "2 things that it needs do not resolve",
                    shown,
                )
                self.assertEqual(got, (status, head + lines))

    def test_the_system_dlls_by_the_list_and_api_sets_as_windows_10_matches_them(self):
        root, program = self.tree()
        directories = ["--dir", root / "lib", "--dir", root / "other"]
        self.assertEqual(check("--system-dlls", SYSTEM_DLLS, *directories, program), (0, ""))
        # Without the list, this host has no system directory: the system's DLLs are missing.
        status, message = check(*directories, program)
        self.assertEqual(status, 1)
        self.assertIn("  KERNEL32.dll, imported by prog.exe, is not found\n", message)
        self.assertIn("  api-ms-win-crt-runtime-l1-1-0.dll, imported by prog.exe", message)
        # An API set resolves by its name up to the last hyphen, as the schema compares it.
        listed = self.new_dir() / "list.txt"
        stamp = root / "checked.stamp"
        for names, status in (
            ("kernel32.dll\napi-ms-win-crt-runtime-l1-1-9.dll\n", 0),
            ("kernel32.dll\napi-ms-win-crt-runtime-l1-2-0.dll\n", 1),
            ("# a comment\r\nKERNEL32.DLL\r\nAPI-MS-WIN-CRT-RUNTIME-L1-1-0.DLL\r\n", 0),
            ("api-ms-win-crt-runtime-l1-1-0.dll\n", 1),
        ):
            with self.subTest(names):
                listed.write_text(names)
                stamp.unlink(missing_ok=True)
                self.assertEqual(
                    check("--system-dlls", listed, "--stamp", stamp, *directories, program)[0],
                    status,
                )
                # The stamp tells a build that the check passed.
                self.assertEqual(stamp.is_file(), status == 0)
        self.assertEqual(
            check("--system-dlls", listed, *directories, program)[1].count("is not found"), 1
        )

    def test_a_copy_beside_the_program_comes_before_the_systems_unless_known(self):
        # The program's directory comes before the system's, except for a known DLL: a copy of
        # version.dll beside it that lacks the entry point is what loads, one of kernel32.dll is
        # passed over.
        root = self.new_dir()
        program = root / "prog.exe"
        program.write_bytes(
            pe.build_image(
                program=True,
                imports=[
                    ("KERNEL32.dll", ["ExitProcess"]),
                    ("VERSION.dll", ["GetFileVersionInfoW"]),
                ],
            )
        )
        for name in ("KERNEL32.dll", "VERSION.dll"):
            (root / name).write_bytes(pe.build_image(exports=["Other"]))
        status, message = check("--system-dlls", SYSTEM_DLLS, program)
        self.assertEqual(status, 1, message)
        self.assertEqual(
            message.splitlines()[1:],
            ["  VERSION.dll lacks an entry point: GetFileVersionInfoW <- prog.exe"],
        )

    def test_the_list_holds_what_windows_provides_and_not_what_a_program_brings(self):
        names = set(SYSTEM_DLLS.read_text().split("\n"))
        for name in (
            "kernel32.dll",
            "kernelbase.dll",
            "msvcrt.dll",
            "ucrtbase.dll",
            "user32.dll",
            "ws2_32.dll",
            "api-ms-win-crt-runtime-l1-1-0.dll",
        ):
            self.assertIn(name, names)
        for name in (
            "libwinpthread-1.dll",
            "msvcr120.dll",
            "msvcp140.dll",
            "vcruntime140.dll",
            "d3dx9_43.dll",
        ):
            self.assertNotIn(name, names)

    def test_relative_directories_from_the_launchers_and_a_holders_file(self):
        root, program = self.tree()
        listed = root / "dirs.txt"
        listed.write_text("../lib\n")
        holders = root / "holders.txt"
        holders.write_text("libb.dll\tthe imported target b holds it\nbroken line\n=x\n")
        got = check(
            "--system-dlls",
            SYSTEM_DLLS,
            "--dir-list",
            listed,
            "--launcher-dir",
            root / "bin",
            "--holders",
            holders,
            program,
        )
        self.assertEqual(got[0], 1)
        self.assertIn(
            "(%s):\n  libb.dll, imported by liba.dll, is not found; "
            "the imported target b holds it\n" % (root / "bin" / ".." / "lib"),
            got[1],
        )

    def test_a_hostile_image_gives_a_message_not_a_crash(self):
        root, program = self.tree()
        directories = ["--system-dlls", SYSTEM_DLLS, "--dir", root / "lib", "--dir", root / "other"]
        whole = (root / "lib" / "liba.dll").read_bytes()
        for name, data, said in (
            ("truncated", whole[:300], "  liba.dll, imported by prog.exe, is unreadable: "),
            ("empty", b"", "  liba.dll, imported by prog.exe, is unreadable: "),
            (
                "no_image",
                b"MZ" + b"\xff" * 200,
                "  liba.dll, imported by prog.exe, is unreadable: ",
            ),
        ):
            with self.subTest(name):
                (root / "lib" / "liba.dll").write_bytes(data)
                status, message = check(*directories, program)
                self.assertEqual(status, 1, message)
                self.assertIn(said, message)
                self.assertEqual(message.count("quenlo-dll-check:"), 1, message)
        program.write_bytes(b"MZ" + b"\0" * 60)
        status, message = check(*directories, program)
        self.assertEqual(status, 1)
        self.assertIn("  %s is unreadable: " % program, message)
        status, message = check(*directories, root / "none.exe")
        self.assertEqual(
            (status, message.splitlines()[-1]), (1, "  %s is not found" % (root / "none.exe"))
        )

    @unittest.skipIf(WINDOWS or SANITIZED, "instructions are counted under callgrind on the host")
    def test_the_message_costs_in_proportion_to_its_lines(self):
        # A program of twice as many imports that do not resolve costs about twice the work, not
        # four times: a message that grew by copying itself whole for each line took minutes for
        # some hundred thousand. The work is counted, in instructions under callgrind, which are
        # the same on a busy machine as on an idle one.
        instructions = []
        for count in (2000, 4000):
            program = self.new_dir() / "prog.exe"
            program.write_bytes(
                pe.build_image(
                    program=True, imports=[("m%06d.dll" % n, ["f"]) for n in range(count)]
                )
            )
            counts = self.new_dir() / "callgrind.out"
            done = subprocess.run(
                ["valgrind", "--tool=callgrind", "--callgrind-out-file=%s" % counts]
                + [str(DLL_CHECK), str(program)],
                capture_output=True,
                text=True,
                timeout=240,
            )
            self.assertEqual(done.returncode, 1, done.stderr[-2000:])
            self.assertEqual(done.stderr.count(", imported by prog.exe, is not found\n"), count)
            totals = re.search(r"^summary: (\d+)$", counts.read_text(), re.M)
            instructions.append(int(totals.group(1)))
        self.assertLess(instructions[1], 2.4 * instructions[0], instructions)

    @unittest.skipUnless(WINDOWS, "the check of a Windows build runs under Wine")
    def test_the_windows_check_reads_the_systems_own_directories(self):
        # The check that a Windows host runs: no list, the system directory and API set schema
        # that the system has (KERNEL32.dll and the C runtime's API set resolve there), and the
        # same lines for what does not resolve.
        root, program = self.tree()
        (root / "lib" / "libc.dll").write_bytes(pe.build_image(exports=["other"]))
        checker = BUILD_DIR / "quenlo-dll-check.exe"
        for warn, status in (([], 1), (["--warn"], 0)):
            with self.subTest(warn=warn):
                done = run(
                    checker,
                    ["quenlo-dll-check"]
                    + warn
                    + ["--dir", host_path(root / "lib")]
                    + [host_path(program)],
                    cwd=root,
                )
                self.assertEqual(done.status, status, done.stderr)
                self.assertEqual(
                    done.stderr.decode().splitlines()[1:],
                    [
                        "  libb.dll, imported by liba.dll, is not found",
                        "  libc.dll lacks an entry point: fc <- liba.dll",
                    ],
                )
        (root / "lib" / "libb.dll").write_bytes((root / "other" / "libb.dll").read_bytes())
        (root / "lib" / "libc.dll").write_bytes(pe.build_image(exports=["fc"]))
        done = run(
            checker,
            ["quenlo-dll-check", "--dir", host_path(root / "lib"), host_path(program)],
            root,
        )
        self.assertEqual((done.status, done.stderr), (0, b""))

    @unittest.skipUnless(WINDOWS, "the check of a Windows build reads the system's schema")
    def test_an_api_set_that_the_schema_lacks_is_told_by_the_file_of_its_name(self):
        # The loader looks for an API set that its schema does not name as a file: the check
        # says what lies there, as the listing does, and only with nothing there that the system
        # lacks the API set.
        root = self.new_dir()
        program = root / "prog.exe"
        name = "api-ms-win-qnabsent-l1-1-0.dll"
        program.write_bytes(
            pe.build_image(program=True, imports=[(name, ["f"]), ("KERNEL32.dll", ["ExitProcess"])])
        )
        checker = BUILD_DIR / "quenlo-dll-check.exe"
        there = host_path(root / name)
        for case, make, said in (
            (
                "unreadable",
                lambda: (root / name).write_bytes(b"MZ junk"),
                "is unreadable: %s: " % there,
            ),
            ("directory", lambda: (root / name).mkdir(), "is not found: %s is a directory" % there),
            ("nothing", lambda: None, "is not found: an API set that this system lacks"),
        ):
            with self.subTest(case):
                if (root / name).is_dir():
                    (root / name).rmdir()
                (root / name).unlink(missing_ok=True)
                make()
                done = run(checker, ["quenlo-dll-check", host_path(program)], cwd=root)
                self.assertEqual(done.status, 1, done.stderr)
                lines = done.stderr.decode().splitlines()[1:]
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(
                    lines[0].startswith("  %s, imported by prog.exe, %s" % (name, said)), lines
                )

    @unittest.skipUnless(WINDOWS, "the check of a Windows build runs under Wine")
    def test_a_path_into_the_system_directory_is_the_programs_of_either_width(self):
        # A program that imports a DLL by its path in C:\windows\system32 gets the one of its own
        # width: a checker of the other width reads it there too, not the copy that WOW64 turns
        # its own reading to.
        checker = BUILD_DIR / "quenlo-dll-check.exe"
        for wide in (True, False):
            with self.subTest(wide=wide):
                root = self.new_dir()
                program = root / "prog.exe"
                program.write_bytes(
                    pe.build_image(
                        program=True,
                        pe32_plus=wide,
                        imports=[
                            ("KERNEL32.dll", ["ExitProcess"]),
                            ("C:\\windows\\system32\\version.dll", ["GetFileVersionInfoW"]),
                            ("c:\\Windows\\System32\\..\\system32\\ws2_32.dll", ["WSAStartup"]),
                        ],
                    )
                )
                done = run(checker, ["quenlo-dll-check", host_path(program)], cwd=root)
                self.assertEqual((done.status, done.stderr), (0, b""))

    def test_usage_errors(self):
        for arguments in ([], ["--dir"], ["--what", "x"], ["a.exe", "b.exe"], ["--holder", "x"]):
            with self.subTest(arguments):
                status, message = check(*arguments)
                self.assertEqual(status, 1)
                self.assertTrue(
                    message.startswith("quenlo-dll-check:dll-check:1: FATAL: "), message
                )


if __name__ == "__main__":
    unittest.main()
