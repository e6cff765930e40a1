"""A user's own launchers: a folder of values files outside the project, named at configure
time, builds one working launcher for each; a broken values file stops the configure step with
the file and the field in the message."""
import json
import os
import subprocess
import unittest

from config import CMAKE, DELIVERABLES, EXE, OTHER_LAUNCHER, SANITIZED, SOURCE_DIR, WINDOWS
from harness import (
    NEWLINE,
    TreeTestCase,
    configure,
    encode,
    make_launcher,
    narrow,
    script_line,
    target_file,
)

# A directory beyond ASCII: Cyrillic, CJK and an emoji.
BEYOND_ASCII = "/opt/\u0434\u0435\u043f\u044b/\u4e2d\U0001F600"
GOOD = (
    """# A launcher of a user's own build tree.
set(library_dirs /opt/my-deps/lib)
set(program_dirs /opt/my-deps/lib /opt/my-deps/bin %s)
set(notinst_deplibs ../src/libmine.qla)
"""
    % BEYOND_ASCII
)

# The line after GOOD.
GOOD_LINES = GOOD.count("\n") + 1


def configure_with_folders(build, folders, build_testing="OFF", cwd=None):
    """Configures this project in `build` with the launchers of `folders` only, from `cwd`."""
    return configure(
        SOURCE_DIR,
        build,
        "-DQUENLO_TARGETS_DIR=" + ";".join(str(f) for f in folders),
        "-DBUILD_TESTING=" + build_testing,
        cwd=cwd,
    )


def refusal(values_file, folder):
    """What make-launcher.cmake says of `values_file`, which it must refuse leaving nothing in
    `folder`, making a launcher named like the file: the message, its lines joined."""
    done = make_launcher(values_file, folder / (values_file.stem + EXE))
    assert done.returncode != 0, done.stdout
    assert list(folder.iterdir()) == [], list(folder.iterdir())
    return " ".join(done.stderr.split())


