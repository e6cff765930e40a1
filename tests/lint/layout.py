"""Lint of the layout's promises: what differs by platform lives in platform/ alone, dependencies
run downward only, each source file says what it holds, the C++ stays as .clang-format formats
it, and the Python as black formats it (pyproject.toml) and clean to flake8 (.flake8); with the
tools that scripts/setup-debian installs."""
import re
import shutil
import subprocess
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
# From the top down: a folder may include from itself and from those after it only.
LAYERS = ["launcher", "loader", "support", "platform"]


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
