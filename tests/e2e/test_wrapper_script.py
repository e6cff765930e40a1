"""The wrapper script: the text of each launcher's, word for word, and the script run as a program.

The shipped launchers' scripts are kept in golden/<launcher>.sh and compared byte for byte. When
the template changes on purpose, write them again and review the difference:
    QN_UPDATE_GOLDEN=1 QN_TEST_CONFIG=build/native/tests/test_config.json \\
        python3 -m unittest test_wrapper_script.ScriptTextTest    (in tests/e2e/)
"""
import difflib
import os
import shlex
import shutil
import subprocess
import unittest
from pathlib import Path

from config import (
    DELIVERABLES,
    DRIVES_LAUNCHER,
    LAUNCHER,
    OTHER_LAUNCHER,
    PROGRAMS,
    VERSION,
    WINDOWS,
)
from harness import (
    TreeTestCase,
    encode,
    generated_launchers,
    launcher_value,
    run,
    script_text,
    script_value_lines,
    target_file,
)
from report import Received

ALL_LAUNCHERS = generated_launchers()
GOLDEN = Path(__file__).resolve().parent / "golden"
MAGIC = "%%%MAGIC variable%%%"


# The directory lines of the test suite's launchers, as the script writes them (program
# directories bare, library directories in double quotes): a drive's in the form of MSYS2's and
# Git's shells, a relative one from the script's own directory, and what a shell would split or
# expand in single quotes.
SCRIPT_DIRECTORIES = {
    "qn-test-awkward": (
        "'/q/cost $5 & a bang!/bin':'/q/Program Files (x86)/dep bin':"
        "'/q/Users/O'\\''Brien & Co/lib'",
        "\"'/q/Program Files (x86)/dep bin'\":\"'/q/Users/O'\\''Brien & Co/lib'\"",
    ),
    "qn-test-dll-user": ("/qn-dll-fixture/lib:/qn-dll-fixture/bin", "/qn-dll-fixture/lib"),
    "qn-test-dlls": ("/qn-dlls-test/lib:/qn-dlls-test/bin", "/qn-dlls-test/lib"),
    "qn-test-drives": ("/q/qn-drives/bin:/q/qn-drives/lib", "/q/qn-drives/lib"),
    "qn-test-loader": ("/qn-loader-diff/lib:/qn-loader-diff/bin", "/qn-loader-diff/lib"),
    "qn-test-gui": ("/qn-gui-test/lib:/qn-gui-test/bin", "/qn-gui-test/lib"),
    "qn-test-relative": ("$thisdir/../lib:$thisdir/./tools", "$thisdir/../lib"),
}


def golden(launcher):
    return (GOLDEN / (launcher + ".sh")).read_bytes()


def derived_script(launcher):
    """The script of `launcher` as the golden script of LAUNCHER, with this launcher's names in
    place of LAUNCHER's, and its libraries and directories on the lines that hold them."""
    text = golden(LAUNCHER).decode("utf-8")
    where = script_value_lines(text)
    lines = text.split("\n")
    for n, line in enumerate(lines):
        for ours, theirs in (
            (target_file(LAUNCHER), target_file(launcher)),
            (target_file(LAUNCHER)[:-4], target_file(launcher)[:-4]),
        ):
            line = line.replace(ours, theirs)
        lines[n] = line
    lines[where["notinst_deplibs"]] = (
        "  notinst_deplibs='%s'" % launcher_value(launcher, "notinst_deplibs").decode()
    )
    programs, libraries = SCRIPT_DIRECTORIES[launcher]
    lines[where["program_dirs"]] = "    PATH=%s:$PATH" % programs
    lines[where["library_dirs"]] = '    PATH="%s:$PATH"' % libraries
    return "\n".join(lines).encode("utf-8")