# name, file name, text, the field named, what the message says of it
BROKEN = (
    [
        (
            "missing_field",
            "tool.cmake",
            "set(program_dirs /a)\n",
            "library_dirs",
            'is missing: set(library_dirs "") says that there is no directory',
        ),
        (
            "unknown_field",
            "tool.cmake",
            GOOD + "set(libary_dirs /a)\n",
            "libary_dirs",
            "is not a field",
        ),
        (
            "empty_entry",
            "tool.cmake",
            GOOD + 'set(library_dirs /a "" /b)\n',
            "library_dirs",
            "holds an empty entry",
        ),
        (
            "relative_directory",
            "tool.cmake",
            GOOD + "set(library_dirs lib)\n",
            "library_dirs",
            "entry 'lib' is neither absolute",
        ),
        (
            "invalid_utf8_in_a_directory",
            "tool.cmake",
            GOOD.encode() + b"set(program_dirs /a\xe4\xb8)\n",
            "program_dirs",
            "holds bytes that are no UTF-8",
        ),
    ]
    + [
        # What no Windows path holds, each in a directory of its own.
        (
            "%s_in_a_directory" % name,
            "tool.cmake",
            GOOD + "set(library_dirs [=[/a%sb]=])\n" % char,
            "library_dirs",
            "entry '/a%sb' holds %s" % (char, what),
        )
        for name, char, what in (
            ("bar", "|", "|, which no Windows path holds"),
            ("less", "<", "<, which no"),
            ("greater", ">", ">, which no"),
            ("star", "*", "*, which no"),
            ("question_mark", "?", "?, which no"),
            ("double_quote", '"', '", which no'),
            ("colon", ":", "a : other"),
            ("tab", "\t", "a control character"),
            ("newline", "\n", "a control character"),
        )
    ]
    + [
        # A drive: a separator after its colon, and no colon after that.
        (
            "drive_relative_directory",
            "tool.cmake",
            GOOD + "set(library_dirs C:foo/lib)\n",
            "library_dirs",
            "entry 'C:foo/lib' is relative to the current directory of its drive",
        ),
        (
            "colon_after_a_drive",
            "tool.cmake",
            GOOD + "set(library_dirs C:/a:b)\n",
            "library_dirs",
            "entry 'C:/a:b' holds a : other than its drive's",
        ),
        # A ";" separates PATH's entries; escaped, CMake keeps it in one.
        (
            "semicolon_in_a_directory",
            "tool.cmake",
            GOOD + "set(library_dirs [=[/a\\;b]=])\n",
            "library_dirs",
            "entry '/a;b' holds a ;, which separates the entries of PATH",
        ),
        (
            "bracket_without_its_end",
            "tool.cmake",
            GOOD + "set(library_dirs /a[b /c)\n",
            "library_dirs",
            "holds a [ without its ]",
        ),
        (
            "blank_in_a_library",
            "tool.cmake",
            GOOD + 'set(notinst_deplibs "a b.qla")\n',
            "notinst_deplibs",
            "entry 'a b.qla' is not",
        ),
        (
            "backslash_in_a_library",
            "tool.cmake",
            GOOD + "set(notinst_deplibs a\\\\b.qla)\n",
            "notinst_deplibs",
            "is not a file name",
        ),
        (
            "double_quote_in_text",
            "tool.cmake",
            GOOD + 'set(source_label "a\\"b")\n',
            "source_label",
            "holds a double quote or a backslash",
        ),
        (
            "newline_in_text",
            "tool.cmake",
            GOOD + "set(source_label [=[a\nb]=])\n",
            "source_label",
            "holds a newline",
        ),
        (
            "non_ascii_text",
            "tool.cmake",
            GOOD + 'set(source_label "w\u00e9")\n',
            "source_label",
            "non-ASCII",
        ),
    ]
    + [
        # The constants are every launcher's: a values file that sets one would make a launcher
        # that disagrees with its own wrapper script.
        (
            "setting_%s" % constant,
            "tool.cmake",
            GOOD + 'set(%s "x")\n' % constant,
            constant,
            "is not a field of a launcher",
        )
        for constant in (
            "default_program_name",
            "wrapper_marker",
            "library_dirs_variable",
            "program_dirs_variable",
            "option_prefix",
            "dump_script_option",
            "debug_option",
            "version_banner",
        )
    ]
    + [
        (
            "target_not_a_file_name",
            "tool.cmake",
            GOOD + 'set(target_program_file "a:b.exe")\n',
            "target_program_file",
            "is not a file name",
        ),
        (
            "target_a_device",
            "tool.cmake",
            GOOD + 'set(target_program_file "con.exe")\n',
            "target_program_file",
            "is a device name",
        ),
    ]
    + [
        # Only a Windows program can be started: no batch file, no name without .exe.
        (
            "target_%s" % name.replace(".", "_"),
            "tool.cmake",
            GOOD + 'set(target_program_file "%s")\n' % name,
            "target_program_file",
            "'%s' does not end in .exe" % name,
        )
        for name in ("tool.cmd", "tool.bat", "tool", "tool.exe.txt")
    ]
    + [
        (
            "subsystem_unknown",
            "tool.cmake",
            GOOD + "set(subsystem gui)\n",
            "subsystem",
            "'gui' is neither console nor windows",
        ),
        ("name_with_a_blank", "my tool.cmake", GOOD, "(the launcher's name)", "is not a file name"),
    ]
    + [
        # What CMake's own language makes of a directory that looks right: the mistake named,
        # with how to write it.
        (
            "backslashes",
            "tool.cmake",
            GOOD + "set(library_dirs C:\\deps\\bin)\n",
            "library_dirs",
            "C:\\deps\\bin (line %d) holds a backslash, with which CMake begins an escape (\\d): "
            "write / in its place, C:/deps/bin, or keep the backslashes in a bracket argument, "
            "[[C:\\deps\\bin]]" % GOOD_LINES,
        ),
        (
            "backslashes_in_quotes",
            "tool.cmake",
            GOOD + '# C:\\in\\a\\comment\nset(program_dirs [[C:\\a]] "C:\\\\b" "C:\\new")\n',
            "program_dirs",
            '"C:\\new" (line %d) holds a backslash, with which CMake begins an escape (\\n)'
            % (GOOD_LINES + 1),
        ),
        (
            "unquoted_blank",
            "tool.cmake",
            GOOD + "set(program_dirs C:/Program Files/zlib/bin)\n",
            "program_dirs",
            "entry 'Files/zlib/bin' is neither absolute (/..., with a drive C:/...) nor relative "
            "to the launcher (./..., ../...): if 'C:/Program Files/zlib/bin' is one directory, "
            'quote it, "C:/Program Files/zlib/bin"',
        ),
        (
            "one_string_for_a_list",
            "tool.cmake",
            GOOD + 'set(library_dirs "C:/a/bin C:/b/bin")\n',
            "library_dirs",
            "entry 'C:/a/bin C:/b/bin' is several directories in one string: give each directory "
            "an argument of its own",
        ),
        (
            "semicolon_in_quotes",
            "tool.cmake",
            GOOD + 'set(library_dirs "C:/deps;x/bin")\n',
            "library_dirs",
            '"C:/deps;x/bin" (line %d) holds a ;, which makes it a list of several entries in '
            "CMake: give each directory an argument of its own" % GOOD_LINES,
        ),
    ]
    + [
        # A variable that is no field means something else where the file is read: refused,
        # with the two ways that take the project's variables.
        (
            "reads_%s" % name,
            "tool.cmake",
            GOOD + text,
            None,
            "it reads the %s '%s', which a values file does not see" % (kind, variable),
        )
        for name, text, kind, variable in (
            (
                "a_project_variable",
                "set(library_dirs ${MY_DEPS_PREFIX}/bin)\n",
                "variable",
                "MY_DEPS_PREFIX",
            ),
            (
                "cmakes_own",
                "set(program_dirs ${CMAKE_BINARY_DIR}/tools)\n",
                "variable",
                "CMAKE_BINARY_DIR",
            ),
            (
                "the_environment",
                "set(library_dirs $ENV{ProgramFiles}/zlib/bin)\n",
                "environment variable",
                "ProgramFiles",
            ),
            ("the_cache", "set(library_dirs $CACHE{DEPS}/bin)\n", "cache variable", "DEPS"),
        )
        + tuple(
            # What CMake gives these depends on where and how the file is read: none is read.
            (
                "cmakes_%s" % variable.lower(),
                "set(library_dirs ${%s}/bin)\n" % variable,
                "variable",
                variable,
            )
            for variable in (
                "CMAKE_CURRENT_SOURCE_DIR",
                "CMAKE_CURRENT_BINARY_DIR",
                "CMAKE_PARENT_LIST_FILE",
                "CMAKE_CURRENT_LIST_FILE",
                "ARGV0",
                "ARGC",
            )
        )
    ]
    + [
        # A values file is read, not run: a command is refused where it stands, with the two
        # ways that take the project's variables.
        (
            "calls_%s" % name,
            "tool.cmake",
            GOOD + text,
            None,
            "line %d, column 1: it calls %s(), and a values file runs no command" % (line, command),
        )
        for name, text, command, line in (
            ("a_test", "if(WIN32)\n  set(library_dirs C:/x)\nendif()\n", "if", GOOD_LINES),
            ("whether_defined", "if(DEFINED ENV{HOME})\nendif()\n", "if", GOOD_LINES),
            ("in_a_false_test", "If(FALSE)\n  set(library_dirs /x)\nendif()\n", "If", GOOD_LINES),
            ("an_include", "include(other.cmake)\n", "include", GOOD_LINES),
            (
                "string_configure",
                'string(CONFIGURE "$ENV{HOME}" library_dirs)\n',
                "string",
                GOOD_LINES,
            ),
            (
                "an_evaluation",
                'cmake_language(EVAL CODE "set(library_dirs $ENV{HOME})")\n',
                "cmake_language",
                GOOD_LINES,
            ),
            (
                "the_hosts_name",
                "cmake_host_system_information(RESULT library_dirs QUERY HOSTNAME)\n",
                "cmake_host_system_information",
                GOOD_LINES,
            ),
        )
    ]
    + [
        # What the grammar names is read as CMake reads it; what it does not is refused where it
        # stands, with what to write instead.
        (name, "tool.cmake", GOOD + text, None, problem)
        for name, text, problem in (
            (
                "a_generator_expression",
                "set(library_dirs $<TARGET_FILE_DIR:tool>)\n",
                "line %d, column 18: a generator expression" % GOOD_LINES,
            ),
            (
                "a_field_before_it_is_set",
                "set(program_dirs ${program_dirs} /x)\nset(library_dirs)\n"
                "set(program_dirs ${library_dirs})\n",
                "line %d, column 18: it reads the field 'library_dirs' before a set() above gives "
                "it a value" % (GOOD_LINES + 2),
            ),
            (
                "a_name_made_of_names",
                "set(library_dirs ${a${b}})\n",
                "line %d, column 18: a reference ${...} that does not end" % GOOD_LINES,
            ),
            (
                "parent_scope",
                "set(library_dirs /a PARENT_SCOPE)\n",
                "line %d, column 21: PARENT_SCOPE would make set() set something else" % GOOD_LINES,
            ),
            (
                "the_cache_of_set",
                'set(library_dirs /a CACHE PATH "")\n',
                "line %d, column 21: CACHE would make set() set something else" % GOOD_LINES,
            ),
            (
                "two_commands_on_a_line",
                "set(library_dirs /a) set(program_dirs /a)\n",
                "line %d, column 22: more on the line of a command" % GOOD_LINES,
            ),
            (
                "a_word_after_a_command",
                "set(library_dirs /a)x\n",
                "line %d, column 21: more on the line of a command" % GOOD_LINES,
            ),
            (
                "a_command_after_a_bracket_comment",
                "#[[ why ]] set(library_dirs /a)\n",
                "line %d, column 12: more on the line of a command or a bracket comment"
                % GOOD_LINES,
            ),
            (
                "parent_scope_in_a_list",
                "set(notinst_deplibs a.qla;PARENT_SCOPE)\n",
                "line %d, column 21: PARENT_SCOPE would make set() set something else" % GOOD_LINES,
            ),
            (
                "a_reference_cmake_does_not_know",
                'set(library_dirs "$env{HOME}")\n',
                "line %d, column 19: a reference $env{...} that does not end, that CMake does "
                "not know" % GOOD_LINES,
            ),
            (
                "a_nul",
                "set(library_dirs /a\0)\n",
                "line %d, column 20: a NUL byte, which no text holds" % GOOD_LINES,
            ),
            (
                "a_column_of_characters",
                'set(library_dirs "\u00e9\u00e9" ${nope})\n',
                "line %d, column 23: it reads the variable 'nope'" % GOOD_LINES,
            ),
            (
                "no_end",
                "set(library_dirs /a\n",
                "line %d, column 1: set( without its )" % GOOD_LINES,
            ),
            (
                "a_parenthesis",
                "set(library_dirs C:/x(86)/bin)\n",
                "line %d, column 22: a ( among the arguments" % GOOD_LINES,
            ),
            (
                "a_comment_in_an_argument",
                "set(library_dirs C:/C#/bin)\n",
                "line %d, column 22: a # right after an argument, with which CMake begins a "
                "comment" % GOOD_LINES,
            ),
            (
                "a_quote_in_an_argument",
                'set(library_dirs C:/a"b")\n',
                'line %d, column 22: a " inside an unquoted argument' % GOOD_LINES,
            ),
            (
                "an_open_quote",
                'set(library_dirs "C:/a)\n',
                'line %d, column 18: a quoted argument without its closing "' % GOOD_LINES,
            ),
            (
                "an_open_bracket",
                "set(library_dirs [=[C:/a]])\n",
                "line %d, column 18: a bracket argument [=[ without its ]=]" % GOOD_LINES,
            ),
            (
                "an_open_comment",
                "#[[ a comment\n",
                "line %d, column 1: a bracket comment #[[ without its ]]" % GOOD_LINES,
            ),
            (
                "no_command",
                "library_dirs = /a\n",
                "line %d, column 1: 'library_dirs' where a command begins" % GOOD_LINES,
            ),
            (
                "a_variable_for_a_name",
                "set(${x} /a)\n",
                "line %d, column 5: set() names no field" % GOOD_LINES,
            ),
        )
    ]
    + [
        # Names that Windows cannot use, refused in a directory as in a target, in the same words.
        (
            "windows_name_%s" % name,
            "tool.cmake",
            GOOD + "set(library_dirs %s)\n" % entry,
            "library_dirs",
            problem,
        )
        for name, entry, problem in (
            ("device", "C:/NUL", "entry 'C:/NUL': 'NUL' is a device name on Windows"),
            ("device_inside", "C:/a/CON/b", "entry 'C:/a/CON/b': 'CON' is a device name"),
            ("device_with_extension", "/a/com1.txt", "'com1.txt' is a device name"),
            ("device_with_a_superscript", "/a/LPT\u00b2/x", "'LPT\u00b2' is a device name"),
            ("dot", "C:/a.", "entry 'C:/a.': 'a.' ends in a dot, which Windows drops"),
            ("dot_inside", "/x./lib", "'x.' ends in a dot"),
            ("blank", '"C:/a "', "entry 'C:/a ': 'a ' ends in a blank, which Windows drops"),
        )
    ]
    + [
        (
            "label_too_long",
            "tool.cmake",
            GOOD + "set(source_label %s)\n" % ("x" * 2000),
            "source_label",
            "is 2000 characters long, and a launcher holds a label of at most 1023",
        ),
        (
            # Refused as a short one is, without reading the argument again as a whole.
            "a_long_argument_with_an_escape",
            "tool.cmake",
            GOOD + 'set(library_dirs "/%s\\d")\n' % ("a" * 40000),
            "library_dirs",
            "(line %d) holds a backslash, with which CMake begins an escape (\\d)" % GOOD_LINES,
        ),
        (
            "target_ending_in_a_dot",
            "tool.cmake",
            GOOD + "set(target_program_file tool.)\n",
            "target_program_file",
            "'tool.' ends in a dot, which Windows drops",
        ),
    ]
    + [
        # A file reads its own fields and folder freely: here they are read, and the entry after
        # them is the one refused.
        (
            "its_own_fields_and_folder",
            "tool.cmake",
            GOOD + "set(program_dirs ${program_dirs} ${CMAKE_CURRENT_LIST_DIR}/x;y)\n",
            "program_dirs",
            "is neither absolute",
        ),
        ("name_a_device", "aux.cmake", GOOD, "(the launcher's name)", "is a device name"),
        ("name_ending_in_a_dot", "tool..cmake", GOOD, "(the launcher's name)", "ends in a dot"),
    ]
)


