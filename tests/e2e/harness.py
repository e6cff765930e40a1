"""Runs the real launchers end to end, natively or under Wine, in temporary build trees: the
trees, run(), what the launcher sees and writes, and its trace."""
import atexit
import dataclasses
import functools
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import pe
from config import (
    BUILD_DIR,
    CMAKE,
    CRT,
    EXE,
    GENERATOR,
    LAUNCHERS,
    PROGRAMS,
    SOURCE_DIR,
    TOOLCHAIN_FILE,
    WIDTH_BYTES,
    WINDOWS,
)
import wine  # from scripts/, which config puts on the path
from report import Received

NEWLINE = b"\r\n" if WINDOWS else b"\n"


def _scratch_root(prefix):
    """A fresh directory of this test process, removed when it ends. It lives in /tmp, not in the
    build tree, so that its length does not depend on where the checkout is."""
    root = Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp" if os.access("/tmp", os.W_OK) else None))
    atexit.register(shutil.rmtree, root, True)
    return root


# Every tree of the tests lies here. The name holds a blank and a non-ASCII letter on purpose, so
# that every run takes paths with both through the launcher; the letter is one of code page 1252,
# the ANSI code page of the Wine processes, so that a narrow target can name it too.
SCRATCH = _scratch_root("qn \u00e9-")
# For the few runs in another code page, where that letter cannot be written: ASCII only.
ASCII_SCRATCH = _scratch_root("qn-")


def encode(text):
    """Bytes as the launcher sees and writes them: under Wine, where its manifest makes its code
    page UTF-8, `text` in UTF-8 (bytes count as wine.as_text says); on the host bytes as they are
    and text in the file system's encoding. The wrapper script and the Unicode target write
    UTF-8 too."""
    if WINDOWS:
        return wine.as_text(text).encode("utf-8")
    text = os.fspath(text)
    return text if isinstance(text, bytes) else os.fsencode(text)


def narrow(text):
    """Bytes as a narrow target reports them: under Wine in the ANSI code page 1252; on the host
    as encode gives them."""
    return wine.in_1252(text) if WINDOWS else encode(text)


def slashes(path):
    """`path` with every "\\" as "/", as the launcher writes the paths it derives."""
    return path.replace("\\", "/")


def configure_command(source, build, *options, generator=GENERATOR, toolchain=TOOLCHAIN_FILE):
    """The command that configures the CMake project `source` in `build` as this build was
    configured: with its generator and toolchain, for Release, and with the -D `options`."""
    command = [
        CMAKE,
        "-S",
        str(source),
        "-B",
        str(build),
        "-G",
        generator,
        "-DCMAKE_BUILD_TYPE=Release",
    ] + list(options)
    if toolchain:
        command.append("-DCMAKE_TOOLCHAIN_FILE=" + toolchain)
    return command


def configure(source, build, *options, generator=GENERATOR, toolchain=TOOLCHAIN_FILE, cwd=None):
    """Runs configure_command from `cwd`."""
    command = configure_command(source, build, *options, generator=generator, toolchain=toolchain)
    return subprocess.run(command, capture_output=True, text=True, timeout=240, cwd=cwd)


def host_path(path):
    """The path that the launcher sees for a tree path on this platform."""
    return wine.windows_path(path) if WINDOWS else str(Path(path).resolve())


def make_launcher(values, output, script=None, env=None):
    """Runs make-launcher.cmake (this build's, unless `script` names another) on the values file
    `values` for the launcher `output`."""
    return subprocess.run(
        [CMAKE, "-DVALUES=%s" % values, "-DOUTPUT=%s" % output, "-P"]
        + [str(script or BUILD_DIR / "make-launcher.cmake")],
        capture_output=True,
        text=True,
        errors="replace",
        timeout=120,
        env=env,
    )


def generated_launchers():
    """Every launcher the build generated values for, test launchers included."""
    return sorted(p.name for p in (BUILD_DIR / "generated").iterdir())


@functools.lru_cache(maxsize=None)
def launcher_values(launcher):
    """The values of a launcher, as the build generated them for it."""
    path = BUILD_DIR / "generated" / launcher / "launcher_values.json"
    return json.loads(path.read_text(encoding="utf-8"))


def launcher_value(launcher, field):
    """One value of a launcher, as bytes."""
    return launcher_values(launcher)[field].encode()


def launcher_exe(launcher):
    """A launcher as built, a deliverable or one of the tests'."""
    return LAUNCHERS[launcher]


def target_file(launcher):
    return launcher_values(launcher)["target_program_file"]


def script_text(launcher):
    """The wrapper script that the build generated for a launcher."""
    return (BUILD_DIR / "generated" / launcher / "wrapper-script.sh").read_bytes()


# The lines of a wrapper script that hold a launcher's own values, known by what they hold rather
# than by where the template puts them.
SCRIPT_VALUE_LINES = {
    "title": lambda line: line.startswith("# ") and " - temporary wrapper script for " in line,
    "notinst_deplibs": lambda line: line.startswith("  notinst_deplibs='"),
    "program_dirs": lambda line: line.startswith("    PATH=") and line.endswith(":$PATH"),
    "library_dirs": lambda line: line.startswith('    PATH="') and line.endswith(':$PATH"'),
}


def script_value_lines(text):
    """Where the script `text` holds each of its values: name -> the index of its one line."""
    lines = text.split("\n")
    where = {}
    for name, holds in SCRIPT_VALUE_LINES.items():
        found = [n for n, line in enumerate(lines) if holds(line)]
        assert len(found) == 1, (name, found)
        where[name] = found[0]
    return where


