"""The DLLs of a target: --qn-dlls lists them as the loader resolves them, and a target that the
loader ends for a missing DLL, entry point or ordinal is explained in one line. Under Wine with
DLLs that the build makes; on both platforms with small images that the tests make."""
import shutil
import unittest
from pathlib import Path

import pe
from config import CRT, DLLS_LAUNCHER, PROGRAMS, WINDOWS, WINEPREFIX
from harness import NEWLINE, TreeTestCase, encode, host_path, launcher_value, slashes, target_file

LABEL = launcher_value(DLLS_LAUNCHER, "source_label")
DLL_NOT_FOUND, ENTRY_POINT_NOT_FOUND = 0xC0000135, 0xC0000139
# What --qn-dlls returns when a start needs something that is not there.
MISSING = 2
# The separator with which a DLL's path continues a PATH entry of the platform.
SEP = "\\" if WINDOWS else "/"


def lines(*texts):
    """Lines of the launcher's output, each with the platform's line end."""
    return b"".join(encode(text) + NEWLINE for text in texts)


def indentation(line):
    return len(line) - len(line.lstrip(b" "))


def below(listing, line):
    """The lines of `listing` under its first line `line`: those after it that are indented
    deeper, up to the next one that is not."""
    rows = listing.split(NEWLINE)
    start = rows.index(encode(line))
    under = []
    for row in rows[start + 1:]:
        if indentation(row) <= indentation(rows[start]):
            break
        under.append(row.decode("utf-8"))
    return under


class DllsTestCase(TreeTestCase):
    def make_dll_tree(self, target):
        """A tree whose .libs holds `target`, a program of the build or an image's bytes."""
        if isinstance(target, bytes):
            exe = self.make_tree(DLLS_LAUNCHER, target=False)
            (exe.parent / ".libs").mkdir()
            (exe.parent / ".libs" / target_file(DLLS_LAUNCHER)).write_bytes(target)
            return exe
        return self.make_tree(DLLS_LAUNCHER, target=target)

    def target_path(self, exe):
        """The target as the launcher names it: its own path for the target, with "/"."""
        return slashes(host_path(exe.parent)) + "/.libs/" + target_file(DLLS_LAUNCHER)

    def explanation(self, exe, problem):
        return b"%s:%s:330: ERROR: %s; --qn-dlls lists every DLL.%s" % (
            exe.name.encode(), LABEL, encode(problem), NEWLINE)


