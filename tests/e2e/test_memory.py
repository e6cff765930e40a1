"""Memory: valgrind's memcheck on real launches, and an allocation failure at every point of one."""
import os
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import pe
from config import LAUNCHER, PROGRAMS, SANITIZED, WINDOWS
from harness import TreeTestCase, host_path, launcher_value, run, target_file
from test_template import block, record, values_of

# The launcher whose builds with the shared C library tests/CMakeLists.txt makes for these tests.
LABEL = launcher_value(LAUNCHER, "source_label")
VALGRIND = shutil.which("valgrind") or "/usr/bin/valgrind"


def with_images(exe, libfoo="libfoo.dll", program="app.exe"):
    """The tree of `exe` with a program image of the tests' own as its target and its DLLs
    beside it, `libfoo` standing in for libfoo.dll (libfoo_old.dll lacks an entry point);
    app_forwards.exe imports forwarders of libfwd.dll, some to nothing. The host has no schema
    of API sets: the API set of app.exe is a file there, as on Windows before 10."""
    images = pe.fixtures()
    libs = exe.parent / ".libs"
    libs.mkdir(exist_ok=True)
    (libs / target_file(LAUNCHER)).write_bytes(images[program])
    for name, image in (
        ("libfoo.dll", libfoo),
        ("libbar.dll", "libbar.dll"),
        ("KERNEL32.dll", "kernel32.dll"),
        ("libfwd.dll", "libfwd.dll"),
        ("api-ms-win-crt-runtime-l1-1-0.dll", "ucrtbase.dll"),
    ):
        (libs / name).write_bytes(images[image])
    return exe


class Memcheck:
    """What valgrind's memcheck reports of one run: the errors that are not leaks, as (kind,
    stack) pairs, the number of blocks still allocated at exit, and the lost ones as a sorted
    list of (where they were allocated, how many)."""

    def __init__(self, done, report):
        self.done, self.errors, self.held, self.lost = done, [], 0, []
        for error in ElementTree.parse(report).getroot().findall("error"):
            kind = error.findtext("kind")
            stack = [f.findtext("fn") for f in error.find("stack").findall("frame")]
            if kind.startswith("Leak_"):
                blocks = int(error.find("xwhat").findtext("leakedblocks"))
                self.held += blocks
                if kind == "Leak_DefinitelyLost":
                    self.lost.append((tuple(stack), blocks))
            else:
                self.errors.append((kind, stack))
        self.lost.sort()


@unittest.skipIf(WINDOWS or SANITIZED, "valgrind checks the plain host build")
class MemcheckTest(TreeTestCase):
    def memcheck(self, exe, args, env=None):
        report = self.new_dir() / "memcheck.xml"
        command = [
            VALGRIND,
            "--leak-check=full",
            "--show-leak-kinds=all",
            "--track-origins=yes",
            "--child-silent-after-fork=yes",
            "--xml=yes",
            "--xml-file=%s" % report,
            exe.name,
        ] + args
        environment = dict(os.environ, **(env or {}))
        done = subprocess.run(
            command, cwd=exe.parent, env=environment, capture_output=True, timeout=120
        )
        return Memcheck(done, report)

    def make_tree(self, launcher, **kwargs):
        # The launcher linked with the shared C library, whose malloc valgrind replaces.
        return super().make_tree(launcher, image=PROGRAMS["qn_shared_launcher"], **kwargs)

    def test_what_a_launch_keeps_does_not_grow_with_its_input(self):
        # A launcher keeps until it ends what it was built to keep: its vectors, the arguments'
        # copies, the strings handed to the environment. Once main has returned nothing points to
        # some of them, so valgrind counts those as lost: always the same ones. What the search
        # and the derivation allocate is freed, so PATH's entries add nothing, and the arguments
        # add a bounded number of blocks each, however they are quoted.
        exe = self.make_tree(LAUNCHER)

        def path(missing):
            # The launcher is started by its bare name, so it searches PATH: `missing` entries,
            # then an empty one, the current directory, where it lies. valgrind itself finds the
            # launcher by the entry after the ":", as it splits PATH at colons.
            return ";".join(
                ["/nowhere/%d" % n for n in range(missing)] + ["", ":" + str(exe.parent)]
            )

        def launch(args, missing=1):
            checked = self.memcheck(exe, ["--qn-debug"] + args, env={"PATH": path(missing)})
            self.assertEqual(checked.done.returncode, 0, checked.done.stderr[-500:])
            self.assertEqual(checked.errors, [])
            return checked

        base = launch(["x"])
        self.assertEqual(launch(["x"], missing=40).held, base.held, "PATH entries")
        for name, shape in (("plain", ["plain"]), ("quoted", ["a b", "", 'q"', "back\\slash"])):
            with self.subTest(name):
                some, more = (launch(["x"] + shape * n) for n in (2, 4))
                few, many = len(shape) * 2, len(shape) * 4
                self.assertEqual((some.lost, more.lost), (base.lost, base.lost))
                grown, grown_more = some.held - base.held, more.held - base.held
                # Linear at most: twice the arguments add no more than twice as much, and each
                # argument a few blocks (its copy, its quoted form).
                self.assertLessEqual(grown_more, 2 * grown)
                self.assertLessEqual(grown_more, 3 * many)
                self.assertGreaterEqual(grown, few)  # every argument is copied

    def test_other_ends_of_a_run_are_clean(self):
        exe = self.make_tree(LAUNCHER)
        missing = self.make_tree(LAUNCHER, target=False)
        images = with_images(self.make_tree(LAUNCHER, target=False))
        lacking = with_images(self.make_tree(LAUNCHER, target=False), libfoo="libfoo_old.dll")
        forwarding = with_images(self.make_tree(LAUNCHER, target=False), program="app_forwards.exe")
        for name, launcher, args, status in (
            ("dump", exe, ["--qn-dump-script"], 0),
            ("unrecognized_option", exe, ["a", "--qn-nope"], 1),
            ("target_missing", missing, ["--qn-debug", "a"], 127),
            ("dlls", images, ["--qn-debug", "--qn-dlls"], 0),
            ("dlls_missing_an_entry_point", lacking, ["--qn-dlls"], 2),
            ("dlls_forwarded", forwarding, ["--qn-dlls"], 2),
        ):
            with self.subTest(name):
                checked = self.memcheck(launcher, args, env={"PATH": ";:" + str(launcher.parent)})
                self.assertEqual(
                    (checked.done.returncode, checked.errors),
                    (status, []),
                    checked.done.stderr[-500:],
                )


