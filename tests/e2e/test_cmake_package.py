"""Launchers from a user's own CMake project: in the place of the project's own programs
(tests/consumer/program, quenlo_add_launcher(... FOR ...)) and from values files
(tests/consumer), with the installed package, its toolchain files and this project pulled in as
a subproject, each built and run, with every generator; what the package refuses at
find_package; what a subproject leaves in its parent; a values file judged alike wherever it is
read; a project in a path that a shell or CMake would read as more than letters; a stripped
install."""
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

import pe

from config import (
    BUILD_DIR,
    CMAKE,
    CRT,
    DELIVERABLES,
    EXE,
    OTHER_LAUNCHER,
    SANITIZED,
    SOURCE_DIR,
    TOOLCHAIN_FILE,
    VERSION,
    WIDTH_BYTES,
    WINDOWS,
)
from harness import (
    NEWLINE,
    SCRATCH,
    TreeTestCase,
    configure,
    configure_command,
    encode,
    host_path,
    narrow,
    run,
    script_line,
    target_file,
)
import wine  # from scripts/, which config puts on the path

CONSUMER = SOURCE_DIR / "tests" / "consumer"
# A project whose programs need a DLL of its own and one of another project's, which DEP builds.
PROGRAM, DEP = CONSUMER / "program", CONSUMER / "dep"
# A project whose tests and custom command run its programs by their target names.
RUNS = CONSUMER / "runs"
# DLLs of the mingw-w64 toolchains' own, one of which each folder of them holds.
TOOLCHAIN_DLLS = (
    "libstdc++-6.dll",
    "libgcc_s_seh-1.dll",
    "libgcc_s_dw2-1.dll",
    "libwinpthread-1.dll",
)
# What the programs of PROGRAM say of their two DLLs.
BOTH_DLLS = b"mylib 7, qn_dep 42" + NEWLINE


def pe_link_time(image):
    """The time stamp of a Windows image's file header."""
    data = image.read_bytes()
    return struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0]