@unittest.skipUnless(WINDOWS, "the Windows loader's DLLs")
class LoaderTest(DllsTestCase):
    """Real DLLs of the build, and the launcher's library directory on the C: drive of the test's
    prefix (a drive-less directory is on the current drive: the tests work from C:\\)."""

    def setUp(self):
        self.library = Path(WINEPREFIX) / "drive_c" / "qn-dlls-test" / "lib"
        self.library.mkdir(parents=True, exist_ok=True)
        self.addCleanup(shutil.rmtree, self.library.parent, True)
        self.in_library = "/qn-dlls-test/lib/"

    def run_from_c(self, exe, args, **kwargs):
        return self.launch(exe, args, cwd="C:\\", env=dict(kwargs.pop("env", {}),
                                                          PATH="C:\\windows\\system32"), **kwargs)

    def system_lines(self, result):
        """The lines of what every program of the build imports: KERNEL32.dll, a known DLL, and
        its C runtime, msvcrt.dll (another) or UCRT's API sets."""
        self.assertIn(b"  KERNEL32.dll => C:\\windows\\system32\\KERNEL32.dll (known DLL)" + NEWLINE,
                      result.stdout)
        crt = (b"  msvcrt.dll => C:\\windows\\system32\\msvcrt.dll (known DLL)" if CRT == "msvcrt"
               else b"  api-ms-win-crt-runtime-l1-1-0.dll => API set")
        self.assertIn(crt + NEWLINE, result.stdout)

    def test_dll_outside_the_library_directories(self):
        exe = self.make_dll_tree("qn_dll_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertTrue(listed.stdout.startswith(lines("%s => %s" % (target_file(DLLS_LAUNCHER),
                                                                     self.target_path(exe)))))
        self.assertIn(lines("  qn_fixture.dll => not found"), listed.stdout)
        self.system_lines(listed)
        self.assertEqual(listed.stderr, b"")
        started = self.run_from_c(exe, ["a"])
        self.assertEqual((started.status, started.stdout), (DLL_NOT_FOUND, b""))
        self.assertEqual(started.stderr, self.explanation(
            exe, "qn_fixture.dll, imported by %s, is not found" % target_file(DLLS_LAUNCHER)))

    def test_dll_in_a_library_directory(self):
        shutil.copy(PROGRAMS["qn_fixture"], self.library)
        exe = self.make_dll_tree("qn_dll_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        self.assertIn(lines("  qn_fixture.dll => %sqn_fixture.dll" % self.in_library),
                      listed.stdout)
        started = self.run_from_c(exe, [])
        self.assertEqual((started.status, started.stdout, started.stderr),
                         (0, b"qn_fixture_value 4711\r\n", b""))

    def test_found_dll_whose_own_dll_is_missing(self):
        shutil.copy(PROGRAMS["qn_chain"], self.library)
        exe = self.make_dll_tree("qn_chain_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertIn("    qn_fixture.dll => not found",
                      below(listed.stdout, "  qn_chain.dll => %sqn_chain.dll" % self.in_library))
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_NOT_FOUND)
        self.assertEqual(started.stderr, self.explanation(
            exe, "qn_fixture.dll, imported by qn_chain.dll, is not found"))

    def test_shadowing_copy_that_lacks_an_entry_point(self):
        # An older qn_fixture.dll beside the target wins over the one in the library directory,
        # and lacks qn_fixture_new. Wine starts such a target and fails only at the call, so the
        # target ends itself with the loader's status before it calls anything.
        shutil.copy(PROGRAMS["qn_fixture"], self.library)
        exe = self.make_dll_tree("qn_dll_user")
        shutil.copy(PROGRAMS["qn_fixture_old"], exe.parent / ".libs")
        old_copy = slashes(host_path(exe.parent)) + "/.libs/qn_fixture.dll"
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertEqual(below(listed.stdout, "  qn_fixture.dll => " + old_copy)[:2],
                         ["    shadowed: %sqn_fixture.dll" % self.in_library,
                          "    missing: qn_fixture_new"])
        started = self.run_from_c(exe, [], env={"QN_EXIT": str(ENTRY_POINT_NOT_FOUND)})
        self.assertEqual(started.status, ENTRY_POINT_NOT_FOUND)
        self.assertEqual(started.stderr, self.explanation(
            exe, "the entry point qn_fixture_new, imported by %s, is missing from %s"
            % (target_file(DLLS_LAUNCHER), old_copy)))
        # Only those three statuses are explained.
        for status in (0, 3, DLL_NOT_FOUND + 1):
            with self.subTest(status=status):
                other = self.run_from_c(exe, [], env={"QN_EXIT": str(status)})
                self.assertEqual((other.status, other.stderr), (status, b""))

    def test_unreadable_images_and_the_launcher_carries_on(self):
        exe = self.make_dll_tree("qn_dll_user")
        for name, image in sorted(pe.fixtures().items()):
            if not name.startswith("broken_"):
                continue
            with self.subTest(name):
                (self.library / "qn_fixture.dll").write_bytes(image)
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, MISSING, listed)
                self.assertIn(lines("  qn_fixture.dll => %sqn_fixture.dll (unreadable)"
                                    % self.in_library), listed.stdout)
                self.system_lines(listed)

    def test_delay_loaded_known_dlls_and_api_sets(self):
        # An image of the tests' own: the loader's known DLLs come from the system directory, with
        # their exports checked; an API set is the loader's; a delay-loaded DLL that is missing
        # does not stop a start.
        image = pe.build_image(imports=[("KERNEL32.dll", ["ExitProcess", "NoSuchFunction"]),
                                        ("api-ms-win-core-synch-l1-2-0.dll", ["Sleep"])],
                               delay_imports=[("qn_fixture.dll", ["qn_fixture_value"]),
                                              ("user32.dll", ["MessageBoxA"])])
        exe = self.make_dll_tree(image)
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)  # NoSuchFunction
        self.assertEqual(below(listed.stdout, "  KERNEL32.dll => "
                               "C:\\windows\\system32\\KERNEL32.dll (known DLL)")[0],
                         "    missing: NoSuchFunction")
        # The target's own imports, in their order: the import table's, then the delay-load
        # table's.
        self.assertEqual([row for row in listed.stdout.decode().split("\r\n")
                          if row.startswith("  ") and not row.startswith("   ")], [
            "  KERNEL32.dll => C:\\windows\\system32\\KERNEL32.dll (known DLL)",
            "  api-ms-win-core-synch-l1-2-0.dll => API set",
            "  qn_fixture.dll => not found (delay-loaded)",
            "  user32.dll => C:\\windows\\system32\\user32.dll (delay-loaded, known DLL)"])


class ListingTest(DllsTestCase):
    """Small images of the tests' own in the target's directory and on the caller's PATH."""

    def tree_with_images(self):
        images = pe.fixtures()
        exe = self.make_dll_tree(images["app.exe"])
        libs = exe.parent / ".libs"
        (libs / "libfoo.dll").write_bytes(images["libfoo.dll"])
        (libs / "KERNEL32.dll").write_bytes(images["kernel32.dll"])
        elsewhere = self.new_dir()
        (elsewhere / "libbar.dll").write_bytes(images["libbar.dll"])
        return exe, elsewhere

    def test_listing_with_the_trace(self):
        # The trace of the preparation comes as for a start, the list on standard output, and
        # the target is not started.
        exe, elsewhere = self.tree_with_images()
        system = "C:\\windows\\system32;" if WINDOWS else ""
        listed = self.launch(exe, ["--qn-debug", "--qn-dlls", "a"],
                             env={"PATH": system + host_path(elsewhere)})
        self.assertEqual(listed.status, 0, listed)
        libs = slashes(host_path(exe.parent)) + "/.libs/"
        kernel32 = ("  KERNEL32.dll => C:\\windows\\system32\\KERNEL32.dll (known DLL)",
                    "    shadowed: %sKERNEL32.dll" % libs) if WINDOWS else \
            ("  KERNEL32.dll => %sKERNEL32.dll" % libs,)
        self.assertTrue(listed.stdout.startswith(lines(
            "%s => %s" % (target_file(DLLS_LAUNCHER), self.target_path(exe)),
            "  libfoo.dll => %slibfoo.dll" % libs,
            "    libbar.dll => %s%slibbar.dll" % (host_path(elsewhere), SEP),
            "      libfoo.dll => %slibfoo.dll (see above)" % libs, *kernel32)), listed.stdout)
        self.assertTrue(listed.stdout.endswith(lines(
            "  api-ms-win-crt-runtime-l1-1-0.dll => API set",
            "  libdelay.dll => not found (delay-loaded)")), listed.stdout)
        self.assertIn(b":312: (main) newargz[1]: a" + NEWLINE, listed.stderr)
        self.assertTrue(listed.stderr.endswith(NEWLINE) and b"ERROR" not in listed.stderr)


if __name__ == "__main__":
    unittest.main()