@unittest.skipIf(WINDOWS, "the failing malloc is linked with GNU ld on the host")
class AllocationFailureTest(TreeTestCase):
    def assert_every_allocation_may_fail(
        self, exe, args, env, status, listing=False, labels=(LABEL,)
    ):
        """Runs the launcher `exe` once whole, then once more for each of its allocations with
        that one failing: each run ends in the one FATAL line of exhausted memory, or, for an
        allocation of the spawn itself, in 127 as msvcrt's spawn without memory does. No target
        starts: standard output stays empty, or with `listing` holds a beginning of the list. The
        one exception is the block in which a long diagnostic line is put together: without it
        the line is written in pieces, and the run is the whole run, byte for byte. The FATAL
        line names the launcher's file and, allocation after allocation, each of `labels` in
        turn: a label that the launcher reads holds until it has read the next."""
        report = self.new_dir() / "mallocs"
        env = dict(env, QN_MALLOC_REPORT=str(report))
        cwd = self.new_dir()  # one for every run, which the search's trace shows
        whole = run(exe, [exe.name] + args, cwd=cwd, env=env)
        self.assertEqual(whole.status, status, whole.stderr[-300:])
        calls = int(report.read_text())
        self.assertGreater(calls, 20)
        print("%d allocations in the run, each failed once" % calls)
        lines = [
            b"%s:%s:335: FATAL: memory exhausted.\n" % (exe.name.encode(), label)
            for label in labels
        ]
        named = []  # the index in `labels` of each FATAL line's label, call by call
        outcomes = set()
        for n in range(1, calls + 1):
            result = run(exe, [exe.name] + args, cwd=cwd, env=dict(env, QN_FAIL_MALLOC_AT=str(n)))
            if (result.status, result.stdout, result.stderr) == (
                whole.status,
                whole.stdout,
                whole.stderr,
            ):
                outcomes.add("as whole")
                continue
            if listing:
                self.assertTrue(whole.stdout.startswith(result.stdout), "call %d" % n)
            else:
                self.assertEqual(result.stdout, b"", "call %d: the target must not start" % n)
            outcomes.add(result.status)
            if result.status == 127:
                # An allocation of the spawn itself: it fails as msvcrt's does without memory,
                # and the target is reported as not started, for that reason.
                self.assertTrue(
                    result.stderr.endswith(b": Cannot allocate memory.\n"), "call %d" % n
                )
                self.assertIn(b":323: ERROR: couldn't start ", result.stderr, "call %d" % n)
                continue
            self.assertEqual(result.status, 1, "call %d" % n)
            self.assertEqual(result.stderr.count(b"FATAL"), 1, "call %d" % n)
            last = result.stderr.split(b"\n")[-2] + b"\n"
            self.assertIn(last, lines, "call %d" % n)
            named.append(lines.index(last))
        self.assertIn(1, outcomes)
        self.assertEqual(named, sorted(named))
        self.assertEqual(sorted(set(named)), list(range(len(labels))))

    def test_every_allocation_of_a_traced_launch_may_fail(self):
        exe = self.make_tree(LAUNCHER, image=PROGRAMS["qn_failing_malloc_launcher"])
        self.assert_every_allocation_may_fail(
            exe,
            ["--qn-debug", "a b", "", 'q"', "c"],
            {"PATH": "/nowhere;;/also/nowhere;" + host_path(exe.parent)},
            0,
        )

    def test_every_allocation_of_a_launcher_made_from_the_template_may_fail(self):
        # Its label is in its file: before it has read it, a line says the template's own, and
        # after it the values' own; none is ever without one.
        exe = self.make_tree(LAUNCHER)
        template = PROGRAMS["qn_failing_malloc_template"].read_bytes()
        values = [record(v) for v in values_of(LAUNCHER)]
        exe.write_bytes(template + block(values, start=len(template)))
        self.assert_every_allocation_may_fail(
            exe,
            ["a"],
            {"PATH": host_path(exe.parent)},
            0,
            labels=(b"./.libs/qn-template.cc", LABEL),
        )

    def test_every_allocation_of_a_dll_listing_may_fail(self):
        for name, images in (
            ("entry_point_missing", {"libfoo": "libfoo_old.dll"}),
            ("forwarded", {"program": "app_forwards.exe"}),
        ):
            with self.subTest(name):
                exe = with_images(
                    self.make_tree(
                        LAUNCHER, target=False, image=PROGRAMS["qn_failing_malloc_launcher"]
                    ),
                    **images
                )
                self.assert_every_allocation_may_fail(
                    exe,
                    ["--qn-debug", "--qn-dlls"],
                    {"PATH": "/nowhere;" + host_path(exe.parent)},
                    2,
                    listing=True,
                )


if __name__ == "__main__":
    unittest.main()
