"""Lint of the layout's promises: what differs by platform lives in platform/ alone, dependencies
run downward only, each source file says what it holds, the C++ stays as .clang-format formats
it, compiles without a warning of -Wpedantic for each platform and passes clang-tidy's checks of
faults (.clang-tidy), the Python as black formats it (pyproject.toml) and clean to flake8
(.flake8), the shell scripts clean to shellcheck, and the README's contents name each section;
with the tools that scripts/setup-debian installs."""
import re
import shutil
import subprocess
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
# From the top down: a folder may include from itself and from those after it only.
LAYERS = ["launcher", "loader", "support", "platform"]
# The launcher's sources that a platform's build leaves out: the other platform's.
ONLY_ON = {"posix": "_windows.cc", "windows": ("_posix.cc", "split_command_line.cc")}
# The compilers of each platform's build, as its presets and toolchain files name them.
COMPILERS = {"posix": "g++", "windows": "x86_64-w64-mingw32-g++-posix"}


def sources(folder):
    return sorted(p for p in (SOURCE / folder).iterdir() if p.suffix in (".h", ".cc"))


class LayoutTest(unittest.TestCase):
    def test_no_platform_conditionals_outside_the_platform_layer(self):
        files = [p for folder in LAYERS[:-1] for p in sources(folder)]
        files.append(SOURCE / "platform" / "platform.h")
        self.assertGreater(len(files), 8)
        for path in files:
            with self.subTest(path.name):
                self.assertIsNone(re.search(r"^\s*#\s*if", path.read_text(), re.M))

    def test_dependencies_run_downward(self):
        for level, folder in enumerate(LAYERS):
            for path in sources(folder):
                for included in re.findall(r'^#include "([^/"]+)/', path.read_text(), re.M):
                    with self.subTest(file=path.name, includes=included):
                        self.assertIn(included, LAYERS[level:])

    def test_every_source_file_says_what_lives_in_it(self):
        for folder in LAYERS:
            for path in sources(folder):
                with self.subTest(path.name):
                    self.assertRegex(path.read_text().split("\n")[0], r"^// \S")

    def test_the_cpp_stays_formatted(self):
        clang_format = shutil.which("clang-format")
        self.assertIsNotNone(clang_format, "scripts/setup-debian installs clang-format")
        files = sorted(
            p
            for folder in LAYERS + ["tests", "bench"]
            for p in (SOURCE / folder).rglob("*")
            if p.suffix in (".h", ".cc")
        )
        self.assertGreater(len(files), 40)
        done = subprocess.run(
            [clang_format, "--style=file", "--dry-run", "--Werror"] + [str(f) for f in files],
            cwd=SOURCE,
            capture_output=True,
            text=True,
            timeout=120,
        )
        self.assertEqual(done.returncode, 0, "format with clang-format -i:\n" + done.stderr[-3000:])

    def launcher_sources(self, platform):
        """The launcher's C++ sources that `platform`'s build compiles."""
        template_only = "template_values.cc"  # read into the fuzzer as well; compiled all the same
        files = [
            p
            for folder in LAYERS
            for p in sources(folder)
            if p.suffix == ".cc" and not p.name.endswith(ONLY_ON[platform])
        ]
        self.assertTrue(any(p.name == template_only for p in files))
        return files

    def test_the_cpp_compiles_pedantically(self):
        for platform, compiler in COMPILERS.items():
            path = shutil.which(compiler)
            self.assertIsNotNone(path, "scripts/setup-debian installs " + compiler)
            for source in self.launcher_sources(platform):
                with self.subTest(platform=platform, file=source.name):
                    done = subprocess.run(
                        [path, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic"]
                        + ["-Werror", "-I", str(SOURCE), str(source)],
                        cwd=SOURCE,
                        capture_output=True,
                        text=True,
                        timeout=120,
                    )
                    self.assertEqual(done.returncode, 0, done.stderr[-3000:])

    def test_the_cpp_passes_clang_tidy(self):
        clang_tidy = shutil.which("clang-tidy")
        self.assertIsNotNone(clang_tidy, "scripts/setup-debian installs clang-tidy (clang-tools)")
        files = [str(p) for p in self.launcher_sources("posix")]
        done = subprocess.run(
            [clang_tidy, "--quiet"] + files + ["--", "-std=c++17", "-I", str(SOURCE)],
            cwd=SOURCE,
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(done.returncode, 0, (done.stdout + done.stderr)[-3000:])

    def test_the_shell_scripts_pass_shellcheck(self):
        shellcheck = shutil.which("shellcheck")
        self.assertIsNotNone(shellcheck, "scripts/setup-debian installs shellcheck")
        scripts = sorted(
            p
            for folder in (".ci", "bench", "cmake", "scripts")
            for p in (SOURCE / folder).rglob("*")
            if p.is_file() and p.read_bytes().startswith((b"#!/bin/sh\n", b"#!/bin/bash\n"))
        )
        self.assertGreater(len(scripts), 6)
        done = subprocess.run(
            [shellcheck] + [str(p) for p in scripts],
            cwd=SOURCE,
            capture_output=True,
            text=True,
            timeout=120,
        )
        self.assertEqual(done.returncode, 0, done.stdout[-3000:])

    def test_the_readme_contents_name_every_section(self):
        text = (SOURCE / "README.md").read_text()
        outside_code = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
        sections = re.findall(r"^#{2,3} (.+)$", outside_code, re.M)
        contents = re.findall(r"^ *- \[(.+?)\]\(#([\w-]+)\)$", text, re.M)
        self.assertEqual([title for title, _ in contents], sections)
        for title, anchor in contents:
            self.assertEqual(anchor, re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-"))

    def test_the_python_stays_formatted_and_clean(self):
        files = sorted(
            p
            for folder in ("bench", "cmake", "scripts", "tests")
            for p in (SOURCE / folder).rglob("*.py")
        )
        self.assertGreater(len(files), 25)
        for tool, arguments in (("black", ["--check", "--quiet"]), ("flake8", [])):
            with self.subTest(tool):
                path = shutil.which(tool)
                self.assertIsNotNone(path, "scripts/setup-debian installs " + tool)
                done = subprocess.run(
                    [path] + arguments + [str(f) for f in files],
                    cwd=SOURCE,
                    capture_output=True,
                    text=True,
                    timeout=120,
                )
                output = (done.stdout + done.stderr)[-3000:]
                self.assertEqual(done.returncode, 0, "%s finds:\n%s" % (tool, output))


if __name__ == "__main__":
    unittest.main()
