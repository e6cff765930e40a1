"""The install step and the package: the launchers stripped, their wrapper scripts, the licence
and the README, the CMake package; nothing of the tests; an installed launcher that works beside
a .libs; and a ZIP of the same files, written so that it can be verified."""
import hashlib
import os
import platform
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import zipfile
from pathlib import Path

from config import (
    BUILD_DIR,
    CMAKE,
    CPACK,
    CRT,
    DELIVERABLES,
    EXE,
    LAUNCHERS,
    OTHER_LAUNCHER,
    SOURCE_DIR,
    VERSION,
    WIDTH_BYTES,
    WINDOWS,
)
from harness import NEWLINE, TreeTestCase, generated_launchers, launcher_value

sys.path.insert(0, str(SOURCE_DIR / "scripts"))
import sizes  # noqa: E402

# What the stripped template launcher may weigh, by C runtime and width: it carries all of a
# launcher's code, so a change that outgrows these has to make room or say why not. A compiled
# launcher is that code less the template's reader plus its packed values, and is reported
# (bench/results.md), not bounded apart. Debian's mingw-w64 (the toolchain files') builds them;
# another compiler makes other bytes.
# The loader's model follows the loader further (names in the system's code page, what a drive-
# relative import names, a 64-bit target's system32 as it sees it, a plain missing DLL before a
# forwarder's) and keys its table of names anew at each run: 1.5 KiB more of 64-bit code, in
# 512-byte blocks; the 32-bit bound follows its size down since it lost its unwind tables.
MOST_BYTES = {("msvcrt", 8): 42 * 1024, ("ucrt", 8): 43 * 1024, ("msvcrt", 4): 42 * 1024}
TEMPLATES = ("quenlo-template", "quenlo-template-gui")
# The toolchain files of cmake/ and what the UCRT one starts.
TOOLCHAIN_FILES = sorted(SOURCE_DIR.glob("cmake/mingw-w64*.cmake")) + sorted(
    SOURCE_DIR.glob("cmake/ucrt/*")
)


def install(prefix):
    subprocess.run(
        [CMAKE, "--install", str(BUILD_DIR), "--prefix", str(prefix), "--strip"],
        check=True,
        capture_output=True,
        timeout=120,
    )


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in Path(root).rglob("*") if p.is_file())


def has_symbols(path):
    """Whether an executable image carries a symbol table: a COFF one in a PE image, a section
    of type SHT_SYMTAB in a 64-bit ELF one."""
    image = Path(path).read_bytes()
    if image[:2] == b"MZ":
        header = struct.unpack_from("<I", image, 0x3C)[0] + 4
        return struct.unpack_from("<I", image, header + 12)[0] != 0
    assert image[:5] == b"\x7fELF\x02", path
    (offset,) = struct.unpack_from("<Q", image, 0x28)
    size, count = struct.unpack_from("<HH", image, 0x3A)
    return any(struct.unpack_from("<I", image, offset + n * size + 4)[0] == 2 for n in range(count))