def script_line(text, name):
    """The line of the script `text` that holds the value `name` (SCRIPT_VALUE_LINES)."""
    return text.split("\n")[script_value_lines(text)[name]]


class Result(wine.Outcome):
    """What came of a start (wine.Outcome): its status, its output, and under Wine how long each
    start took and what became of a process it watched."""

    def received(self):
        """What the test target reported: its argv and the variables it was asked for."""
        return Received(self.stdout)


# What a start on the host takes of wine.Start; the other fields are the runner's, under Wine.
HOST_FIELDS = {"program", "argv", "cwd", "env", "unset", "timeout", "stdout", "stderr"}


def host_environment(env, unset=()):
    """The environment of a program that a host test starts: the test's own, less the names in
    `unset`, with `env` set over it, as bytes."""
    environment = dict(os.environb)
    for name in unset:
        environment.pop(encode(name), None)
    environment.update({encode(k): encode(v) for k, v in env.items()})
    return environment


def run(program, argv, cwd, **options):
    """Starts `program` with exactly `argv` (argv[0] included), as the fields of wine.Start that
    `options` sets say (env, unset, command_line, code_page, locale, repeat, watch, kill, ...):
    under Wine through the runner, a Unicode caller unless code_page names a narrow one; on the
    host directly, where only env, unset, timeout, stdout and stderr mean something."""
    start = wine.Start(program, argv, cwd, **options)
    if WINDOWS:
        root = SCRATCH if start.locale == wine.DEFAULT_LOCALE else ASCII_SCRATCH
        return Result(**dataclasses.asdict(wine.run(start, root, ASCII_SCRATCH)))
    runner_only = [
        field.name
        for field in dataclasses.fields(start)
        if field.name not in HOST_FIELDS and getattr(start, field.name) != field.default
    ]
    assert not runner_only, "only the runner under Wine: %s" % runner_only
    done = subprocess.run(
        [encode(a) for a in argv],
        executable=program,
        cwd=cwd,
        env=host_environment(start.env, start.unset),
        stdout=start.stdout,
        stderr=start.stderr,
        timeout=start.timeout,
    )
    return Result(done.returncode, done.stdout, done.stderr)


class TreeTestCase(unittest.TestCase):
    """A test case that builds small build trees in a scratch directory of its own."""

    def assert_windows_launcher_image(self, image):
        """A Windows launcher, wherever it was built: the UTF-8 manifest; nothing to import but
        KERNEL32.dll and its C runtime: msvcrt.dll, or UCRT's API sets (api-ms-win-crt-*.dll),
        which the loader maps to ucrtbase.dll; and an image that Windows may map anywhere
        (DYNAMIC_BASE, HIGH_ENTROPY_VA on 64-bit, relocations not stripped, and a base
        relocation table to move it by)."""
        manifest = (SOURCE_DIR / "platform" / "utf8_code_page.manifest").read_bytes()
        self.assertEqual(pe.manifest(image), manifest, image)
        file_flags, dll_flags = pe.characteristics(image)
        relocs_stripped, dynamic_base, high_entropy = 0x0001, 0x0040, 0x0020
        self.assertEqual(file_flags & relocs_stripped, 0, image)
        wanted = dynamic_base | (high_entropy if WIDTH_BYTES == 8 else 0)
        self.assertEqual(dll_flags & wanted, wanted, image)
        base_relocations = 5
        self.assertGreater(pe.directory(Path(image).read_bytes(), base_relocations)[1], 0, image)
        imports = sorted(pe.imported_dlls(image))
        if CRT == "msvcrt":
            self.assertEqual(imports, ["KERNEL32.dll", "msvcrt.dll"], image)
        else:
            self.assertEqual(imports[0], "KERNEL32.dll", image)
            self.assertGreater(len(imports), 1, image)
            for name in imports[1:]:
                self.assertRegex(name, r"^api-ms-win-crt-[a-z]+-l1-1-0\.dll$", image)

    def new_dir(self, root=SCRATCH):
        path = Path(tempfile.mkdtemp(dir=root))
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def launch(self, exe, args, cwd=None, argv0=None, **kwargs):
        """Runs the launcher `exe` with `args` as run() does: argv[0] is its full path unless
        `argv0` says otherwise, and it starts in its own directory unless `cwd` says otherwise."""
        return run(exe, [argv0 or host_path(exe)] + list(args), cwd=cwd or exe.parent, **kwargs)

    def make_tree(
        self, launcher, name=None, subdir="bin", target="qn_test_target", image=None, root=SCRATCH
    ):
        """A tree with `launcher` at <root>/<subdir>/<name> and the program `target` (none when
        false) in .libs beside it under the launcher's target file name. `image` is another build
        of the launcher to put there. Returns the launcher."""
        directory = self.new_dir(root) / subdir
        directory.mkdir(parents=True, exist_ok=True)
        exe = directory / ((name or launcher) + EXE)
        shutil.copy(image or launcher_exe(launcher), exe)
        if target:
            (directory / ".libs").mkdir()
            shutil.copy(PROGRAMS[target], directory / ".libs" / target_file(launcher))
        return exe


def trace(program_name, label, entries):
    """The bytes of diagnostic lines: (line number, text) pairs, each text without its newline."""
    return b"".join(
        b"%s:%s:%d: %s%s" % (encode(program_name), label, line, encode(text), NEWLINE)
        for line, text in entries
    )