@unittest.skipIf(SANITIZED, "the other builds configure and build their own trees")
class OwnLaunchersTest(TreeTestCase):
    def values_folder(self, files):
        folder = self.new_dir() / "my values"
        folder.mkdir()
        for name, text in files.items():
            (folder / name).write_bytes(text if isinstance(text, bytes) else text.encode())
        return folder

    def tool_from_values(self, values_file):
        """A launcher "tool" that make-launcher.cmake makes of `values_file`, in a tree whose
        .libs holds tool.exe, the test target."""
        output = self.new_dir() / ("tool" + EXE)
        done = make_launcher(values_file, output)
        self.assertEqual(done.returncode, 0, done.stderr)
        exe = self.make_tree(OTHER_LAUNCHER, name="tool", image=output)
        (exe.parent / ".libs" / target_file(OTHER_LAUNCHER)).rename(
            exe.parent / ".libs" / "tool.exe"
        )
        return exe

    def test_each_kind_of_broken_values_file_is_refused(self):
        for name, file_name, text, field, problem in BROKEN:
            with self.subTest(name):
                values = self.values_folder({file_name: text}) / file_name
                message = refusal(values, self.new_dir())
                if field is None:
                    self.assertIn("values file %s: " % values, message)
                else:
                    self.assertIn("values file %s: field '%s': " % (values, field), message)
                self.assertIn(" ".join(problem.split()), message)

    def test_what_the_language_names_is_read_as_cmake_reads_it(self):
        # Comments say anything; arguments of the three kinds with their escapes and a continued
        # line, the file's own folder and the fields set above: the launcher puts the
        # directories in front of PATH as CMake would have read them. So too with Windows' line
        # ends and the mark of UTF-8 that some of its editors begin a file with.
        text = (
            "# was $ENV{ProgramFiles}/bin once, and ${MY_DEPS} before that\n"
            "#[[ see $CACHE{X}, and if(WIN32) ]]\n"
            'SET (library_dirs /a #[=[ between ]=] "/b c" # $<1:x>\n'
            "     [==[C:\\deps\\bin]==])\n"
            'set(program_dirs ${library_dirs} "${CMAKE_CURRENT_LIST_DIR}/x" /d\\ e\n'
            '    "/long\\\npath" /f$g\\# #[[ between ]]/h$$${}\n'
            '    "/i"# a comment right after an argument\n'
            ")\n"
            'set("notinst_deplibs" a.qla)\n'
        )
        for name, written in (
            ("lf", text),
            ("crlf_and_mark", "\ufeff" + text.replace("\n", "\r\n")),
        ):
            with self.subTest(name):
                folder = self.values_folder({"tool.cmake": written})
                exe = self.tool_from_values(folder / "tool.cmake")
                result = self.launch(exe, [], env={"PATH": "", "QN_SHOW": "PATH"})
                self.assertEqual(result.status, 0, result)
                library = ["/a", "/b c", "C:\\deps\\bin"]
                program = library + ["%s/x" % folder, "/d e", "/longpath", "/f$g#", "/h$$", "/i"]
                self.assertEqual(result.received().env["PATH"], narrow(";".join(library + program)))

    def test_a_values_file_may_name_no_directory(self):
        # set(<field> "") says that there is none, as a FOR launcher may have none: the launcher
        # puts nothing in front of PATH.
        folder = self.values_folder({"tool.cmake": 'set(library_dirs "")\nset(program_dirs "")\n'})
        exe = self.tool_from_values(folder / "tool.cmake")
        result = self.launch(exe, [], env={"PATH": "/p", "QN_SHOW": "PATH"})
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.received().env["PATH"], narrow("/p"))

    @unittest.skipIf(WINDOWS, "the configure step is the same for every build")
    def test_configure_step_stops_at_a_broken_file(self):
        folder = self.values_folder(
            {"tool.cmake": GOOD, "typo.cmake": GOOD + "set(debug_opton x)\n"}
        )
        done = configure_with_folders(self.new_dir(), [folder])
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(
            "values file %s: field 'debug_opton': is not a field of a launcher"
            % (folder / "typo.cmake"),
            " ".join(done.stderr.split()),
        )
        # Two folders may not both name one launcher.
        other = self.values_folder({"tool.cmake": GOOD})
        done = configure_with_folders(
            self.new_dir(), [self.values_folder({"tool.cmake": GOOD}), other]
        )
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("both make the launcher 'tool'", " ".join(done.stderr.split()))

    def test_a_folder_of_ones_own_builds_working_launchers(self):
        # One target named with ".EXE", which Windows takes for a program as it takes ".exe".
        folder = self.values_folder(
            {"my-tool.cmake": GOOD, "upper.cmake": GOOD + "set(target_program_file Upper.EXE)\n"}
        )
        build = self.new_dir() / "build"
        done = configure_with_folders(build, [folder, SOURCE_DIR / "targets"])
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        built = subprocess.run(
            [CMAKE, "--build", str(build)], capture_output=True, text=True, timeout=300
        )
        self.assertEqual(built.returncode, 0, built.stdout[-2000:])
        # Both folders' launchers, and neither the tests nor their launchers.
        for name in ["my-tool", "upper"] + DELIVERABLES:
            self.assertTrue((build / (name + EXE)).is_file(), name)
        self.assertFalse((build / "tests").exists())

        # The Unicode target under Wine shows the directory beyond ASCII as it is.
        target = "qn_wide_target" if WINDOWS else "qn_test_target"
        exe = self.make_tree(
            OTHER_LAUNCHER, name="my-tool", image=build / ("my-tool" + EXE), target=target
        )
        (exe.parent / ".libs" / target_file(OTHER_LAUNCHER)).rename(
            exe.parent / ".libs" / "my-tool.exe"
        )
        result = self.launch(exe, ["--qn-debug", "x"], env={"PATH": "", "QN_SHOW": "PATH"})
        self.assertEqual(result.status, 0, result)
        self.assertIn(
            b"my-tool%s:./.libs/qn-my-tool.cc:265: (main) quenlo target name: my-tool.exe%s"
            % (encode(EXE), NEWLINE),
            result.stderr,
        )
        self.assertEqual(
            result.received().env["PATH"],
            encode("/opt/my-deps/lib;/opt/my-deps/lib;/opt/my-deps/bin;" + BEYOND_ASCII),
        )
        script = self.launch(exe, ["--qn-dump-script"]).stdout.decode()
        self.assertEqual(
            script_line(script, "title"),
            "# my-tool - temporary wrapper script for .libs/my-tool.exe",
        )
        self.assertEqual(
            script_line(script, "notinst_deplibs"), "  notinst_deplibs=' ../src/libmine.qla'"
        )
        self.assertEqual(
            script_line(script, "program_dirs"),
            "    PATH=/opt/my-deps/lib:/opt/my-deps/bin:%s:$PATH" % BEYOND_ASCII,
        )

        upper = self.make_tree(OTHER_LAUNCHER, name="upper", image=build / ("upper" + EXE))
        (upper.parent / ".libs" / target_file(OTHER_LAUNCHER)).rename(
            upper.parent / ".libs" / "Upper.EXE"
        )
        result = self.launch(upper, ["--qn-debug", "y"])
        self.assertEqual(result.status, 0, result)
        self.assertIn(b":265: (main) quenlo target name: Upper.EXE" + NEWLINE, result.stderr)
        self.assertEqual(result.received().argv[1:], [b"y"])
        script = self.launch(upper, ["--qn-dump-script"]).stdout.decode()
        self.assertEqual(
            script_line(script, "title"), "# Upper - temporary wrapper script for .libs/Upper.EXE"
        )

        prefix = self.new_dir()
        subprocess.run(
            [CMAKE, "--install", str(build), "--prefix", str(prefix)],
            check=True,
            capture_output=True,
            timeout=120,
        )
        installed = prefix / "bin" / ("my-tool" + EXE)
        self.assertTrue(installed.is_file())
        self.assertTrue((prefix / "share" / "quenlo" / "my-tool.sh").is_file())
        if WINDOWS:
            for image in (build / ("my-tool" + EXE), installed):
                self.assert_windows_launcher_image(image)

    @unittest.skipIf(WINDOWS, "the configure step is the same for every build")
    def test_relative_folders_and_a_folders_defaults(self):
        # Folders named relative to where cmake runs, as a user types them; the user's folder
        # has a defaults.cmake that its launchers share, which is no launcher itself.
        work = self.new_dir()
        folder = self.values_folder(
            {
                "defaults.cmake": "set(library_dirs /opt/shared/lib)\n"
                "set(program_dirs /opt/shared/lib /opt/shared/bin)\n",
                "my-tool.cmake": "set(notinst_deplibs mine.qla)\n",
                "other-tool.cmake": "set(library_dirs /opt/other/lib)\n",
            }
        )
        build = self.new_dir() / "build"
        relative = [os.path.relpath(folder, work), os.path.relpath(SOURCE_DIR / "targets", work)]
        done = configure_with_folders(build, relative, cwd=work)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        subprocess.run(
            [CMAKE, "--build", str(build), "--target", "my-tool", "other-tool", OTHER_LAUNCHER],
            check=True,
            capture_output=True,
            timeout=300,
        )
        # Each launcher of the two folders, and no launcher named after the defaults.
        generated = {p.name for p in (build / "generated").iterdir()}
        self.assertLessEqual({OTHER_LAUNCHER, "my-tool", "other-tool"}, generated)
        self.assertNotIn("defaults", generated)
        values = {
            name: json.loads(
                (build / "generated" / name / "launcher_values.json").read_text(encoding="utf-8")
            )
            for name in ("my-tool", "other-tool")
        }
        self.assertEqual(
            (values["my-tool"]["library_dirs"], values["my-tool"]["notinst_deplibs"]),
            ("/opt/shared/lib;", " mine.qla"),
        )
        self.assertEqual(
            (values["other-tool"]["library_dirs"], values["other-tool"]["program_dirs"]),
            ("/opt/other/lib;", "/opt/shared/lib;/opt/shared/bin;"),
        )

    @unittest.skipIf(WINDOWS, "the configure step is the same for every build")
    def test_only_the_named_folders_make_launchers(self):
        # One target named with ".EXE", which Windows takes for a program as it takes ".exe".
        folder = self.values_folder(
            {"my-tool.cmake": GOOD, "upper.cmake": GOOD + "set(target_program_file Upper.EXE)\n"}
        )
        build = self.new_dir() / "build"
        done = configure_with_folders(build, [folder], build_testing="ON")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        targets = subprocess.run(
            [CMAKE, "--build", str(build), "--target", "help"],
            capture_output=True,
            text=True,
            errors="replace",
            timeout=60,
        ).stdout
        self.assertIn("my-tool", targets)
        self.assertNotIn(OTHER_LAUNCHER, targets)
        self.assertNotIn("unit_tests", targets)  # the tests need this project's own launchers


if __name__ == "__main__":
    unittest.main()
