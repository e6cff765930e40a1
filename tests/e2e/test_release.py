"""Release artifacts that can be verified: the same commit, built twice from two checkouts at
different paths, at different times, with two generators, packed in different time zones, gives
byte-identical launchers, ZIP and SHA256SUMS; a package whose time nothing gives is no package."""
import os
import shutil
import subprocess
import unittest
import zipfile

from config import (
    BUILD_DIR,
    CMAKE,
    CPACK,
    CRT,
    DELIVERABLES,
    EXE,
    SANITIZED,
    SOURCE_DIR,
    WIDTH_BYTES,
    WINDOWS,
)
from harness import TreeTestCase

# The preset of the build under test: its release is the one built twice.
PRESET = (
    {("ucrt", 8): "windows-ucrt", ("msvcrt", 4): "windows-i686"}.get((CRT, WIDTH_BYTES), "windows")
    if WINDOWS
    else "native"
)


def checkout(destination):
    """This commit at `destination`: a clone where the source is a git checkout, so that the
    package takes the commit's time; else a copy, and the time from SOURCE_DATE_EPOCH."""
    inside = (
        subprocess.run(
            ["git", "-C", str(SOURCE_DIR), "rev-parse", "--is-inside-work-tree"],
            capture_output=True,
            text=True,
        )
        if shutil.which("git")
        else None
    )
    if inside is not None and inside.stdout.strip() == "true":
        subprocess.run(
            ["git", "clone", "-q", str(SOURCE_DIR), str(destination)], check=True, timeout=120
        )
        return {}
    shutil.copytree(SOURCE_DIR, destination, ignore=shutil.ignore_patterns("build", ".git"))
    return {"SOURCE_DATE_EPOCH": "1700000000"}


@unittest.skipIf(SANITIZED, "the release builds are the plain ones")
class ReproducibleBuildTest(TreeTestCase):
    def build(self, place, time_zone, generator):
        source = self.new_dir() / place / "quenlo"
        env = dict(os.environ, TZ=time_zone, **checkout(source))
        env.pop("QN_TEST_CONFIG", None)
        prefix = source.parent / "prefix"
        for command in (
            [CMAKE, "--preset", PRESET, "-G", generator, "-DBUILD_TESTING=OFF"],
            [CMAKE, "--build", "--preset", PRESET],
            [CMAKE, "--install", "build/" + PRESET, "--prefix", str(prefix), "--strip"],
            [CPACK, "--preset", PRESET],
        ):
            done = subprocess.run(
                command, cwd=source, env=env, capture_output=True, text=True, timeout=300
            )
            self.assertEqual(done.returncode, 0, "%s: %s" % (command, done.stdout[-2000:]))
        out = source / "build" / PRESET
        package = [p for p in out.iterdir() if p.suffix == ".zip"]
        self.assertEqual(len(package), 1)
        artifacts = {
            "bin/" + name + EXE: (prefix / "bin" / (name + EXE)).read_bytes()
            for name in DELIVERABLES
        }
        artifacts.update(
            {
                package[0].name: package[0].read_bytes(),
                "SHA256SUMS": (out / "SHA256SUMS").read_bytes(),
            }
        )
        for path, data in artifacts.items():
            self.assertNotIn(os.fsencode(source), data, path)
        return artifacts

    def test_two_builds_from_two_places(self):
        first = self.build("a", "UTC", "Ninja")
        second = self.build("a deeper place \u00e9/with blanks", "Asia/Tokyo", "Unix Makefiles")
        self.assertEqual(sorted(first), sorted(second))
        for path in first:
            self.assertEqual(first[path], second[path], path)

    def test_source_package_holds_the_sources_alone(self):
        # Not the build folders, whose Wine prefixes hold thousands of files, nor the repository.
        out = self.new_dir()
        done = subprocess.run(
            [CPACK, "--config", str(BUILD_DIR / "CPackSourceConfig.cmake"), "-B", str(out)],
            cwd=out,
            env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"),
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(done.returncode, 0, done.stdout[-2000:])
        (package,) = [p for p in out.iterdir() if p.suffix == ".zip"]
        with zipfile.ZipFile(package) as archive:
            names = [name.split("/", 1)[1] for name in archive.namelist()]
        self.assertIn("CMakeLists.txt", names)
        self.assertIn("launcher/main.cc", names)
        for name in names:
            self.assertFalse(name.startswith(("build/", ".git/")), name)
            self.assertNotIn("__pycache__", name)

    def test_no_package_without_a_time(self):
        # A copy of the sources outside any repository, then inside another project's: neither
        # gives the package a time, and without SOURCE_DATE_EPOCH no ZIP is left behind.
        outer = self.new_dir() / "another project"
        source = outer / "vendor" / "quenlo"
        shutil.copytree(SOURCE_DIR, source, ignore=shutil.ignore_patterns("build", ".git"))
        env = dict(os.environ)
        for name in ("QN_TEST_CONFIG", "SOURCE_DATE_EPOCH"):
            env.pop(name, None)
        for command in (
            [CMAKE, "--preset", PRESET, "-DBUILD_TESTING=OFF"],
            [CMAKE, "--build", "--preset", PRESET],
        ):
            done = subprocess.run(
                command, cwd=source, env=env, capture_output=True, text=True, timeout=300
            )
            self.assertEqual(done.returncode, 0, done.stdout[-2000:])
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-C", str(outer)]
        for name, prepare in (
            ("no_repository", []),
            (
                "another_repository",
                [
                    git + ["init", "-q"],
                    git + ["add", "vendor/quenlo/LICENSE"],
                    git + ["commit", "-q", "-m", "x"],
                ],
            ),
        ):
            with self.subTest(name):
                for command in prepare:
                    subprocess.run(command, check=True, capture_output=True, timeout=120)
                out = self.new_dir()
                done = subprocess.run(
                    [CPACK, "--preset", PRESET, "-B", str(out)],
                    cwd=source,
                    env=env,
                    capture_output=True,
                    text=True,
                    timeout=300,
                )
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(
                    "nor a git checkout of this project gives the package its time",
                    " ".join((done.stdout + done.stderr).split()),
                )
                self.assertEqual([p.name for p in out.rglob("*.zip")], [])


if __name__ == "__main__":
    unittest.main()
