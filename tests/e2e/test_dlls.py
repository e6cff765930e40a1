"""The DLLs of a target: --qn-dlls lists them as the loader resolves them, and a target that the
loader ends for a missing DLL, entry point or ordinal is explained in one line. Under Wine with
DLLs that the build makes, of both widths, each rule compared with what Wine's loader does with
the same files; on both platforms with small images that the tests make."""
import os
import re
import shutil
import unittest
from pathlib import Path

import pe
from config import (
    ASSEMBLY_MANIFEST,
    CRT,
    DLLS_LAUNCHER,
    OTHER_WIDTH_PROGRAMS,
    PROGRAMS,
    SANITIZED,
    WHOLE_SAMPLE,
    WIDTH_BYTES,
    WINDOWS,
    WINEPREFIX,
)
from harness import NEWLINE, TreeTestCase, encode, host_path, launcher_value, run, target_file

LABEL = launcher_value(DLLS_LAUNCHER, "source_label")
DLL_NOT_FOUND, ENTRY_POINT_NOT_FOUND, DLL_INIT_FAILED = 0xC0000135, 0xC0000139, 0xC0000142
INVALID_IMAGE_FORMAT = 0xC000007B
# What --qn-dlls returns when a start needs something that is not there.
MISSING = 2
# Why an image is unreadable: a part, its address, and how it fails; or that it cannot be read.
WHY_UNREADABLE = (
    r"^(it cannot be read|[a-zA-Z0-9' -]+ at 0x[0-9a-f]+"
    r"( is not in the file| has no end in the file| runs past 0x[0-9a-f]+)?)$"
)
# The separator with which the launcher writes paths.
SEP = "\\" if WINDOWS else "/"
# The build's programs' width, as the list names it.
WIDTH = "%d-bit" % (8 * WIDTH_BYTES)
SUMMARY = re.compile(
    rb"summary: DLLs (\d+), found (\d+), not found (\d+), unreadable (\d+), "
    rb"missing entry points (\d+)"
)


def image_of_the_build(**fields):
    """An image of the tests' own (pe.build_image) of the build's width, which its DLLs have."""
    return pe.build_image(pe32_plus=WIDTH_BYTES == 8, **fields)


def lines(*texts):
    """Lines of the launcher's output, each with the platform's line end."""
    return b"".join(encode(text) + NEWLINE for text in texts)


def shown(path):
    """A path as the launcher writes it: with the platform's separators."""
    return str(path).replace("/", SEP).replace("\\", SEP)


def rows(listing):
    return [row.decode("utf-8") for row in listing.split(NEWLINE) if row]


def block(listing, start):
    """The rows of `listing` from the one that begins with `start`, with those under it."""
    all_rows = rows(listing)
    first = next(n for n, row in enumerate(all_rows) if row.startswith(start))
    depth = len(start) - len(start.lstrip(" "))
    under = [all_rows[first]]
    for row in all_rows[first + 1 :]:
        if len(row) - len(row.lstrip(" ")) <= depth:
            break
        under.append(row)
    return under


def colliding_names(count, target=0x1234):
    """`count` names of DLLs by a path, "c:\\qnh\\q<n><4 letters>.dll", whose 64-bit FNV-1a hashes
    (of their small letters) share their low 16 bits: the slot of each in a table of 65,536 that
    keys on those bits. The state of those bits after each byte depends on them alone, so four
    free letters, met in the middle, give about 25 names per prefix."""
    low, mask, alphabet, suffix = (
        0x100000001B3 & 0xFFFF,
        0xFFFF,
        b"abcdefghijklmnopqrstuvwxyz0123456789",
        b".dll",
    )
    inverse = pow(low, -1, 1 << 16)
    need = target
    for byte in reversed(suffix):
        need = ((need * inverse) & mask) ^ byte
    ends = {}
    for c3 in alphabet:
        for c4 in alphabet:
            before = ((((need * inverse) & mask) ^ c4) * inverse & mask) ^ c3
            ends.setdefault(before, []).append(bytes([c3, c4]))
    names = []
    for n in range(count):
        prefix = b"c:\\qnh\\q%05d" % n
        state = 0xCBF29CE484222325 & mask
        for byte in prefix:
            state = ((state ^ byte) * low) & mask
        for c1 in alphabet:
            after_c1 = ((state ^ c1) * low) & mask
            for c2 in alphabet:
                for end in ends.get(((after_c1 ^ c2) * low) & mask, ()):
                    names.append(prefix + bytes([c1, c2]) + end + suffix)
        if len(names) >= count:
            return names[:count]


FNV_PRIME, FNV_BASIS, GOLDEN, MASK64 = (
    0x100000001B3,
    0xCBF29CE484222325,
    0x9E3779B97F4A7C15,
    (1 << 64) - 1,
)


def fnv(state, data):
    """64-bit FNV-1a of `data` from `state`."""
    for byte in data:
        state = ((state ^ byte) * FNV_PRIME) & MASK64
    return state


def names_sharing_top_bits(count, bits=12, target=0x5A5):
    """`count` names of DLLs by a path, "c:\\qnh\\q<n><4 letters>.dll", whose 64-bit FNV-1a
    hashes times the golden ratio's odd constant share their top `bits`: the first slot of each
    in a table that keys on those bits, as a table with a fixed hash would. Past the first byte
    that it changes, xor with a byte adds an offset that depends on the state's low byte alone,
    so from prefixes whose states share their low byte the hash of each is the prefix's state
    times a constant plus an offset of its letters: each prefix's letters that land in the
    window are found in the buckets of those offsets."""
    alphabet = b"abcdefghijklmnopqrstuvwxyz0123456789"
    suffix = b".dll"
    pairs = [bytes([a, b]) for a in alphabet for b in alphabet]

    def prefix(n):
        return b"c:\\qnh\\q%05d" % n

    # The first prefix's low byte of state, which the prefixes kept share.
    low = fnv(FNV_BASIS, prefix(0)) & 0xFF
    p2, p6, p8 = pow(FNV_PRIME, 2, 1 << 64), pow(FNV_PRIME, 6, 1 << 64), pow(FNV_PRIME, 8, 1 << 64)
    # Offsets, from a state whose low byte is l, of two letters then two and the suffix.
    first = [(fnv(low, ab) - low * p2) & MASK64 for ab in pairs]
    rest = {}
    shift = 64 - bits
    buckets = {}
    for ab, k1 in zip(pairs, first):
        l2 = fnv(low, ab) & 0xFF
        if l2 not in rest:
            rest[l2] = [(fnv(l2, cd + suffix) - l2 * p6) & MASK64 for cd in pairs]
        base = k1 * p6
        for cd, k2 in zip(pairs, rest[l2]):
            m = ((base + k2) * GOLDEN) & MASK64
            buckets.setdefault(m >> shift, []).append((m, ab + cd))
    names = []
    n = 0
    window = 1 << shift
    while len(names) < count:
        p = fnv(FNV_BASIS, prefix(n))
        if p & 0xFF == low:
            start = ((target << shift) - p * p8 * GOLDEN) & MASK64
            for b in (start >> shift, ((start >> shift) + 1) % (1 << bits)):
                for m, v in buckets.get(b, ()):
                    if (m - start) & MASK64 < window:
                        names.append(prefix(n) + v + suffix)
        n += 1
    return names[:count]