class InstallTest(TreeTestCase):
    def test_install_tree(self):
        prefix = self.new_dir() / "prefix"
        install(prefix)
        files = files_under(prefix)
        programs = {"bin/%s%s" % (name, EXE) for name in DELIVERABLES}
        copies = {
            "share/quenlo/%s.sh" % name: BUILD_DIR / "generated" / name / "wrapper-script.sh"
            for name in DELIVERABLES
        }
        copies.update(
            {
                "share/doc/quenlo/LICENSE": SOURCE_DIR / "LICENSE",
                "share/doc/quenlo/README.md": SOURCE_DIR / "README.md",
                "lib/cmake/quenlo/wrapper-script.sh.in": SOURCE_DIR
                / "targets"
                / "wrapper-script.sh.in",
            }
        )
        # The toolchain files, as they are here, for a user's project to configure with.
        toolchains = [p.relative_to(SOURCE_DIR / "cmake") for p in TOOLCHAIN_FILES]
        self.assertGreaterEqual(len(toolchains), 8)
        copies.update(
            {"lib/cmake/quenlo/toolchains/%s" % t: SOURCE_DIR / "cmake" / t for t in toolchains}
        )
        for wrapper in ("ucrt/x86_64-w64-mingw32-gcc", "ucrt/x86_64-w64-mingw32-g++"):
            self.assertTrue(os.access(prefix / "lib/cmake/quenlo/toolchains" / wrapper, os.X_OK))
        self.assertLessEqual(programs | set(copies), set(files))
        for path, source in copies.items():
            self.assertEqual((prefix / path).read_bytes(), source.read_bytes(), path)
        self.assertIn("lib/cmake/quenlo/quenloConfig.cmake", files)
        # Only the deliverables: the build's launchers for the tests are not there.
        self.assertLess(set(DELIVERABLES), set(generated_launchers()))
        self.assertEqual({f for f in files if f.startswith("bin/")}, programs)

        for path in sorted(programs):
            with self.subTest(path):
                installed, built = (
                    prefix / path,
                    LAUNCHERS[Path(path).name[: len(Path(path).name) - len(EXE)]],
                )
                self.assertTrue(has_symbols(built))  # the build tree keeps them for debugging
                self.assertFalse(has_symbols(installed))
                if WINDOWS:
                    self.assert_windows_launcher_image(installed)
        for name in TEMPLATES if WINDOWS else ():
            with self.subTest(name):
                template = prefix / "lib/quenlo/templates" / (name + EXE)
                self.assertFalse(has_symbols(template))
                self.assertLessEqual(template.stat().st_size, MOST_BYTES[CRT, WIDTH_BYTES])

        exe = self.make_tree(OTHER_LAUNCHER, image=prefix / "bin" / (OTHER_LAUNCHER + EXE))
        result = self.launch(exe, ["--qn-debug", "a b"])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.received().argv[1:], [b"a b"])
        self.assertIn(
            b":%s:265: (main) quenlo target name: %s%s"
            % (
                launcher_value(OTHER_LAUNCHER, "source_label"),
                launcher_value(OTHER_LAUNCHER, "target_program_file"),
                NEWLINE,
            ),
            result.stderr,
        )

    @unittest.skipUnless(WINDOWS, "a link map is written for the Windows launchers")
    def test_bytes_by_room_add_up_to_each_file(self):
        header, rows = sizes.rooms_table(BUILD_DIR)
        self.assertEqual(len(header), 2 + len(DELIVERABLES))
        for column, name in enumerate(header[1:], start=1):
            with self.subTest(name):
                rooms = {row[0]: row[column] for row in rows}
                whole = rooms.pop("the whole file, stripped")
                self.assertEqual(sum(rooms.values()), whole)
                self.assertTrue(all(size >= 0 for size in rooms.values()), rooms)
                # What the map leaves out is the image's headers, its relocations and each
                # section's padding to 512 bytes: a section it missed would show here.
                self.assertLess(rooms[sizes.HEADERS], 512 * 10, rooms)
                for room in ("launcher/", "loader/dlls.cc", "support/", "platform/", "imports"):
                    self.assertGreater(rooms[room], 0, room)
                reader = rooms.get("launcher/ (the template's reader)", 0)
                self.assertEqual(reader > 0, name.startswith("quenlo-template"), rooms)

    def test_package_holds_what_the_install_step_installs(self):
        out, prefix = self.new_dir(), self.new_dir() / "prefix"
        subprocess.run(
            [CPACK, "-B", str(out)], cwd=BUILD_DIR, check=True, capture_output=True, timeout=300
        )
        install(prefix)
        system = (
            "win%d" % (8 * WIDTH_BYTES) + ("-ucrt" if CRT == "ucrt" else "")
            if WINDOWS
            else "%s-%s" % (platform.system(), platform.machine())
        )
        stem = "quenlo-launchers-%s-%s" % (VERSION, system)
        self.assertEqual(
            sorted(p.name for p in out.iterdir() if p.is_file()), ["SHA256SUMS", stem + ".zip"]
        )
        package = out / (stem + ".zip")
        self.assertEqual(
            (out / "SHA256SUMS").read_text(),
            "%s  %s\n" % (hashlib.sha256(package.read_bytes()).hexdigest(), package.name),
        )
        with zipfile.ZipFile(package) as archive:
            entries = archive.infolist()
            names = [e.filename for e in entries]
            self.assertEqual(names, sorted(names))
            self.assertEqual(len({e.date_time for e in entries}), 1)
            self.assertEqual([e.extra for e in entries if e.extra], [])
            files = [n[len(stem) + 1 :] for n in names if not n.endswith("/")]
            self.assertEqual(sorted(files), files_under(prefix))
            for path in files:
                self.assertEqual(
                    archive.read(stem + "/" + path), (prefix / path).read_bytes(), path
                )


class SizesCompareTest(unittest.TestCase):
    """scripts/sizes.py compare, with git and cmake stood in for: what it asks of them."""

    def fake_run(self, calls):
        def run(command, **options):
            calls.append(command)
            if command[:2] == ["git", "-C"] and command[3] == "rev-parse":
                return subprocess.CompletedProcess(command, 0, "0123456789abcdef0123\n", "")
            if command[:2] == ["git", "-C"] and command[3:5] == ["worktree", "add"]:
                tree = Path(command[6])
                if tree.exists():  # as git refuses it
                    raise subprocess.CalledProcessError(128, command)
                tree.mkdir()
            elif command[:2] == ["cmake", "--build"]:
                target = command[command.index("--target") + 1]
                (Path(command[2]) / (target + ".exe")).parent.mkdir(parents=True, exist_ok=True)
                (Path(command[2]) / (target + ".exe")).write_bytes(b"MZ")
            return subprocess.CompletedProcess(command, 0, "", "")

        return run

    def test_two_names_of_one_commit_are_built_once(self):
        calls = []
        scratch = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, scratch, True)
        with unittest.mock.patch.object(sizes.subprocess, "run", self.fake_run(calls)):
            old = sizes.built("main", "windows", "quenlo-template", scratch)
            new = sizes.built("HEAD", "windows", "quenlo-template", scratch)
        self.assertEqual(old, new)
        self.assertTrue(new.is_file())
        builds = [c for c in calls if c[:2] == ["cmake", "--build"]]
        self.assertEqual(len(builds), 1, calls)


if __name__ == "__main__":
    unittest.main()