class ScriptTextTest(unittest.TestCase):
    def assert_same_text(self, text, expected, what):
        if text != expected:
            diff = difflib.unified_diff(
                expected.decode("utf-8").splitlines(),
                text.decode("utf-8").splitlines(),
                what + " (expected)",
                what + " (generated)",
                lineterm="",
            )
            self.fail("the script differs:\n" + "\n".join(diff))

    def test_each_shipped_script_word_for_word(self):
        if os.environ.get("QN_UPDATE_GOLDEN"):
            for launcher in DELIVERABLES:
                (GOLDEN / (launcher + ".sh")).write_bytes(script_text(launcher))
            self.skipTest("golden scripts written again: review their difference")
        for launcher in DELIVERABLES:
            with self.subTest(launcher):
                self.assert_same_text(
                    script_text(launcher), golden(launcher), "golden/%s.sh" % launcher
                )

    def test_every_other_script_is_the_template_with_its_values(self):
        for launcher in sorted(set(ALL_LAUNCHERS) - set(DELIVERABLES)):
            with self.subTest(launcher):
                self.assert_same_text(script_text(launcher), derived_script(launcher), launcher)

    def test_layout_of_every_generated_text(self):
        # What every script keeps, whatever its values: 213 lines ended by LF, indented by steps
        # of two blanks, nothing after their last character, ASCII but for its directories.
        for launcher in ALL_LAUNCHERS:
            with self.subTest(launcher):
                text = script_text(launcher).decode("utf-8")
                self.assertTrue(text.endswith("\n"))
                where = script_value_lines(text)
                directories = {where["program_dirs"], where["library_dirs"]}
                lines = text.split("\n")[:-1]
                self.assertEqual(len(lines), 213)
                for n, line in enumerate(lines):
                    self.assertNotRegex(line, r"[\r\t\x00]|\s$", "line %d" % (n + 1))
                    indent = len(line) - len(line.lstrip(" "))
                    self.assertIn(indent, (0, 2, 4, 6, 8), "line %d" % (n + 1))
                    if n not in directories:
                        self.assertTrue(line.isascii(), "line %d" % (n + 1))

    def test_deliverables_differ_only_in_their_values(self):
        # Exactly the lines that name the launcher or hold its libraries and directories.
        first, second = (
            script_text(name).decode("utf-8").split("\n") for name in (LAUNCHER, OTHER_LAUNCHER)
        )
        self.assertEqual(len(first), len(second))
        holding = set(script_value_lines("\n".join(first)).values())
        holding |= {n for n, line in enumerate(first) if target_file(LAUNCHER)[:-4] in line}
        self.assertEqual({n for n, (a, b) in enumerate(zip(first, second)) if a != b}, holding)


SHELLS = ["/bin/bash", "/bin/dash"]