def summary(listing):
    """The counts of the summary line: DLLs, found, not found, unreadable, missing entry points."""
    return tuple(int(n) for n in SUMMARY.search(listing).groups())


class DllsTestCase(TreeTestCase):
    def make_dll_tree(self, target):
        """A tree whose .libs holds `target`, a program of the build (a path) or an image's
        bytes."""
        exe = self.make_tree(DLLS_LAUNCHER, target=False)
        (exe.parent / ".libs").mkdir()
        placed = exe.parent / ".libs" / target_file(DLLS_LAUNCHER)
        if isinstance(target, bytes):
            placed.write_bytes(target)
        else:
            shutil.copy(PROGRAMS.get(target, target), placed)
        return exe

    def libs(self, exe):
        return exe.parent / ".libs"

    def target_path(self, exe):
        """The target as the launcher names it."""
        return shown(host_path(self.libs(exe) / target_file(DLLS_LAUNCHER)))

    def explanation(self, exe, problem):
        return b"%s:%s:330: ERROR: %s; --qn-dlls lists every DLL.%s" % (
            exe.name.encode(),
            LABEL,
            encode(problem),
            NEWLINE,
        )


@unittest.skipUnless(WINDOWS, "the Windows loader's DLLs")
class LoaderTest(DllsTestCase):
    """Real DLLs of the build, and the launcher's library directory on the C: drive of the test's
    prefix (a drive-less directory is on the current drive: the tests work from C:\\)."""

    def setUp(self):
        # The launcher's directories, both there unless a test takes one away.
        self.library = Path(WINEPREFIX) / "drive_c" / "qn-dlls-test" / "lib"
        self.library.mkdir(parents=True, exist_ok=True)
        (self.library.parent / "bin").mkdir(exist_ok=True)
        self.addCleanup(shutil.rmtree, self.library.parent, True)
        self.in_library = "\\qn-dlls-test\\lib\\"

    def run_from_c(self, exe, args, path=(), **kwargs):
        """The launcher, from C:\\, with PATH the system directory and then `path`."""
        search = ";".join(["C:\\windows\\system32"] + [host_path(p) for p in path])
        return self.launch(
            exe, args, cwd="C:\\", env=dict(kwargs.pop("env", {}), PATH=search), **kwargs
        )

    def start_directly(self, exe, path=(), env=None):
        """The launcher's target started directly, as the loader alone loads it."""
        target = self.libs(exe) / target_file(DLLS_LAUNCHER)
        search = ";".join(["C:\\windows\\system32"] + [host_path(p) for p in path])
        return run(target, [host_path(target)], cwd="C:\\", env=dict(env or {}, PATH=search))

    def system_lines(self, listed, system="system32", crt=CRT):
        """The lines of what every program of the build imports: KERNEL32.dll, a known DLL, and
        its C runtime, msvcrt.dll (another) or UCRT's API sets."""
        kernel32 = "  KERNEL32.dll => C:\\windows\\%s\\KERNEL32.dll (known DLL) <- " % system
        self.assertTrue(any(row.startswith(kernel32) for row in rows(listed.stdout)), listed)
        crt = (
            "  msvcrt.dll => C:\\windows\\%s\\msvcrt.dll (known DLL) <- " % system
            if crt == "msvcrt"
            else "  api-ms-win-crt-runtime-l1-1-0.dll => API set of ucrtbase.dll <- "
        )
        self.assertTrue(any(row.startswith(crt) for row in rows(listed.stdout)), listed)

    def test_dll_outside_the_library_directories(self):
        (self.library.parent / "bin").rmdir()
        exe = self.make_dll_tree("qn_dll_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertTrue(
            listed.stdout.startswith(
                lines("%s => %s (%s)" % (target_file(DLLS_LAUNCHER), self.target_path(exe), WIDTH))
            ),
            listed.stdout,
        )
        self.assertIn(
            lines(
                "  qn_fixture.dll => not found in the search order <- %s"
                % target_file(DLLS_LAUNCHER)
            ),
            listed.stdout,
        )
        self.system_lines(listed)
        # Where it looked: the target's directory, the system's, the current one, then PATH, in
        # which the launcher's directories come first.
        self.assertIn(
            lines(
                "search order: %s%s; C:\\windows\\system32; C:\\windows\\System; C:\\windows; "
                "C:\\; \\qn-dlls-test\\lib;\\qn-dlls-test\\lib;\\qn-dlls-test\\bin;"
                "C:\\windows\\system32" % (shown(host_path(self.libs(exe))), SEP)
            ),
            listed.stdout,
        )
        # The configured bin directory does not exist; the lib directory does.
        self.assertIn(
            lines("note: the configured directory \\qn-dlls-test\\bin does not exist"),
            listed.stdout,
        )
        self.assertNotIn(b"qn-dlls-test\\lib does not", listed.stdout)
        self.assertEqual(listed.stderr, b"")
        started = self.run_from_c(exe, ["a"])
        self.assertEqual((started.status, started.stdout), (DLL_NOT_FOUND, b""))
        self.assertEqual(
            started.stderr,
            self.explanation(
                exe,
                "qn_fixture.dll, imported by %s, is not found; the configured directory "
                "\\qn-dlls-test\\bin does not exist" % target_file(DLLS_LAUNCHER),
            ),
        )

    def test_dll_in_a_library_directory(self):
        shutil.copy(PROGRAMS["qn_fixture"], self.library)
        exe = self.make_dll_tree("qn_dll_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        self.assertIn(
            lines(
                "  qn_fixture.dll => %sqn_fixture.dll <- %s"
                % (self.in_library, target_file(DLLS_LAUNCHER))
            ),
            listed.stdout,
        )
        started = self.run_from_c(exe, [])
        self.assertEqual(
            (started.status, started.stdout, started.stderr), (0, b"qn_fixture_value 4711\r\n", b"")
        )

    def test_found_dll_whose_own_dll_is_missing(self):
        shutil.copy(PROGRAMS["qn_chain"], self.library)
        exe = self.make_dll_tree("qn_chain_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertIn(
            lines("  qn_fixture.dll => not found in the search order <- qn_chain.dll"),
            listed.stdout,
        )
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_NOT_FOUND)
        self.assertEqual(
            started.stderr,
            self.explanation(exe, "qn_fixture.dll, imported by qn_chain.dll, is not found"),
        )

    def test_shadowing_copy_that_lacks_an_entry_point(self):
        # An older qn_fixture.dll beside the target wins over the one in the library directory,
        # and lacks qn_fixture_new. Wine starts such a target and fails only at the call, so the
        # target ends itself with the loader's status before it calls anything.
        shutil.copy(PROGRAMS["qn_fixture"], self.library)
        exe = self.make_dll_tree("qn_dll_user")
        shutil.copy(PROGRAMS["qn_fixture_old"], self.libs(exe))
        old_copy = shown(host_path(self.libs(exe) / "qn_fixture.dll"))
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertEqual(
            block(listed.stdout, "  qn_fixture.dll => "),
            [
                "  qn_fixture.dll => %s <- %s" % (old_copy, target_file(DLLS_LAUNCHER)),
                "    shadowed: %sqn_fixture.dll" % self.in_library,
                "    missing: qn_fixture_new <- %s" % target_file(DLLS_LAUNCHER),
            ],
        )
        started = self.run_from_c(exe, [], env={"QN_EXIT": str(ENTRY_POINT_NOT_FOUND)})
        self.assertEqual(started.status, ENTRY_POINT_NOT_FOUND)
        self.assertEqual(
            started.stderr,
            self.explanation(
                exe,
                "the entry point qn_fixture_new, imported by %s, is missing from %s"
                % (target_file(DLLS_LAUNCHER), old_copy),
            ),
        )
        # Only the loader's statuses are explained.
        for status in (0, 3, DLL_NOT_FOUND + 1):
            with self.subTest(status=status):
                other = self.run_from_c(exe, [], env={"QN_EXIT": str(status)})
                self.assertEqual((other.status, other.stderr), (status, b""))

    def test_a_dll_that_refuses_to_start(self):
        # Its DllMain returns FALSE: every DLL resolves, so the model has nothing to blame, and
        # the loader ends the target with STATUS_DLL_INIT_FAILED, which one line explains.
        shutil.copy(PROGRAMS["qn_fixture_refuses"], self.library)
        exe = self.make_dll_tree("qn_dll_user")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_INIT_FAILED, started)
        self.assertEqual(
            started.stderr,
            b"%s:%s:330: ERROR: the target ended with 0xC0000142: a DLL that it loads failed to "
            b"initialize (its DllMain returned FALSE); --qn-dlls lists them.%s"
            % (exe.name.encode(), LABEL, NEWLINE),
        )

    def test_unreadable_images_and_the_launcher_carries_on(self):
        exe = self.make_dll_tree("qn_dll_user")
        explained = 0
        for name, image in sorted(pe.fixtures(wide=WIDTH_BYTES == 8).items()):
            if not name.startswith("broken_"):
                continue
            with self.subTest(name):
                (self.library / "qn_fixture.dll").write_bytes(image)
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, MISSING, listed)
                # With why: the part, where it is, and how it fails.
                found = re.search(
                    rb"  qn_fixture\.dll => %s \(unreadable: (.+)\) <- %s\r?\n"
                    % (
                        re.escape(("%sqn_fixture.dll" % self.in_library).encode()),
                        re.escape(target_file(DLLS_LAUNCHER).encode()),
                    ),
                    listed.stdout,
                )
                self.assertIsNotNone(found, listed.stdout)
                why = found.group(1).decode()
                self.assertRegex(why, WHY_UNREADABLE)
                self.assertEqual(why == "it cannot be read", name == "broken_empty.dll")
                self.system_lines(listed)
                # Where Wine's loader refuses the DLL too (it maps some of these and crashes on
                # them instead), the unasked line gives the same reason.
                started = self.run_from_c(exe, [])
                if started.status in (DLL_NOT_FOUND, INVALID_IMAGE_FORMAT):
                    explained += 1
                    self.assertIn(
                        b"is unreadable: %s%s: %s; --qn-dlls lists every DLL."
                        % (self.in_library.encode(), b"qn_fixture.dll", why.encode()),
                        started.stderr,
                    )
        self.assertGreaterEqual(explained, 5)

    def test_delay_loaded_known_dlls_and_api_sets(self):
        # An image of the tests' own: the loader's known DLLs come from the system directory, with
        # their exports checked; an API set is its host's, as the system's schema names it; a
        # delay-loaded DLL that is missing does not stop a start.
        image = image_of_the_build(
            imports=[
                ("KERNEL32.dll", ["ExitProcess", "NoSuchFunction"]),
                ("api-ms-win-core-synch-l1-2-0.dll", ["Sleep"]),
            ],
            delay_imports=[
                ("qn_fixture.dll", ["qn_fixture_value"]),
                ("user32.dll", ["MessageBoxA"]),
            ],
        )
        exe = self.make_dll_tree(image)
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)  # NoSuchFunction
        target = target_file(DLLS_LAUNCHER)
        self.assertEqual(
            [
                row
                for row in rows(listed.stdout)
                if row.startswith("  ") and not row.startswith("   ")
            ],
            [
                "  KERNEL32.dll => C:\\windows\\system32\\KERNEL32.dll (known DLL) <- " + target,
                "  api-ms-win-core-synch-l1-2-0.dll => API set of kernelbase.dll <- " + target,
                "  kernelbase.dll => C:\\windows\\system32\\kernelbase.dll "
                "<- api-ms-win-core-synch-l1-2-0.dll",
                "  ntdll.dll => C:\\windows\\system32\\ntdll.dll (known DLL) <- kernelbase.dll",
                "  qn_fixture.dll => not found in the search order (delay-loaded) <- " + target,
                "  user32.dll => C:\\windows\\system32\\user32.dll (delay-loaded, known DLL) <- "
                + target,
            ],
        )
        self.assertEqual(
            block(listed.stdout, "  KERNEL32.dll => ")[1],
            "    missing: NoSuchFunction <- " + target,
        )

    def test_a_target_of_the_other_width(self):
        # A 32-bit target behind the 64-bit launcher (or the reverse): its system DLLs come from
        # its own system directory, SysWOW64 for a 32-bit one, and it runs.
        other = OTHER_WIDTH_PROGRAMS
        exe = self.make_dll_tree(other["qn_dll_user.exe"])
        shutil.copy(other["qn_fixture.dll"], self.libs(exe))
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        # As the target names its system directory: a 32-bit launcher reads a 64-bit target's
        # as Sysnative, which no line shows.
        width, system = (
            ("32-bit", "syswow64")
            if pe.is_64_bit(PROGRAMS["qn_dll_user"])
            else ("64-bit", "system32")
        )
        self.assertTrue(rows(listed.stdout)[0].endswith("(%s)" % width), listed.stdout)
        # The other width's programs are built against msvcrt.dll, whichever this build's is.
        self.system_lines(listed, system, crt="msvcrt")
        self.assertNotIn(b"sysnative", listed.stdout.lower())
        self.assertNotIn(b"skipped", listed.stdout)
        self.assertEqual(summary(listed.stdout)[2:], (0, 0, 0))
        started = self.run_from_c(exe, [])
        self.assertEqual((started.status, started.stdout), (0, b"qn_fixture_value 4711\r\n"))

    def test_copies_of_the_other_width_are_passed_over(self):
        # The copy of the other width first on PATH, the right one after it: both ways round the
        # loader takes the right one, and the list names it and the other as skipped.
        other = OTHER_WIDTH_PROGRAMS
        wrong, right = self.new_dir(), self.new_dir()
        for user, fixture, other_fixture in (
            ("qn_dll_user", PROGRAMS["qn_fixture"], other["qn_fixture.dll"]),
            (other["qn_dll_user.exe"], other["qn_fixture.dll"], PROGRAMS["qn_fixture"]),
        ):
            with self.subTest(user=Path(str(user)).name, width=pe.is_64_bit(fixture)):
                shutil.copy(other_fixture, wrong / "qn_fixture.dll")
                shutil.copy(fixture, right / "qn_fixture.dll")
                exe = self.make_dll_tree(user)
                listed = self.run_from_c(exe, ["--qn-dlls"], path=[wrong, right])
                self.assertEqual(listed.status, 0, listed)
                skipped_width = "64-bit" if pe.is_64_bit(other_fixture) else "32-bit"
                self.assertEqual(
                    block(listed.stdout, "  qn_fixture.dll => "),
                    [
                        "  qn_fixture.dll => %s <- %s"
                        % (shown(host_path(right / "qn_fixture.dll")), target_file(DLLS_LAUNCHER)),
                        "    skipped: %s (%s)"
                        % (shown(host_path(wrong / "qn_fixture.dll")), skipped_width),
                    ],
                )
                started = self.run_from_c(exe, [], path=[wrong, right])
                self.assertEqual(
                    (started.status, started.stdout), (0, b"qn_fixture_value 4711\r\n")
                )
                # With only the copy of the other width, the start fails; the line names it.
                os.remove(right / "qn_fixture.dll")
                listed = self.run_from_c(exe, ["--qn-dlls"], path=[wrong, right])
                self.assertEqual(listed.status, MISSING, listed)
                started = self.run_from_c(exe, [], path=[wrong, right])
                self.assertEqual(started.status, DLL_NOT_FOUND)
                target_width = "32-bit" if skipped_width == "64-bit" else "64-bit"
                self.assertEqual(
                    started.stderr,
                    self.explanation(
                        exe,
                        "qn_fixture.dll, imported by %s, is not found: %s is %s, and %s is %s"
                        % (
                            target_file(DLLS_LAUNCHER),
                            shown(host_path(wrong / "qn_fixture.dll")),
                            skipped_width,
                            target_file(DLLS_LAUNCHER),
                            target_width,
                        ),
                    ),
                )

    def test_a_target_of_the_other_width_whose_dll_is_missing(self):
        exe = self.make_dll_tree(OTHER_WIDTH_PROGRAMS["qn_dll_user.exe"])
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_NOT_FOUND)
        self.assertEqual(
            started.stderr,
            self.explanation(
                exe, "qn_fixture.dll, imported by %s, is not found" % target_file(DLLS_LAUNCHER)
            ),
        )

    def test_forwarders_as_wine_follows_them(self):
        # qn_forwarder.dll forwards to qn_fixture.dll, which is there, to an entry point that it
        # lacks, and to a DLL that is nowhere. Wine starts the target anyway and logs each
        # forwarder that it cannot follow; the list names the same two as missing.
        exe = self.make_dll_tree("qn_forwarder_user")
        for program in ("qn_forwarder", "qn_fixture"):
            shutil.copy(PROGRAMS[program], self.libs(exe))
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        target = target_file(DLLS_LAUNCHER)
        self.assertEqual(
            block(listed.stdout, "  qn_forwarder.dll => ")[1:],
            [
                "    missing: qn_forward_missing <- %s "
                "(forwarded to qn_fixture.qn_no_such_function)" % target,
                "    missing: qn_forward_no_dll <- %s (forwarded to qn_nowhere.qn_fixture_value)"
                % target,
            ],
        )
        self.assertIn(
            lines(
                "  qn_fixture.dll => %s <- qn_forwarder.dll"
                % shown(host_path(self.libs(exe) / "qn_fixture.dll"))
            ),
            listed.stdout,
        )
        self.assertIn(
            lines("  qn_nowhere.dll => not found in the search order <- qn_forwarder.dll"),
            listed.stdout,
        )
        direct = self.start_directly(exe, env={"WINEDEBUG": "err+module"})
        log = direct.stderr.decode("utf-8", "replace")
        self.assertIn("function not found for forward 'qn_fixture.qn_no_such_function'", log)
        self.assertIn("module not found for forward 'qn_nowhere.qn_fixture_value'", log)
        self.assertNotIn("for forward 'qn_fixture.qn_fixture_value'", log)
        # A forwarder to itself goes round in a loop, which ends (Wine's loader overflows its
        # stack on it).
        exe = self.make_dll_tree(
            image_of_the_build(program=True, imports=[("qn_forwarder.dll", ["qn_forward_loop"])])
        )
        shutil.copy(PROGRAMS["qn_forwarder"], self.libs(exe))
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertEqual(
            block(listed.stdout, "  qn_forwarder.dll => ")[1:],
            [
                "    missing: qn_forward_loop <- %s (forwarded to qn_forwarder.qn_forward_loop)"
                % target
            ],
        )

    def test_api_sets_as_the_system_maps_them(self):
        # An API set that the system's schema lacks is an ordinary name, looked for as a file:
        # where none is there it stops a start as a missing DLL does. One that the schema holds is
        # its host's, and an entry point that the host lacks is missing.
        target = target_file(DLLS_LAUNCHER)
        bogus = "api-ms-win-qn-bogus-l1-1-0.dll"
        exe = self.make_dll_tree(image_of_the_build(program=True, imports=[(bogus, ["x"])]))
        self.assertEqual(self.start_directly(exe).status, DLL_NOT_FOUND)
        started = self.run_from_c(exe, [])
        self.assertEqual(
            (started.status, started.stderr),
            (
                DLL_NOT_FOUND,
                self.explanation(
                    exe,
                    "%s, imported by %s, is not found: an API set that this system lacks"
                    % (bogus, target),
                ),
            ),
        )
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertIn(
            lines(
                "  %s => not found in the search order (an API set that this system lacks) <- %s"
                % (bogus, target)
            ),
            listed.stdout,
        )
        # A file of its name beside the target: the loader takes it.
        (self.libs(exe) / bogus).write_bytes(image_of_the_build(exports=["x"], code=True))
        self.assertEqual(self.start_directly(exe).status, 0)
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        self.assertIn(
            lines("  %s => %s <- %s" % (bogus, shown(host_path(self.libs(exe) / bogus)), target)),
            listed.stdout,
        )
        # Wine stubs a missing entry point and says so; Windows refuses the start with
        # 0xC0000139, which the target stands in for here.
        synch = "api-ms-win-core-synch-l1-2-0.dll"
        exe = self.make_dll_tree(
            image_of_the_build(
                program=True,
                imports=[(synch, ["Sleep", "QnNoSuchFunction"])],
                exit_code=ENTRY_POINT_NOT_FOUND,
            )
        )
        log = self.start_directly(exe, env={"WINEDEBUG": "warn+module"}).stderr
        self.assertIn(b"No implementation for %s.QnNoSuchFunction" % synch.encode(), log)
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertEqual(
            block(listed.stdout, "  kernelbase.dll => "),
            [
                "  kernelbase.dll => C:\\windows\\system32\\kernelbase.dll <- " + synch,
                "    missing: QnNoSuchFunction <- " + target,
            ],
        )
        started = self.run_from_c(exe, [])
        self.assertEqual(
            (started.status, started.stderr),
            (
                ENTRY_POINT_NOT_FOUND,
                self.explanation(
                    exe,
                    "the entry point QnNoSuchFunction, imported by %s, is missing from "
                    "C:\\windows\\system32\\kernelbase.dll" % target,
                ),
            ),
        )

    def test_a_drive_relative_import(self):
        # "C:qn_drive.dll" is in the current directory of drive C:, as any path of Windows: the
        # target's, which it takes from the launcher.
        name = "C:qn_drive.dll"
        exe = self.make_dll_tree(image_of_the_build(program=True, imports=[(name, ["x"])]))
        (self.library / "qn_drive.dll").write_bytes(image_of_the_build(exports=["x"], code=True))
        target = target_file(DLLS_LAUNCHER)
        for cwd, status, where in (
            ("C:\\qn-dlls-test\\lib", 0, "C:\\qn-dlls-test\\lib\\qn_drive.dll"),
            ("C:\\", DLL_NOT_FOUND, "not found"),
        ):
            with self.subTest(cwd=cwd):
                direct = self.libs(exe) / target
                self.assertEqual(run(direct, [host_path(direct)], cwd=cwd).status, status)
                listed = self.launch(exe, ["--qn-dlls"], cwd=cwd)
                self.assertEqual(listed.status, MISSING if status else 0, listed)
                self.assertIn(lines("  %s => %s <- %s" % (name, where, target)), listed.stdout)

    def test_a_missing_dll_is_blamed_before_a_forwarders(self):
        # The target imports from qn_forwarder.dll an entry point that it forwards to a DLL that
        # is nowhere, then from qn_absent.dll, which is nowhere either. The loader loads every
        # imported DLL before it binds an import, and so before it follows a forwarder: it stops
        # at qn_absent.dll, as Wine does.
        target = target_file(DLLS_LAUNCHER)
        exe = self.make_dll_tree(
            image_of_the_build(
                program=True,
                imports=[
                    ("qn_forwarder.dll", ["qn_forward_no_dll"]),
                    ("qn_absent.dll", ["x"]),
                ],
            )
        )
        shutil.copy(PROGRAMS["qn_forwarder"], self.libs(exe))
        direct = self.start_directly(exe, env={"WINEDEBUG": "err+module"})
        self.assertEqual(direct.status, DLL_NOT_FOUND)
        self.assertIn(b"Library qn_absent.dll (which is needed by", direct.stderr)
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_NOT_FOUND)
        self.assertRegex(
            started.stderr,
            rb":330: ERROR: qn_absent\.dll, imported by %s, is not found"
            % re.escape(target.encode()),
        )

    def test_16_bit_system_directory(self):
        # Between the system directory and the Windows directory: a DLL there loads.
        system16 = Path(WINEPREFIX) / "drive_c" / "windows" / "system"
        system16.mkdir(exist_ok=True)
        shutil.copy(PROGRAMS["qn_fixture"], system16)
        self.addCleanup(os.remove, system16 / "qn_fixture.dll")
        exe = self.make_dll_tree("qn_dll_user")
        self.assertEqual(self.start_directly(exe).stdout, b"qn_fixture_value 4711\r\n")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        self.assertIn(
            lines(
                "  qn_fixture.dll => C:\\windows\\System\\qn_fixture.dll <- "
                + target_file(DLLS_LAUNCHER)
            ),
            listed.stdout,
        )

    def test_a_dll_loaded_by_its_path_serves_its_name(self):
        # The target imports qn_fixture.dll by its full path, from a directory that no search
        # reaches, and qn_chain.dll, which imports it by its name: the loader takes the one it
        # loaded. What stops the start is the DLL that is really missing, which the line names.
        # (An ASCII path: the loader reads an import's name in the system's code page.)
        other = self.library.parent / "other"
        other.mkdir()
        shutil.copy(PROGRAMS["qn_fixture"], other)
        by_path = ("C:\\qn-dlls-test\\other\\qn_fixture.dll", ["qn_fixture_value"])
        for missing in (True, False):
            with self.subTest(missing=missing):
                imports = [by_path, ("qn_chain.dll", ["qn_chain_value"])]
                if missing:
                    imports.append(("qn_really_missing.dll", ["x"]))
                exe = self.make_dll_tree(image_of_the_build(program=True, imports=imports))
                shutil.copy(PROGRAMS["qn_chain"], self.libs(exe))
                status = DLL_NOT_FOUND if missing else 0
                self.assertEqual(self.start_directly(exe).status, status)
                started = self.run_from_c(exe, [])
                problem = "qn_really_missing.dll, imported by %s, is not found" % target_file(
                    DLLS_LAUNCHER
                )
                self.assertEqual(
                    (started.status, started.stderr),
                    (status, self.explanation(exe, problem) if missing else b""),
                )
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, MISSING if missing else 0, listed)
                self.assertEqual(
                    block(listed.stdout, "  " + by_path[0])[0],
                    "  %s => %s <- %s, qn_chain.dll"
                    % (by_path[0], by_path[0], target_file(DLLS_LAUNCHER)),
                )
                self.assertNotIn(b"  qn_fixture.dll =>", listed.stdout)

    def test_long_forwarder_chains_are_no_loop(self):
        # Each export forwards to the next, the last is there: the loader follows the chain
        # however long it is, and so does the list.
        target = target_file(DLLS_LAUNCHER)
        for hops in (64, 70):
            with self.subTest(hops=hops):
                names = ["f%d" % n for n in range(hops + 1)]
                chain = image_of_the_build(
                    exports=names,
                    forwarders={names[n]: "qnhops.%s" % names[n + 1] for n in range(hops)},
                )
                exe = self.make_dll_tree(
                    image_of_the_build(program=True, imports=[("qnhops.dll", ["f0"])])
                )
                (self.libs(exe) / "qnhops.dll").write_bytes(chain)
                log = self.start_directly(exe, env={"WINEDEBUG": "warn+module"}).stderr
                self.assertNotIn(b"No implementation for qnhops", log)
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, 0, listed)
                self.assertEqual(
                    block(listed.stdout, "  qnhops.dll => "),
                    [
                        "  qnhops.dll => %s <- %s"
                        % (shown(host_path(self.libs(exe) / "qnhops.dll")), target)
                    ],
                )

    def test_exports_found_as_the_loader_finds_them(self):
        # Names that the table keeps out of order: the loader looks at the import's hint, then
        # searches the table as if it were sorted, which meets "alpha" and "mid" but not "zeta".
        target = target_file(DLLS_LAUNCHER)
        unsorted = image_of_the_build(exports=["zeta", "alpha", "mid"], sort_exports=False)
        for hint, found in ((2, False), (0, True)):
            with self.subTest(hint=hint):
                exe = self.make_dll_tree(
                    image_of_the_build(
                        program=True,
                        imports=[("qnunsorted.dll", [("zeta", hint), "alpha", "mid"])],
                        exit_code=0 if found else ENTRY_POINT_NOT_FOUND,
                    )
                )
                (self.libs(exe) / "qnunsorted.dll").write_bytes(unsorted)
                log = self.start_directly(exe, env={"WINEDEBUG": "warn+module"}).stderr
                self.assertEqual(b"No implementation for qnunsorted.dll.zeta" in log, not found)
                self.assertNotIn(b"qnunsorted.dll.alpha", log)
                self.assertNotIn(b"qnunsorted.dll.mid", log)
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, 0 if found else MISSING, listed)
                started = self.run_from_c(exe, [])
                want = self.explanation(
                    exe,
                    "the entry point zeta, imported by %s, is missing from %s"
                    % (target, shown(host_path(self.libs(exe) / "qnunsorted.dll"))),
                )
                self.assertEqual(started.stderr, b"" if found else want)

    def test_side_by_side_assembly_of_the_target(self):
        # The target's manifest names qn.private, an assembly in a folder beside it, which holds
        # qn_sxs.dll: the loader finds the DLL there and nowhere else.
        exe = self.make_dll_tree("qn_sxs_user")
        assembly = self.libs(exe) / "qn.private"
        assembly.mkdir()
        shutil.copy(ASSEMBLY_MANIFEST, assembly)
        shutil.copy(PROGRAMS["qn_sxs"], assembly)
        self.assertEqual(self.start_directly(exe).stdout, b"qn_fixture_value 4711\r\n")
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        self.assertIn(
            lines(
                "  qn_sxs.dll => %s (side-by-side) <- %s"
                % (shown(host_path(assembly / "qn_sxs.dll")), target_file(DLLS_LAUNCHER))
            ),
            listed.stdout,
        )
        os.remove(assembly / "qn_sxs.dll")
        self.assertEqual(self.start_directly(exe).status, DLL_NOT_FOUND)
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_NOT_FOUND)
        self.assertEqual(
            started.stderr,
            self.explanation(
                exe, "qn_sxs.dll, imported by %s, is not found" % target_file(DLLS_LAUNCHER)
            ),
        )

    def test_model_and_loader_agree_on_unusual_images(self):
        # Each a program of the tests' own, started directly and through the launcher: whether
        # the loader starts it and whether the model finds everything it needs agree.
        good = image_of_the_build(program=True, imports=[("KERNEL32.dll", ["ExitProcess"])])
        bad = image_of_the_build(program=True, imports=[("QNMISSIN.dll", ["ExitProcess"])])
        # The second of three descriptors without its address table: the loader's end of them.
        ended = image_of_the_build(
            program=True,
            imports=[
                ("KERNEL32.dll", ["ExitProcess"]),
                ("QNENDS.dll", ["x"]),
                ("QNAFTER.dll", ["x"]),
            ],
        )
        ended = pe.broken(ended, pe.import_descriptor(ended, 1) + 16, "<I", 0)
        exporting_x = {"qr\u00e9.dll": image_of_the_build(exports=["x"], code=True)}
        # Each: a name, the target, the status of its start, the problem that the line names, and
        # DLLs beside the target.
        cases = [
            (
                "line feed in a name",
                image_of_the_build(program=True, imports=[(b"qn\nmissing.dll", ["x"])]),
                DLL_NOT_FOUND,
                "qn\\x0amissing.dll, imported by %s, is not found",
            ),
            (
                "the last of two sections at one address holds the imports",
                pe.with_section_over(bad, good),
                0,
                None,
            ),
            (
                "the last of two sections at one address lacks them",
                pe.with_section_over(good, bad),
                DLL_NOT_FOUND,
                "QNMISSIN.dll, imported by %s, is not found",
            ),
            # The loader reads a name in the system's code page (1252 under Wine's locale here),
            # whatever the launcher's own.
            (
                "a name beyond ASCII",
                image_of_the_build(program=True, imports=[(b"qr\xe9.dll", ["x"])]),
                0,
                None,
                exporting_x,
            ),
            (
                "a missing name beyond ASCII",
                image_of_the_build(program=True, imports=[(b"qn\xe9missing.dll", ["x"])]),
                DLL_NOT_FOUND,
                "qn\u00e9missing.dll, imported by %s, is not found",
            ),
            (
                "a DLL of which nothing is imported is skipped",
                image_of_the_build(
                    program=True, imports=[("KERNEL32.dll", ["ExitProcess"]), ("QNUNUSED.dll", [])]
                ),
                0,
                None,
            ),
            ("a descriptor without an address table ends them", ended, 0, None),
            # Every process has kernelbase.dll loaded before its imports: a copy beside the
            # target that lacks what it imports is never looked at.
            (
                "a copy of a module that every process has loaded first",
                image_of_the_build(
                    program=True,
                    imports=[("KERNEL32.dll", ["ExitProcess"]), ("kernelbase.dll", ["Sleep"])],
                ),
                0,
                None,
                {"kernelbase.dll": image_of_the_build(exports=["x"], code=True)},
            ),
            # An API set's host comes from the system directory, not from beside the target.
            (
                "a copy of an API set's host beside the target",
                image_of_the_build(
                    program=True,
                    imports=[
                        ("KERNEL32.dll", ["ExitProcess"]),
                        ("api-ms-win-mm-time-l1-1-0.dll", ["timeGetTime"]),
                    ],
                ),
                0,
                None,
                {"winmm.dll": image_of_the_build(exports=["x"], code=True)},
            ),
        ]
        for name, image, status, problem, *dlls in cases:
            with self.subTest(name):
                exe = self.make_dll_tree(image)
                for dll_name, dll in (dlls[0] if dlls else {}).items():
                    (self.libs(exe) / dll_name).write_bytes(dll)
                self.assertEqual(self.start_directly(exe).status, status)
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, 0 if status == 0 else MISSING, listed)
                self.assertNotIn(b"\n\n", listed.stdout.replace(b"\r", b""))
                started = self.run_from_c(exe, [])
                self.assertEqual(started.status, status)
                want = (
                    self.explanation(exe, problem % target_file(DLLS_LAUNCHER)) if problem else b""
                )
                self.assertEqual(started.stderr, want)

    def test_directories_and_paths_in_the_way(self):
        # A directory named like the DLL before the real one stops the loader; an absolute name
        # is that file, wherever the search would look.
        exe = self.make_dll_tree("qn_dll_user")
        shutil.copy(PROGRAMS["qn_fixture"], self.library)
        (self.libs(exe) / "qn_fixture.dll").mkdir()
        self.assertEqual(self.start_directly(exe, path=[self.library]).status, DLL_NOT_FOUND)
        started = self.run_from_c(exe, [])
        self.assertEqual(started.status, DLL_NOT_FOUND)
        self.assertEqual(
            started.stderr,
            self.explanation(
                exe,
                "qn_fixture.dll, imported by %s, is not found: %s is a directory"
                % (target_file(DLLS_LAUNCHER), shown(host_path(self.libs(exe) / "qn_fixture.dll"))),
            ),
        )
        absolute = "C:\\qn-dlls-test\\lib\\qn_fixture.dll"
        image = image_of_the_build(program=True, imports=[(absolute, ["qn_fixture_value"])])
        for present in (True, False):
            with self.subTest(present=present):
                if not present:
                    os.remove(self.library / "qn_fixture.dll")
                exe = self.make_dll_tree(image)
                self.assertEqual(self.start_directly(exe).status, 0 if present else DLL_NOT_FOUND)
                listed = self.run_from_c(exe, ["--qn-dlls"])
                self.assertEqual(listed.status, 0 if present else MISSING, listed)
                self.assertIn(
                    lines(
                        "  %s => %s <- %s"
                        % (
                            absolute,
                            absolute if present else "not found",
                            target_file(DLLS_LAUNCHER),
                        )
                    ),
                    listed.stdout,
                )

    def test_a_chain_deeper_than_any_stack(self):
        # A target whose DLLs import each other 4,000 deep, and the last one's DLL missing: the
        # loader ends it, and the launcher explains it, as for any other. Wine's loader follows
        # the chain on the target's stack, for which it reserves 64 MiB, and tells the DLLs apart
        # quickly by their link times; each loads at an address of its own. Where the tests draw
        # part of their sample, 1,000 deep: the walk is the same code, and Wine takes 40 s for
        # the whole chain.
        depth = 4000 if WHOLE_SAMPLE else 1000
        exe = self.make_dll_tree(
            image_of_the_build(program=True, imports=[("c0.dll", ["link"])], stack=64 << 20)
        )
        for n in range(depth):
            (self.libs(exe) / ("c%d.dll" % n)).write_bytes(
                image_of_the_build(
                    imports=[("c%d.dll" % (n + 1), ["link"])],
                    exports=["link"],
                    base=pe.image_base(WIDTH_BYTES == 8) + 0x10000 * n,
                    stamp=n + 1,
                )
            )
        problem = "c%d.dll, imported by c%d.dll, is not found" % (depth, depth - 1)
        started = self.run_from_c(exe, [], timeout=240)
        self.assertEqual(
            (started.status, started.stderr), (DLL_NOT_FOUND, self.explanation(exe, problem))
        )
        listed = self.run_from_c(exe, ["--qn-dlls"], timeout=240)
        self.assertEqual(listed.status, MISSING)
        self.assertEqual(summary(listed.stdout), (depth + 1, depth, 1, 0, 0))

    def test_a_target_of_many_dlls_fits_on_a_screen(self):
        # Fourteen DLLs that import each other, the system's among them: each is listed once,
        # with what imports it, and the whole fits on one screen.
        # Each with one entry point of its own: the loader skips a DLL of which nothing is
        # imported.
        entries = {
            "KERNEL32.dll": "ExitProcess",
            "msvcrt.dll": "exit",
            "USER32.dll": "MessageBoxA",
            "GDI32.dll": "GetStockObject",
            "ADVAPI32.dll": "RegCloseKey",
            "SHELL32.dll": "ShellExecuteA",
            "ole32.dll": "CoInitialize",
            "OLEAUT32.dll": "SysFreeString",
            "WS2_32.dll": "WSAStartup",
            "SHLWAPI.dll": "PathFileExistsA",
            "VERSION.dll": "GetFileVersionInfoSizeA",
        }
        system = list(entries)
        image = image_of_the_build(
            program=True,
            imports=[(name, [entry]) for name, entry in entries.items()]
            + [("qn_chain.dll", ["qn_chain_value"]), ("qn_fixture.dll", ["qn_fixture_value"])],
        )
        exe = self.make_dll_tree(image)
        for program in ("qn_chain", "qn_fixture"):
            shutil.copy(PROGRAMS[program], self.libs(exe))
        listed = self.run_from_c(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        listing = rows(listed.stdout)
        self.assertLessEqual(len(listing), 25, listed.stdout.decode())
        dlls = [
            row.split(" => ")[0].strip().lower()
            for row in listing[1:]
            if row.startswith("  ") and not row.startswith("    ")
        ]
        self.assertEqual(len(dlls), len(set(dlls)), listing)
        self.assertTrue(
            {name.lower() for name in system + ["qn_chain.dll", "qn_fixture.dll"]} <= set(dlls),
            listing,
        )
        self.assertEqual(summary(listed.stdout), (len(dlls), len(dlls), 0, 0, 0))
        self.assertIn(
            "  qn_fixture.dll => %s <- qn_chain.dll, %s"
            % (shown(host_path(self.libs(exe) / "qn_fixture.dll")), target_file(DLLS_LAUNCHER)),
            listing,
        )


class ListingTest(DllsTestCase):
    """Small images of the tests' own in the target's directory and on the caller's PATH."""

    def tree_with_images(self):
        images = pe.fixtures()
        exe = self.make_dll_tree(images["app.exe"])
        libs = self.libs(exe)
        (libs / "libfoo.dll").write_bytes(images["libfoo.dll"])
        (libs / "KERNEL32.dll").write_bytes(images["kernel32.dll"])
        if not WINDOWS:
            # No API set schema on the host: an API set is looked for as a file, as on Windows
            # before 10.
            (libs / "api-ms-win-crt-runtime-l1-1-0.dll").write_bytes(images["ucrtbase.dll"])
        elsewhere = self.new_dir()
        (elsewhere / "libbar.dll").write_bytes(images["libbar.dll"])
        return exe, elsewhere

    def test_a_dll_both_imported_and_delay_loaded(self):
        # qn_both.dll is loaded at the start for one entry point; a delay-loaded import of it takes
        # the loaded one at its first call, when an entry point that it lacks is missing: not at
        # the start, which goes on.
        target = target_file(DLLS_LAUNCHER)
        exe = self.make_dll_tree(
            image_of_the_build(
                program=True,
                imports=[("qn_both.dll", ["now"])],
                delay_imports=[("qn_both.dll", ["now", "later"])],
            )
        )
        dll = self.libs(exe) / "qn_both.dll"
        dll.write_bytes(image_of_the_build(exports=["now"], code=True))
        if WINDOWS:
            direct = self.libs(exe) / target
            self.assertEqual(run(direct, [host_path(direct)], cwd="C:\\").status, 0)
        listed = self.launch(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, 0, listed)
        self.assertEqual(
            block(listed.stdout, "  qn_both.dll => "),
            [
                "  qn_both.dll => %s <- %s" % (shown(host_path(dll)), target),
                "    missing: later <- %s (delay-loaded)" % target,
            ],
        )
        self.assertEqual(summary(listed.stdout)[2:], (0, 0, 1))

    def test_notes_under_the_target(self):
        # A DLL that imports from the target: what the target lacks is noted under it, four
        # blanks deep as under any DLL.
        target = target_file(DLLS_LAUNCHER)
        exe = self.make_dll_tree(image_of_the_build(program=True, imports=[("qn_back.dll", ["x"])]))
        (self.libs(exe) / "qn_back.dll").write_bytes(
            image_of_the_build(exports=["x"], imports=[(target, ["qn_nothing"])], code=True)
        )
        listed = self.launch(exe, ["--qn-dlls"])
        self.assertEqual(listed.status, MISSING, listed)
        self.assertEqual(
            rows(listed.stdout)[:2],
            [
                "%s => %s (%s)" % (target, self.target_path(exe), WIDTH),
                "    missing: qn_nothing <- qn_back.dll",
            ],
        )

    @unittest.skipIf(WINDOWS or SANITIZED, "instructions are counted under callgrind on the host")
    def test_names_built_to_share_slots_cost_no_more(self):
        # 40,000 DLL names whose hashes share the bits that a table with a fixed hash would key
        # on, its low bits or the top bits of the hash times a constant, against 40,000 ordinary
        # ones: each list costs about the same work, not the square of it. Names with a path:
        # each is looked for at one place only. The work is counted, in instructions under
        # callgrind, which are the same on a busy machine as on an idle one.
        count = 40000
        instructions = {}
        for kind, names in (
            ("ordinary", [b"c:\\qnh\\q%05dxxxx.dll" % n for n in range(count)]),
            ("low bits shared", colliding_names(count)),
            ("top bits shared", names_sharing_top_bits(count)),
        ):
            self.assertEqual(len(set(names)), count, kind)
            exe = self.make_dll_tree(
                image_of_the_build(program=True, imports=[(name, ["x"]) for name in names])
            )
            counts = self.new_dir() / "callgrind.out"
            listed = run(
                "/usr/bin/valgrind",
                ["valgrind", "--tool=callgrind", "--callgrind-out-file=%s" % counts]
                + [str(exe), "--qn-dlls"],
                cwd=exe.parent,
                timeout=900,
            )
            self.assertEqual(listed.status, MISSING, listed.stderr[-2000:])
            self.assertEqual(summary(listed.stdout)[:3], (count, 0, count))
            totals = re.search(r"^summary: (\d+)$", counts.read_text(), re.M)
            instructions[kind] = int(totals.group(1))
        # A table that either list crowded would probe some 800 million times, at least ten
        # instructions each, where the whole listing takes a few hundred million: the lists
        # differ by far less than that.
        for kind in ("low bits shared", "top bits shared"):
            self.assertLess(instructions[kind], 1.5 * instructions["ordinary"], instructions)

    def test_listing_with_the_trace(self):
        # The trace of the preparation comes as for a start, the list on standard output, and
        # the target is not started.
        exe, elsewhere = self.tree_with_images()
        system = "C:\\windows\\system32;" if WINDOWS else ""
        listed = self.launch(
            exe, ["--qn-debug", "--qn-dlls", "a"], env={"PATH": system + host_path(elsewhere)}
        )
        self.assertEqual(listed.status, 0, listed)
        libs = shown(host_path(self.libs(exe))) + SEP
        target = target_file(DLLS_LAUNCHER)
        api_set = "  api-ms-win-crt-runtime-l1-1-0.dll => "
        if WINDOWS:
            # Wine's schema names the API set's host, whose own imports follow it.
            kernel32 = [
                # A 32-bit launcher reads it as Sysnative, which the target never sees.
                "  KERNEL32.dll => C:\\windows\\system32\\KERNEL32.dll (known DLL) <- " + target,
                "    shadowed: %sKERNEL32.dll" % libs,
            ]
            api_set += "API set of ucrtbase.dll <- " + target
        else:
            kernel32 = ["  KERNEL32.dll => %sKERNEL32.dll <- %s" % (libs, target)]
            api_set += "%sapi-ms-win-crt-runtime-l1-1-0.dll <- %s" % (libs, target)
        listing = rows(listed.stdout)
        self.assertEqual(
            listing[:3],
            [
                "%s => %s (64-bit)" % (target, self.target_path(exe)),
                "  libfoo.dll => %slibfoo.dll <- %s, libbar.dll" % (libs, target),
                "  libbar.dll => %s%slibbar.dll <- libfoo.dll" % (shown(host_path(elsewhere)), SEP),
            ],
        )
        # KERNEL32.dll's importers go on with the API set's host on Windows.
        self.assertTrue(listing[3].startswith(kernel32[0]), listing)
        self.assertEqual(listing[4 : 4 + len(kernel32)], kernel32[1:] + [api_set])
        self.assertIn(
            "  libdelay.dll => not found in the search order (delay-loaded) <- " + target, listing
        )
        # Where a name is looked for, from the target's own directory on.
        self.assertEqual(
            [row for row in listing if row.startswith("search order: ")][0].split("; ")[0],
            "search order: " + libs,
        )
        self.assertEqual(summary(listed.stdout)[2:], (1, 0, 0))
        self.assertIn(b":312: (main) newargz[1]: a" + NEWLINE, listed.stderr)
        self.assertTrue(listed.stderr.endswith(NEWLINE) and b"ERROR" not in listed.stderr)


if __name__ == "__main__":
    unittest.main()