@unittest.skipIf(SANITIZED, "the package holds the code of the plain builds")
class CMakePackageTest(TreeTestCase):
    @classmethod
    def setUpClass(cls):
        # One install of this build, for every test of the installed package.
        prefix = Path(tempfile.mkdtemp(dir=SCRATCH)) / "quenlo prefix"
        cls.addClassCleanup(shutil.rmtree, prefix.parent, True)
        subprocess.run(
            [CMAKE, "--install", str(BUILD_DIR), "--prefix", str(prefix)],
            check=True,
            capture_output=True,
            timeout=120,
        )
        # A cross build looks for packages in its target's root only: the package is named.
        cls.package = prefix / "lib" / "cmake" / "quenlo"
        cls.installed = "-Dquenlo_DIR=%s" % cls.package
        # Another project's DLL, installed in a folder whose name holds a blank.
        cls.dep_prefix = prefix.parent / "deps dir"
        dep_build = prefix.parent / "dep build"
        for command in (
            configure_command(DEP, dep_build),
            [CMAKE, "--build", str(dep_build)],
            [CMAKE, "--install", str(dep_build), "--prefix", str(cls.dep_prefix)],
        ):
            subprocess.run(command, check=True, capture_output=True, timeout=240)

    def configure(self, *options, source=CONSUMER, **kwargs):
        """The consumer (or `source`) configured in a new build folder; that folder and how."""
        build = self.new_dir() / "consumer build"
        return build, configure(source, build, *options, **kwargs)

    def build(self, build, *options, env=None):
        built = subprocess.run(
            [CMAKE, "--build", str(build)] + list(options),
            capture_output=True,
            text=True,
            timeout=300,
            env=env,
        )
        self.assertEqual(built.returncode, 0, built.stdout[-2000:])
        return built

    def package_toolchain(self, name=None):
        """The installed package's toolchain file named like this build's, or `name`."""
        if not TOOLCHAIN_FILE:
            return TOOLCHAIN_FILE
        return str(self.package / "toolchains" / (name or Path(TOOLCHAIN_FILE).name))

    def check_program_launchers(self, build, folder, configuration=""):
        """The launchers of PROGRAM's build in `build`, whose configuration put its programs into
        `folder`: each in the place of its program, which lies in .libs and finds its two DLLs
        through the launcher alone, started from elsewhere. The launchers' library directories:
        those of the DLLs that CMake knows the program needs, in CMake's order and each once,
        then those that the call names."""
        mylib = str(build / "mylib" / configuration).rstrip("/")
        runtime = [mylib, str(self.dep_prefix / "bin")] if WINDOWS else []
        for name, library_dirs in (
            ("my-tool", runtime),
            ("my-tool-by-name", runtime[:1] + [str(self.dep_prefix / "bin"), mylib]),
        ):
            with self.subTest(name):
                values = build / "generated" / (name + "-launcher") / configuration
                values = json.loads((values / "launcher_values.json").read_text())
                given = values["library_dirs"].split(";")
                self.assertEqual(given[-1], "")
                self.assertEqual(given[: len(library_dirs)], library_dirs)
                self.assert_toolchain_dirs(build, given[len(library_dirs) : -1])
                self.assertEqual(values["program_dirs"], "")
                launcher, program = folder / (name + EXE), folder / ".libs" / (name + ".exe")
                self.assertTrue(program.is_file(), program)
                self.assertIn(b"%%%MAGIC EXE variable%%%", launcher.read_bytes())
                if WINDOWS:
                    self.assert_windows_launcher_image(launcher)
                elsewhere = self.new_dir()
                argv = [host_path(launcher)]
                result = run(launcher, argv + ["x y"], elsewhere, env={"PATH": ""})
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.stdout, BOTH_DLLS + b"argv[1] x y" + NEWLINE)
                traced = run(launcher, argv + ["--qn-debug"], elsewhere, env={"PATH": ""})
                self.assertIn(
                    b"./.libs/qn-%s.cc:265: (main) quenlo target name: %s.exe"
                    % (name.encode(), name.encode()),
                    traced.stderr,
                )
                if WINDOWS:
                    # Nothing was copied beside the program: started directly, it finds neither.
                    alone = run(program, [host_path(program)], elsewhere, env={"PATH": ""})
                    self.assertEqual(alone.status, 0xC0000135, alone)

    def assert_toolchain_dirs(self, build, folders):
        """`folders`, the library directories that a FOR launcher of the project in `build` has
        after those of its program and its call: each once, each holding a DLL of the mingw-w64
        toolchain's own, the folder of the C++ compiler's libstdc++-6.dll among them, where it
        names one; none on the host."""
        self.assertEqual(len(set(folders)), len(folders), folders)
        if not WINDOWS:
            self.assertEqual(folders, [])
            return
        for folder in folders:
            self.assertTrue(any((Path(folder) / d).is_file() for d in TOOLCHAIN_DLLS), folder)
        # The C++ compiler, or the C one in a project without C++, as CMake found it.
        found = sorted(build.glob("CMakeFiles/*/CMakeC*Compiler.cmake"), reverse=True)[0]
        compiler = re.search(r'^set\(CMAKE_C\w*_COMPILER "(.*)"\)$', found.read_text(), re.M)
        compiler = compiler.group(1)
        found = subprocess.run(
            [compiler, "-print-file-name=libstdc++-6.dll"],
            capture_output=True,
            text=True,
            timeout=60,
        ).stdout.strip()
        if Path(found).is_absolute():
            self.assertIn(str(Path(os.path.normpath(found)).parent), folders)

    def test_a_launcher_in_the_programs_place(self):
        # The README's first project: the program's file goes into .libs and the launcher takes
        # its place; the launcher's library directories are those of the DLLs that CMake knows
        # the program needs, and those that a call names, generator expressions among them.
        for name, option, toolchain in (
            ("installed_package", self.installed, self.package_toolchain()),
            ("subproject", "-DQUENLO_SOURCE_DIR=%s" % SOURCE_DIR, TOOLCHAIN_FILE),
        ):
            with self.subTest(name):
                build, done = self.configure(
                    option, "-DDEP_PREFIX=%s" % self.dep_prefix, source=PROGRAM, toolchain=toolchain
                )
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.build(build)
                self.check_program_launchers(build, build)

    def test_a_launcher_in_the_programs_place_with_every_generator(self):
        # Where the generator would have put the program: a folder of each configuration with
        # Ninja Multi-Config, which the launcher and .libs share.
        for generator, configurations in (
            ("Unix Makefiles", [""]),
            ("Ninja Multi-Config", ["Debug", "Release"]),
        ):
            with self.subTest(generator):
                build, done = self.configure(
                    self.installed,
                    "-DDEP_PREFIX=%s" % self.dep_prefix,
                    "-DCMAKE_CONFIGURATION_TYPES=Debug;Release",
                    source=PROGRAM,
                    generator=generator,
                )
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                for configuration in configurations:
                    self.build(build, *(["--config", configuration] if configuration else []))
                    self.check_program_launchers(build, build / configuration, configuration)

    @unittest.skipUnless(
        WINDOWS and WIDTH_BYTES == 8 and CRT == "msvcrt", "clang for 64-bit msvcrt"
    )
    def test_a_launcher_of_a_project_built_with_clang(self):
        # Debian's clang, with the mingw-w64 headers and libraries that the package's toolchain
        # file names, builds the project and its launchers from the package's gcc objects.
        build, done = self.configure(
            self.installed,
            "-DDEP_PREFIX=%s" % self.dep_prefix,
            source=PROGRAM,
            toolchain=self.package_toolchain("mingw-w64-x86_64-clang.cmake"),
        )
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertIn("The CXX compiler identification is Clang", done.stdout)
        self.build(build)
        self.check_program_launchers(build, build)

    def test_directories_of_a_call_are_checked_as_a_values_files(self):
        # Known ones when the project is configured, with the values file's message; one that a
        # generator expression gives when the build knows it.
        project = self.new_dir() / "calls"
        project.mkdir()
        (project / "main.cc").write_text("int main() {}\n")
        head = (
            "cmake_minimum_required(VERSION 3.25)\nproject(calls LANGUAGES CXX)\n"
            "find_package(quenlo REQUIRED)\nadd_executable(tool main.cc)\n"
        )
        call = "quenlo_add_launcher(tool-launcher FOR tool LIBRARY_DIRS %s)\n"
        said = "quenlo_add_launcher(tool-launcher FOR tool): LIBRARY_DIRS: "
        for name, directories, step, message in (
            (
                "unquoted_blank",
                "C:/Program Files/zlib/bin",
                "configure",
                said + "entry 'Files/zlib/bin' is neither absolute (/..., with a drive C:/...) nor "
                "relative to the launcher (./..., ../...): if 'C:/Program Files/zlib/bin' is one "
                'directory, quote it, "C:/Program Files/zlib/bin"',
            ),
            (
                "generator_expression",
                '"$<1:C:/a|b>"',
                "build",
                said + "entry 'C:/a|b' holds |, which no Windows path holds",
            ),
        ):
            with self.subTest(name):
                (project / "CMakeLists.txt").write_text(head + call % directories)
                build, done = self.configure(self.installed, source=project)
                if step == "build":
                    self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                    done = subprocess.run(
                        [CMAKE, "--build", str(build)], capture_output=True, text=True, timeout=300
                    )
                    said_there = done.stdout
                else:
                    said_there = done.stderr
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, " ".join(said_there.split()))
                # Said as the call's, without quenlo's own calls.
                self.assertNotIn("_quenlo_", said_there)

    def test_a_launcher_of_ones_own(self):
        # The installed package with its own toolchain file, named like this build's.
        for name, option, toolchain in (
            ("installed_package", self.installed, self.package_toolchain()),
            ("subproject", "-DQUENLO_SOURCE_DIR=%s" % SOURCE_DIR, TOOLCHAIN_FILE),
        ):
            with self.subTest(name):
                build, done = self.configure(option, toolchain=toolchain)
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.build(build)
                image = build / ("my-tool" + EXE)
                script = build / "generated" / "my-tool" / "wrapper-script.sh"
                # A subproject builds what the launcher needs and none of its own launchers.
                self.assertEqual([p for name in DELIVERABLES for p in build.rglob(name + EXE)], [])
                if WINDOWS:
                    self.assert_windows_launcher_image(image)

                exe = self.make_tree(OTHER_LAUNCHER, name="my-tool", image=image)
                (exe.parent / ".libs" / target_file(OTHER_LAUNCHER)).rename(
                    exe.parent / ".libs" / "my-tool.exe"
                )
                result = self.launch(
                    exe, ["--qn-debug", "x y"], env={"PATH": "", "QN_SHOW": "PATH"}
                )
                self.assertEqual(result.status, 0, result)
                self.assertIn(
                    b"my-tool%s:./.libs/qn-my-tool.cc:265: (main) quenlo target name: "
                    b"my-tool.exe%s" % (encode(EXE), NEWLINE),
                    result.stderr,
                )
                received = result.received()
                self.assertEqual(received.argv[1:], [b"x y"])
                self.assertEqual(
                    received.env["PATH"], b"/opt/my-deps/lib;/opt/my-deps/lib;/opt/my-deps/bin"
                )
                dumped = self.launch(exe, ["--qn-dump-script"])
                self.assertEqual((dumped.status, dumped.stdout), (0, script.read_bytes()))
                text = script.read_text()
                self.assertEqual(
                    script_line(text, "title"),
                    "# my-tool - temporary wrapper script for .libs/my-tool.exe",
                )
                self.assertEqual(
                    script_line(text, "program_dirs"),
                    "    PATH=/opt/my-deps/lib:/opt/my-deps/bin:$PATH",
                )

    def test_values_files_with_a_drive_and_relative_directories(self):
        # The README's: a values file that configure_file writes from the project's own
        # variables, with a drive letter as CMake gives directories on Windows, and one whose
        # directories are relative to the launcher. The build folder holds no blank, which no
        # directory of a values file may.
        build = Path(tempfile.mkdtemp(dir="/tmp", prefix="qn-consumer-"))
        self.addCleanup(shutil.rmtree, build, True)
        done = configure(CONSUMER, build, self.installed, "-DMY_DEPS_PREFIX=C:/deps")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.build(build)
        for name, program_dirs, program_line in (
            (
                "my-deps-tool",
                "C:/deps/bin;%s/tools;" % build,
                "    PATH=/c/deps/bin:%s/tools:$PATH" % build,
            ),
            ("my-tool-moves", "../lib;../bin;", "    PATH=$thisdir/../lib:$thisdir/../bin:$PATH"),
        ):
            with self.subTest(name):
                self.assertTrue((build / (name + EXE)).is_file())
                values = json.loads(
                    (build / "generated" / name / "launcher_values.json").read_text()
                )
                self.assertEqual(values["program_dirs"], program_dirs)
                script = (build / "generated" / name / "wrapper-script.sh").read_text()
                self.assertEqual(script_line(script, "program_dirs"), program_line)

    def readme_blocks(self):
        """A function that gives the one CMake block of the README's "Your own launcher" that
        holds a marker."""
        readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
        section = readme[readme.index("## Your own launcher") : readme.index("## What a launcher")]
        blocks = re.findall(r"```cmake\n(.*?)```", section, re.S)

        def block(marker):
            found = [b for b in blocks if marker in b]
            self.assertEqual(len(found), 1, marker)
            return found[0]

        return block

    def test_the_readmes_project_as_typed(self):
        # The snippets of the README's "From a values file", typed into an empty project in a
        # folder whose path holds a blank, without cmake_minimum_required: it configures without
        # a warning from quenlo's code, builds, and its launcher takes the directory with a blank.
        block = self.readme_blocks()
        project = self.new_dir() / "John Smith" / "proj"
        (project / "values").mkdir(parents=True)
        for name, marker in (
            ("my-tool.cmake", "target_program_file defaults"),
            ("my-deps-tool.cmake.in", "@MY_DEPS_PREFIX@"),
            ("my-tool-moves.cmake", "set(library_dirs ../lib)"),
        ):
            (project / "values" / name).write_text(block(marker))
        # The head of the README's project, but for its cmake_minimum_required.
        head = block("find_package(quenlo").split("\n")
        head = "".join(line + "\n" for line in head[1:3])
        self.assertIn("find_package(quenlo", head)
        typed = (
            head
            + block("quenlo_add_launcher(my-tool VALUES")
            + block("configure_file(")
            + "quenlo_add_launcher(my-tool-moves VALUES values/my-tool-moves.cmake)\n"
        )
        self.assertNotIn("cmake_minimum_required", typed)
        deps = (
            "C:/Users/John Smith/deps" if WINDOWS else str(self.new_dir() / "John Smith" / "deps")
        )
        # As typed, and with an old cmake_minimum_required, which sets old policies.
        for head in ("cmake_minimum_required(VERSION 3.5)\n", ""):
            with self.subTest(head=head):
                (project / "CMakeLists.txt").write_text(head + typed)
                build, done = self.configure(
                    self.installed, "-DMY_DEPS_PREFIX=" + deps, source=project
                )
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.assertNotIn("lib/cmake/quenlo", done.stderr)
                self.build(build)
        exe = self.make_tree(
            OTHER_LAUNCHER, name="my-deps-tool", image=build / ("my-deps-tool" + EXE)
        )
        (exe.parent / ".libs" / target_file(OTHER_LAUNCHER)).rename(
            exe.parent / ".libs" / "my-deps-tool.exe"
        )
        result = self.launch(exe, [], env={"PATH": "", "QN_SHOW": "PATH"})
        self.assertEqual(result.status, 0, result)
        tools = str(build / "tools")
        # As the narrow test target has it in its code page.
        self.assertEqual(
            result.received().env["PATH"], narrow("%s/bin;%s/bin;%s" % (deps, deps, tools))
        )

    @unittest.skipUnless(WINDOWS, "the README's project names Windows DLLs")
    def test_the_readmes_project_for_programs_as_typed(self):
        # The README's project for programs of its own, with its two other blocks, typed as they
        # are: the DLLs that it names stand in a prefix of another project's, which holds the
        # DLL that the import libraries really name.
        block = self.readme_blocks()
        project = self.new_dir() / "John Smith" / "proj"
        (project / "mylib").mkdir(parents=True)
        (project / "mylib" / "CMakeLists.txt").write_text("add_library(mylib SHARED mylib.cc)\n")
        shutil.copy(PROGRAM / "mylib" / "mylib.cc", project / "mylib")
        for program in ("my_tool", "my_other_tool"):
            shutil.copy(PROGRAM / "my_tool.cc", project / (program + ".cc"))
        for program in ("frob", "twiddle"):
            (project / (program + ".cc")).write_text(
                "int mylib_answer();\nint main() { return mylib_answer() - 7; }\n"
            )
        typed = (
            block("find_package(quenlo")
            + block("quenlo_add_launcher(my-other-tool-launcher")
            + block("quenlo_add_launcher(${tool}-launcher")
        )
        (project / "CMakeLists.txt").write_text(typed)
        prefix = self.new_dir() / "deps prefix"
        shutil.copytree(self.dep_prefix, prefix)
        dll, implib = prefix / "bin" / "libqn_dep.dll", prefix / "lib" / "libqn_dep.dll.a"
        shutil.copy(dll, prefix / "bin" / "zlib1.dll")
        shutil.copy(implib, prefix / "lib" / "libz.dll.a")
        shutil.copy(implib, prefix / "lib" / "libfoo.dll.a")
        # The compiler's own libraries linked in: the tree holds no DLL of the compiler's, which
        # a 32-bit mingw-w64 links otherwise.
        static = "-static-libgcc -static-libstdc++"
        build, done = self.configure(
            self.installed,
            "-DZLIB_PREFIX=%s" % prefix,
            "-DDEPS_PREFIX=%s" % prefix,
            "-DCMAKE_EXE_LINKER_FLAGS=" + static,
            "-DCMAKE_SHARED_LINKER_FLAGS=" + static,
            source=project,
            toolchain=self.package_toolchain(),
        )
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.build(build)
        elsewhere = self.new_dir()
        for program, output in (
            ("my-tool", BOTH_DLLS),
            ("my-other-tool", BOTH_DLLS),
            ("frob", b""),
            ("twiddle", b""),
        ):
            with self.subTest(program):
                launcher = build / (program + EXE)
                self.assertTrue((build / ".libs" / (program + ".exe")).is_file())
                result = run(launcher, [host_path(launcher)], elsewhere, env={"PATH": ""})
                self.assertEqual((result.status, result.stdout), (0, output), result)

    def test_values_files_judged_alike_wherever_they_are_read(self):
        # The file is read, not run, in the consumer's configure: a variable of the consumer's,
        # of CMake's or of quenlo_add_launcher's own is no field there, and is refused at
        # configure time, with the same message as any other.
        good = (CONSUMER / "values" / "my-tool.cmake").read_text()
        for name, text, field in (
            ("missing_field", "set(program_dirs /a)\n", "library_dirs': is missing"),
            (
                "cmake_variable",
                good + "set(CMAKE_BUILD_TYPE Debug)\n",
                "CMAKE_BUILD_TYPE': is not a field of a launcher",
            ),
            (
                "variable_of_the_function",
                good + "set(generated /tmp)\n",
                "generated': is not a field of a launcher",
            ),
            (
                "variable_of_the_consumer",
                good + "set(MY_TOOL_VALUES x)\n",
                "MY_TOOL_VALUES': is not a field of a launcher",
            ),
        ):
            with self.subTest(name):
                values = self.new_dir() / "values.cmake"
                values.write_text(text)
                _, done = self.configure(self.installed, "-DMY_TOOL_VALUES=%s" % values)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(
                    "values file %s: field '%s" % (values, field), " ".join(done.stderr.split())
                )

    def test_what_the_package_refuses_at_find_package(self):
        # A project that cannot use the package learns it from find_package, with what to do.
        project = self.new_dir() / "refused"
        project.mkdir()
        cases = [
            (
                "old_cmake",
                "project(old LANGUAGES CXX)\nset(CMAKE_VERSION 3.22.1)\n",
                "quenlo needs CMake 3.25 or later; this is CMake 3.22.1",
            ),
            (
                "other_width",
                "project(other_width LANGUAGES CXX)\nset(CMAKE_SIZEOF_VOID_P %d)\n"
                % (12 - WIDTH_BYTES),
                "this quenlo package holds launcher code for %d-bit programs, "
                "and this project builds %d-bit ones" % (8 * WIDTH_BYTES, 96 - 8 * WIDTH_BYTES),
            ),
            # Of the same major version and no later one.
            (
                "later_version",
                "project(later LANGUAGES CXX)\n",
                "compatible with requested version",
            ),
            (
                "next_major_version",
                "project(next LANGUAGES CXX)\n",
                "compatible with requested version",
            ),
        ]
        # The version each asks for: this one, unless it says otherwise.
        major = int(VERSION.split(".")[0])
        versions = {"later_version": "%d.999" % major, "next_major_version": str(major + 1)}
        if not WINDOWS:
            # A Windows package makes such a project's launchers from its templates instead.
            cases.append(
                (
                    "host_package_without_cxx",
                    "project(c_only LANGUAGES C)\n",
                    "the launchers of a host package are C++: enable CXX",
                )
            )
        for name, head, message in cases:
            with self.subTest(name):
                (project / "CMakeLists.txt").write_text(
                    "cmake_minimum_required(VERSION 3.25)\n"
                    + head
                    + "find_package(quenlo %s REQUIRED)\n" % versions.get(name, VERSION)
                )
                build, done = self.configure(self.installed, source=project)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, " ".join(done.stderr.split()))
                # The reason alone, without errors of CMake's own before it.
                self.assertEqual(done.stderr.count("CMake Error"), 1, done.stderr)
                shutil.rmtree(build)

    @unittest.skipUnless(WINDOWS, "the templates of a Windows package")
    def test_launchers_from_the_template_without_a_compiler_for_them(self):
        # A project in C alone, built by the host's compiler, which can build no launcher: the
        # package's template launchers make its launchers, with the same arguments.
        project = self.new_dir() / "host project"
        shutil.copytree(CONSUMER / "values", project / "values")
        (project / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(host LANGUAGES C)\n"
            "find_package(quenlo REQUIRED)\n"
            "quenlo_add_launcher(my-tool VALUES values/my-tool.cmake)\n"
            "install(PROGRAMS $<TARGET_PROPERTY:my-tool,QUENLO_LAUNCHER> TYPE BIN)\n"
        )
        build, done = self.configure(self.installed, source=project, toolchain="")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.build(build)
        image = build / ("my-tool" + EXE)
        if WINDOWS:
            self.assert_windows_launcher_image(image)
        self.assertTrue((build / "my-tool.sh").is_file())
        exe = self.make_tree(OTHER_LAUNCHER, name="my-tool", image=image)
        (exe.parent / ".libs" / target_file(OTHER_LAUNCHER)).rename(
            exe.parent / ".libs" / "my-tool.exe"
        )
        result = self.launch(exe, ["--qn-debug", "x y"], env={"PATH": "", "QN_SHOW": "PATH"})
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.received().argv[1:], [b"x y"])
        self.assertEqual(
            result.received().env["PATH"], b"/opt/my-deps/lib;/opt/my-deps/lib;/opt/my-deps/bin"
        )
        self.assertIn(
            b":./.libs/qn-my-tool.cc:265: (main) quenlo target name: my-tool.exe", result.stderr
        )

    @unittest.skipUnless(WINDOWS, "a Windows program's place")
    def test_a_launcher_in_the_programs_place_from_the_template(self):
        # A compiler that could build launchers is told to make them from the template: each is
        # written once its program is linked, in the program's place.
        build, done = self.configure(
            self.installed,
            "-DDEP_PREFIX=%s" % self.dep_prefix,
            "-DQUENLO_LAUNCHERS_FROM_TEMPLATE=ON",
            source=PROGRAM,
            toolchain=self.package_toolchain(),
        )
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.build(build)
        self.check_program_launchers(build, build)
        # Building the program writes its launcher again when it is gone, with the program or
        # alone; its wrapper script lies in .libs, beside the program, where no source does.
        for written in ("my-tool.exe", "my-tool.sh"):
            self.assertTrue((build / ".libs" / written).is_file(), written)
        self.assertFalse((build / "my-tool.sh").exists())
        for gone in ([".libs/my-tool.exe"], []):
            with self.subTest(gone=gone):
                for written in [build / ("my-tool" + EXE)] + [build / g for g in gone]:
                    written.unlink()
                self.build(build, "--target", "my-tool")
                self.assertTrue((build / ("my-tool" + EXE)).is_file())

    @unittest.skipUnless(WINDOWS, "Wine as the cross build's emulator")
    def test_tests_and_commands_that_name_a_program_start_its_launcher(self):
        # add_test(NAME t COMMAND <program>) and a custom command that runs <program>, in the
        # directory of the program and in another, start its launcher: each finds the project's
        # DLL, and a C++ program the toolchain's, which no call names; the program's file in .libs
        # started alone finds neither. In a project of C alone, whose launchers come from the
        # template, as in one that compiles them, its FOR calls in another directory than the
        # program's; a launcher that is gone is made again by the next build.
        env = wine.environment()
        for name, options, programs in (
            ("template", [], ["greet/greeter"]),
            ("compiled", ["-DRUNS_CXX=ON"], ["greet/greeter", "cxx-greeter"]),
        ):
            with self.subTest(name):
                build, done = self.configure(
                    self.installed, *options, source=RUNS, toolchain=self.package_toolchain()
                )
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.build(build, env=env)
                self.assertEqual((build / "greeting.txt").read_bytes(), b"greet 7 built" + NEWLINE)
                tested = subprocess.run(
                    ["ctest", "--test-dir", str(build), "--output-on-failure"],
                    capture_output=True,
                    text=True,
                    timeout=300,
                    env=env,
                )
                self.assertEqual(tested.returncode, 0, tested.stdout[-3000:])
                self.assertIn(
                    "100%% tests passed, 0 tests failed out of %d" % len(programs), tested.stdout
                )
                if "cxx-greeter" in programs:
                    self.assertIn(
                        "libstdc++-6.dll", pe.imported_dlls(build / ".libs" / "cxx-greeter.exe")
                    )
                    values = build / "generated" / "cxx-greeter-launcher" / "launcher_values.json"
                    library_dirs = json.loads(values.read_text())["library_dirs"].split(";")
                    self.assert_toolchain_dirs(build, library_dirs[:-1])
                elsewhere = self.new_dir()
                for program in programs:
                    launcher = build / (program + EXE)
                    alone = launcher.parent / ".libs" / (launcher.name)
                    said = run(launcher, [host_path(launcher), "x"], elsewhere, env={"PATH": ""})
                    self.assertEqual(said.status, 0, said)
                    self.assertTrue(said.stdout.endswith(b" x" + NEWLINE), said)
                    said = run(alone, [host_path(alone), "x"], elsewhere, env={"PATH": ""})
                    self.assertEqual(said.status, 0xC0000135, said)
                # No wrapper script among the project's files; a launcher that is gone comes back.
                self.assertFalse((build / "greet" / "greeter.sh").exists())
                (build / "greet" / ("greeter" + EXE)).unlink()
                self.build(build, env=env)
                self.assertTrue((build / "greet" / ("greeter" + EXE)).is_file())

    @unittest.skipUnless(WINDOWS, "the DLL check is of Windows programs")
    def test_a_dll_that_no_launcher_directory_holds_fails_the_build(self):
        # A program of RUNS links the project's DLL by its file: no launcher directory holds it
        # until the call names one. The build fails with one message that names the DLL, its
        # importer and the target that builds it; warns alone with QUENLO_DLL_CHECK=WARN; and is
        # clean with the directory, whose launcher then starts the program.
        env = wine.environment()
        for name, options in (
            ("error", ["-DRUNS_BY_FILE=ON"]),
            ("warn", ["-DRUNS_BY_FILE=ON", "-DQUENLO_DLL_CHECK=WARN"]),
            ("directory", ["-DRUNS_BY_FILE=WITH_DIR"]),
        ):
            with self.subTest(name):
                build, done = self.configure(
                    self.installed, *options, source=RUNS, toolchain=self.package_toolchain()
                )
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                built = subprocess.run(
                    [CMAKE, "--build", str(build)],
                    capture_output=True,
                    text=True,
                    timeout=300,
                    env=env,
                )
                output = built.stdout + built.stderr
                program = build / ".libs" / "greeter-by-file.exe"
                if name == "directory":
                    self.assertEqual(built.returncode, 0, output[-3000:])
                    self.assertNotIn("quenlo-dll-check", output)
                    launcher = build / ("greeter-by-file" + EXE)
                    said = run(
                        launcher, [host_path(launcher), "x"], self.new_dir(), env={"PATH": ""}
                    )
                    self.assertEqual((said.status, said.stdout), (0, b"greet 7 x" + NEWLINE), said)
                    continue
                self.assertEqual(built.returncode == 0, name == "warn", output[-3000:])
                self.assertEqual(output.count("quenlo-dll-check: "), 1, output[-3000:])
                severity = "warning" if name == "warn" else "error"
                self.assertIn(
                    "quenlo-dll-check: %s: %s will not start: 1 thing that it needs does not "
                    "resolve from its launcher's directories (" % (severity, program),
                    output,
                )
                self.assertIn(
                    "\n  libgreet.dll, imported by greeter-by-file.exe, is not found; the target "
                    "greet builds it in %s: add that folder to LIBRARY_DIRS\n" % (build / "greet"),
                    output,
                )

    def test_a_subproject_leaves_its_parent_as_it_was(self):
        # Only quenlo's own names in the parent's cache, and the parent's install layout its own.
        parent = self.new_dir() / "parent"
        parent.mkdir()
        text = (
            "cmake_minimum_required(VERSION 3.25)\nproject(parent LANGUAGES C CXX)\n%s"
            "include(GNUInstallDirs)\n"
            'file(WRITE "${CMAKE_BINARY_DIR}/docdir.txt" "${CMAKE_INSTALL_DOCDIR}")\n'
        )
        # A bracket argument keeps the source's path whole, whatever blanks or letters it holds.
        with_quenlo = "add_subdirectory([==[%s]==] quenlo)\n" % SOURCE_DIR
        caches = {}
        for name, pulled_in in (("alone", ""), ("with_quenlo", with_quenlo)):
            (parent / "CMakeLists.txt").write_text(text % pulled_in)
            build, done = self.configure(source=parent)
            self.assertEqual(done.returncode, 0, done.stderr[-2000:])
            self.assertEqual((build / "docdir.txt").read_text(), "share/doc/parent")
            cache = (build / "CMakeCache.txt").read_text()
            caches[name] = set(re.findall(r"^([A-Za-z_][^:=]*)[:=]", cache, re.M))
        added = caches["with_quenlo"] - caches["alone"]
        self.assertTrue(added)
        # The resource compiler, which the launchers' manifest needs, is a language of the build.
        self.assertEqual(sorted(n for n in added if not re.match(r"(?i)_?quenlo|CMAKE_RC_", n)), [])

    @unittest.skipUnless(WINDOWS and WIDTH_BYTES == 8, "the C runtimes of 64-bit Windows")
    def test_a_consumer_of_the_other_c_runtime_is_refused(self):
        other = "mingw-w64-x86_64.cmake" if CRT == "ucrt" else "mingw-w64-x86_64-ucrt.cmake"
        _, done = self.configure(self.installed, toolchain=str(SOURCE_DIR / "cmake" / other))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(
            "this quenlo package holds launcher code for the C runtime '%s', and this "
            "project builds against '%s'" % (CRT, "msvcrt" if CRT == "ucrt" else "ucrt"),
            " ".join(done.stderr.split()),
        )

    def test_a_project_in_a_path_of_shell_and_cmake_characters(self):
        # "$" and "#" mean something to a shell and to make, ";" separates a CMake list. CMake's
        # own Makefiles cannot hold a "#" of the source's path (not even for a project without
        # quenlo), so that generator meets the others only.
        for generator, folder in (("Ninja", "d$x y#1;2"), ("Unix Makefiles", "d$x y;2")):
            with self.subTest(generator):
                source = self.new_dir() / folder / "consumer"
                shutil.copytree(CONSUMER, source)
                build, done = self.configure(self.installed, source=source, generator=generator)
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.build(build)
                self.assertTrue((build / ("my-tool" + EXE)).is_file())

    @unittest.skipUnless(WINDOWS, "the link time of a Windows image")
    def test_a_stripped_install_keeps_a_zero_link_time(self):
        build, done = self.configure(self.installed)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.build(build)
        prefix = self.new_dir() / "consumer prefix"
        subprocess.run(
            [CMAKE, "--install", str(build), "--prefix", str(prefix), "--strip"],
            check=True,
            capture_output=True,
            timeout=120,
        )
        installed = prefix / "bin" / "my-tool.exe"
        self.assertEqual(pe_link_time(installed), 0)
        self.assertLess(installed.stat().st_size, (build / "my-tool.exe").stat().st_size)


if __name__ == "__main__":
    unittest.main()