@unittest.skipIf(WINDOWS, "the script runs under the host's shells")
class ScriptProgramTest(TreeTestCase):
    """The script of the first deliverable in a tree with the test target as its program."""

    launcher = LAUNCHER

    def make_script_tree(self, program=True, name=None):
        root = self.new_dir()
        script = root / (name or self.launcher)
        script.write_bytes(script_text(self.launcher))
        script.chmod(0o755)
        (root / ".libs").mkdir()
        if program:
            shutil.copy(PROGRAMS["qn_test_target"], root / ".libs" / target_file(self.launcher))
        return script

    def run_script(self, command, args=(), cwd=None, path="/usr/bin:/bin", env=None):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("quenlo_")}
        environment.update(PATH=path, QN_SHOW="PATH,BIN_SH,DUALCASE", **(env or {}))
        done = subprocess.run(
            list(command) + list(args), cwd=cwd, env=environment, capture_output=True, timeout=30
        )
        return done

    # The script's PATH entries for the launcher's library and program directories, where they
    # differ from the launcher's own (fixed texts for the launchers whose do).
    script_entries = None

    def script_form(self):
        """The launcher's directory entries -> the script's."""
        forms = {}
        for index, field in enumerate(("library_dirs", "program_dirs")):
            ours = launcher_value(self.launcher, field).decode()[:-1].split(";")
            theirs = self.script_entries[index] if self.script_entries else ours
            forms.update(zip(ours, theirs))
        return forms

    def expected_path(self, old):
        forms = self.script_form()
        entries = [
            forms[e]
            for field in ("library_dirs", "program_dirs")
            for e in launcher_value(self.launcher, field).decode()[:-1].split(";")
        ]
        return ":".join(entries + [old]).rstrip(":").encode()

    def test_arguments_and_environment_reach_the_program(self):
        script = self.make_script_tree()
        args = ["one", "two words", "", 'say "hi"', "back\\slash", "*", "x--qn-debug"]
        for shell in SHELLS:
            with self.subTest(shell):
                done = self.run_script([shell, str(script)], args)
                self.assertEqual(done.returncode, 0, done.stderr)
                received = Received(done.stdout)
                self.assertEqual(
                    received.argv,
                    [encode(script.parent / ".libs" / target_file(self.launcher))]
                    + [encode(a) for a in args],
                )
                self.assertEqual(received.env["PATH"], self.expected_path("/usr/bin:/bin"))
                self.assertEqual(
                    (received.env["BIN_SH"], received.env["DUALCASE"]), (b"xpg4", b"1")
                )

    def test_path_never_ends_in_a_colon(self):
        script = self.make_script_tree()
        for shell in SHELLS:
            for old in ["", "/usr/bin:/bin:", "/usr/bin:/bin:::"]:
                with self.subTest(shell=shell, path=old):
                    # With an empty PATH the shell cannot find ls, so links are not followed.
                    done = self.run_script([shell, str(script)], ["x"], path=old)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(Received(done.stdout).env["PATH"], self.expected_path(old))

    def test_debug_trace(self):
        script = self.make_script_tree()
        target = target_file(self.launcher)
        program = str(script.parent / ".libs" / target)
        # bash's $LINENO: the line of each echo in the script; dash has none.
        lines = script.read_text().split("\n")
        numbers = tuple(
            next(n for n, line in enumerate(lines, 1) if "$LINENO: " + text in line)
            for text in ("quenlo wrapper", "newargv[0]", "newargv[$qn_dump_args_N]")
        )
        for shell, numbers in (("/bin/bash", numbers), ("/bin/dash", ("", "", ""))):
            with self.subTest(shell):
                done = self.run_script([shell, str(script)], ["--qn-debug", "a", "b c"])
                prefix = "%s:%s:" % (target, target[:-4])
                banner, zero, argument = numbers
                self.assertEqual(
                    done.stderr.decode().split("\n"),
                    [
                        "%s%s: quenlo wrapper (ZUT quenlo) %s" % (prefix, banner, VERSION),
                        "%s%s: newargv[0]: %s" % (prefix, zero, program),
                        "%s%s: newargv[1]: a" % (prefix, argument),
                        "%s%s: newargv[2]: b c" % (prefix, argument),
                        "",
                    ],
                )
                self.assertEqual(Received(done.stdout).argv[1:], [b"a", b"b c"])

    def test_dump_option_writes_the_script_file(self):
        script = self.make_script_tree()
        script.write_bytes(script.read_bytes() + b"# a local edit shows that the file is read\n")
        for shell in SHELLS:
            for command in ([shell, str(script)], [shell, script.name]):
                with self.subTest(shell=shell, command=command[1]):
                    done = self.run_script(
                        command, ["--qn-debug", "--qn-dump-script", "--qn-x"], cwd=script.parent
                    )
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout, script.read_bytes())

    def test_unrecognized_option(self):
        script = self.make_script_tree()
        for shell in SHELLS:
            with self.subTest(shell):
                done = self.run_script([shell, str(script)], ["a", "--qn-x", "--qn-dump-script"])
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertEqual(done.stderr, b"Unrecognized --qn- option: '--qn-x'\n")

    def test_missing_program(self):
        script = self.make_script_tree(program=False)
        target = target_file(self.launcher)
        for shell in SHELLS:
            with self.subTest(shell):
                done = self.run_script([shell, str(script)], ["a"])
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertEqual(
                    done.stderr.decode().split("\n"),
                    [
                        "%s: error: '%s/.libs/%s' does not exist" % (script, script.parent, target),
                        "This script is just a wrapper for %s." % target,
                        "See the quenlo documentation for more information.",
                        "",
                    ],
                )

    def test_script_inside_the_object_directory(self):
        script = self.make_script_tree()
        inside = script.parent / ".libs" / "wrapper"
        shutil.move(script, inside)
        for shell in SHELLS:
            for command, cwd in (
                ([shell, str(inside)], None),
                ([shell, "wrapper"], inside.parent),
                ([shell, "./wrapper"], inside.parent),
            ):
                with self.subTest(shell=shell, command=command[1]):
                    done = self.run_script(command, ["--qn-debug", "x"], cwd=cwd)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(
                        Received(done.stdout).argv[0],
                        encode(script.parent / ".libs" / target_file(self.launcher)),
                    )

    def test_reached_through_a_chain_of_links(self):
        script = self.make_script_tree()
        links = self.new_dir()
        (links / "a").mkdir()
        (links / "b").mkdir()
        # links/a/first -> ../b/second (relative) -> the script (absolute)
        (links / "b" / "second").symlink_to(script)
        (links / "a" / "first").symlink_to("../b/second")
        program = encode(script.parent / ".libs" / target_file(self.launcher))
        for command in (
            [str(links / "a" / "first")],
            ["/bin/bash", str(links / "a" / "first")],
            ["/bin/dash", str(links / "a" / "first")],
            ["/bin/dash", "first"],
        ):
            with self.subTest(command=command):
                done = self.run_script(command, ["x"], cwd=links / "a")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(Received(done.stdout).argv, [program, b"x"])

    def source(self, shell, script, magic, prelude=""):
        """Sources the script into `shell` in one of the toolkit's modes and prints what it left."""
        names = [
            "generated_by_quenlo_version",
            "notinst_deplibs",
            "relink_command",
            "sed_quote_subst",
            "BIN_SH",
            "DUALCASE",
            "program",
            "progdir",
            "thisdir",
            "PATH",
        ]
        shown = " ".join('"${%s-<unset>}"' % name for name in names)
        command = "%s %s=%s; . %s; printf '%%s\\n' %s" % (
            prelude,
            magic,
            shlex.quote(MAGIC),
            shlex.quote(str(script)),
            shown,
        )
        done = self.run_script([shell, "-c", command])
        self.assertEqual(done.returncode, 0, done.stderr)
        return dict(zip(names, done.stdout.decode().split("\n")))

    def test_sourced_in_install_mode(self):
        script = self.make_script_tree()
        for shell in SHELLS:
            with self.subTest(shell):
                left = self.source(shell, script, "quenlo_install_magic")
                self.assertEqual(left["generated_by_quenlo_version"], VERSION)
                self.assertEqual(
                    left["notinst_deplibs"],
                    launcher_value(self.launcher, "notinst_deplibs").decode(),
                )
                self.assertEqual(
                    (left["relink_command"], left["BIN_SH"], left["DUALCASE"]), ("", "xpg4", "1")
                )
                self.assertEqual(left["sed_quote_subst"], 's|\\([`"$\\\\]\\)|\\\\\\1|g')
                self.assertEqual(
                    (left["program"], left["progdir"], left["thisdir"], left["PATH"]),
                    ("<unset>", "<unset>", "<unset>", "/usr/bin:/bin"),
                )

    def test_sourced_in_execute_mode(self):
        script = self.make_script_tree()
        for shell in SHELLS:
            with self.subTest(shell):
                left = self.source(
                    shell,
                    script,
                    "quenlo_execute_magic",
                    prelude="file=%s; ECHO='printf %%s\\n';" % shlex.quote(str(script)),
                )
                self.assertEqual(left["generated_by_quenlo_version"], "<unset>")
                self.assertEqual(
                    (left["program"], left["progdir"], left["thisdir"]),
                    (target_file(self.launcher), str(script.parent / ".libs"), str(script.parent)),
                )
                self.assertEqual(left["PATH"].encode(), self.expected_path("/usr/bin:/bin"))

    def test_launcher_and_script_agree(self):
        """The host launcher and its own dumped script hand the target the same things."""
        exe = self.make_tree(self.launcher)
        script = exe.parent / "wrapper"
        dumped = run(exe, [str(exe), "--qn-dump-script"], cwd=exe.parent)
        script.write_bytes(dumped.stdout)
        args = ["a", "--qn-debug", "b c", "", 'q"uote', "tab\there", "x--qn-debug", " --qn-debug"]
        by_launcher = run(
            exe,
            [str(exe)] + args,
            cwd=exe.parent,
            env={"PATH": "/usr/bin;/bin", "QN_SHOW": "PATH,BIN_SH,DUALCASE"},
        )
        for shell in SHELLS:
            with self.subTest(shell):
                by_script = Received(self.run_script([shell, str(script)], args).stdout)
                self.assertEqual(by_script.argv[1:], by_launcher.received().argv[1:])
                # The same directories, a drive's in the script's own form.
                launcher_path = by_launcher.received().env["PATH"].decode().split(";")
                forms = self.script_form()
                self.assertEqual(
                    by_script.env["PATH"].decode(), ":".join(forms.get(e, e) for e in launcher_path)
                )
                self.assertEqual(by_script.env["BIN_SH"], by_launcher.received().env["BIN_SH"])


class DriveScriptProgramTest(ScriptProgramTest):
    """The same with the script of a launcher whose directories have drive letters, which the
    script holds in the form of MSYS2's and Git's shells."""

    launcher = DRIVES_LAUNCHER
    script_entries = (["/q/qn-drives/lib"], ["/q/qn-drives/bin", "/q/qn-drives/lib"])


if __name__ == "__main__":
    unittest.main()
