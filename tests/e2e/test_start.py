"""How the target's process begins: as the caller started the launcher (its console or none, its
show state, its standard handles, the C runtime's descriptor block), each case compared with a
direct start of the target by the same caller; a launcher built as a GUI program; and diagnostic
lines that stay whole when many launchers append to one log."""
import struct
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

import pe
from config import GUI_LAUNCHER, LAUNCHER, WIDTH_BYTES, WINDOWS
from harness import NEWLINE, TreeTestCase, host_path, run, script_text, target_file

DETACHED_PROCESS, CREATE_NEW_CONSOLE, CREATE_NO_WINDOW = 0x8, 0x10, 0x08000000
STARTF_USESHOWWINDOW = 0x1
SW_SHOWMINNOACTIVE = 7


def report(path):
    """What the test target said of its start (QN_REPORT_START): key -> value."""
    return dict(line.split(" ", 1) for line in path.read_text().splitlines())


@unittest.skipUnless(WINDOWS, "how Windows begins a process")
class StartTest(TreeTestCase):
    def both_starts(self, exe, program="qn_test_target", **options):
        """What the target reports of its start directly and through the launcher `exe`, each
        started by the runner as `options` say: (direct, launched), each (report, result)."""
        target = exe.parent / ".libs" / target_file(LAUNCHER)
        outcomes = []
        for program_path, argv in ((target, [host_path(target)]), (exe, [host_path(exe)])):
            reported = self.new_dir() / "report"
            env = dict(options.pop("env", {}), QN_REPORT_START=host_path(reported))
            result = run(program_path, argv, cwd=exe.parent, env=env, **options)
            options["env"] = {k: v for k, v in env.items() if k != "QN_REPORT_START"}
            outcomes.append((report(reported), result))
        return outcomes

    def test_console_or_none_as_started_directly(self):
        exe = self.make_tree(LAUNCHER)
        for name, flags in (
            ("no flags", 0),
            ("detached", DETACHED_PROCESS),
            ("no window", CREATE_NO_WINDOW),
            ("new console", CREATE_NEW_CONSOLE),
        ):
            with self.subTest(name):
                (direct, _), (launched, result) = self.both_starts(exe, creation_flags=flags)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(
                    launched["console"] == "0", direct["console"] == "0", (direct, launched)
                )
                # What the target has for its standard output is what a direct start gives it.
                self.assertEqual(launched["stdout"], direct["stdout"], (direct, launched))

    def test_show_state_and_standard_handles_of_the_caller(self):
        exe = self.make_tree(LAUNCHER)
        (direct, _), (launched, _) = self.both_starts(exe, show_window=SW_SHOWMINNOACTIVE)
        for started in (direct, launched):
            self.assertTrue(int(started["startup-flags"], 16) & STARTF_USESHOWWINDOW, started)
            self.assertEqual(started["show-window"], str(SW_SHOWMINNOACTIVE))
        # A caller that hands over its standard handles, detached from any console: the target
        # writes into them.
        result = run(
            exe,
            [host_path(exe), "redirected"],
            cwd=exe.parent,
            std_handles=True,
            creation_flags=DETACHED_PROCESS,
        )
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.received().argv[1:], [b"redirected"])

    def test_the_runtimes_descriptor_block_as_it_came(self):
        # A C runtime's spawn hands its open descriptors on in STARTUPINFO's lpReserved2. The
        # target gets the caller's block, or none where the caller gave none, as a direct start
        # gives it; a spawn of the launcher's own would hand on a block of the launcher's.
        exe = self.make_tree(LAUNCHER)
        count = 5
        # Five descriptors that are not open (flags 0, no handle), which a runtime passes over.
        block = struct.pack("<i", count) + bytes(count) + b"\xff" * (WIDTH_BYTES * count)
        for name, descriptors in (("none", b""), ("the caller's", block)):
            with self.subTest(name):
                (direct, _), (launched, result) = self.both_starts(exe, descriptors=descriptors)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(direct["descriptors"], descriptors.hex())
                self.assertEqual(launched["descriptors"], descriptors.hex())

    def test_gui_launcher(self):
        gui = self.make_tree(GUI_LAUNCHER, target="qn_gui_target")
        self.assertEqual(pe.subsystem(gui), 2)
        self.assertEqual(pe.subsystem(self.make_tree(LAUNCHER)), 3)
        # A GUI target: no console, and its status comes back, for a caller with a console
        # (which the runner's children share) and without.
        for name, flags in (("no flags", 0), ("detached", DETACHED_PROCESS)):
            with self.subTest(name):
                reported = self.new_dir() / "report"
                result = run(
                    gui,
                    [host_path(gui)],
                    cwd=gui.parent,
                    creation_flags=flags,
                    env={"QN_REPORT_START": host_path(reported), "QN_EXIT": "5"},
                )
                self.assertEqual(result.status, 5, result)
                self.assertEqual(report(reported)["console"], "0")
        # Its dump and its trace reach the handles that its caller hands it.
        dumped = run(gui, [host_path(gui), "--qn-dump-script"], cwd=gui.parent, std_handles=True)
        self.assertEqual((dumped.status, dumped.stdout), (0, script_text(GUI_LAUNCHER)))
        traced = run(
            gui,
            [host_path(gui), "--qn-debug"],
            cwd=gui.parent,
            std_handles=True,
            env={"QN_EXIT": "3"},
        )
        self.assertEqual(traced.status, 3)
        self.assertIn(b":230: quenlo wrapper", traced.stderr)
        self.assertTrue(traced.stderr.endswith(NEWLINE), traced.stderr[-200:])
        # With no handles and no console to write to, the trace goes nowhere, and the launch on.
        quiet = run(
            gui,
            [host_path(gui), "--qn-debug"],
            cwd=gui.parent,
            creation_flags=DETACHED_PROCESS,
            env={"QN_EXIT": "4"},
        )
        self.assertEqual((quiet.status, quiet.stderr), (4, b""))


class OneWritePerLineTest(TreeTestCase):
    def test_launchers_appending_to_one_log_keep_every_line_whole(self):
        # Traced launches of the deliverable with the longest lists, whose PATH lines run to
        # kilobytes, twenty at a time, each writing its trace into one file that all append to:
        # every line in it is one of the lines a single traced launch writes.
        exe = self.make_tree(LAUNCHER)
        single = self.launch(exe, ["--qn-debug", "x"])
        self.assertEqual(single.status, 0, single)
        whole_lines = set(single.stderr.split(NEWLINE)) - {b""}
        self.assertGreater(max(len(line) for line in whole_lines), 2048)
        log = self.new_dir() / "shared.log"
        launches = 200
        with open(log, "ab") as shared:

            def launch(_):
                return self.launch(
                    exe, ["--qn-debug", "x"], stderr=shared, stdout=subprocess.DEVNULL
                ).status

            with ThreadPoolExecutor(max_workers=20) as pool:
                statuses = list(pool.map(launch, range(launches)))
        self.assertEqual(statuses, [0] * launches)
        written = log.read_bytes().split(NEWLINE)
        self.assertEqual(written[-1], b"")
        torn = [line[:80] for line in written[:-1] if line not in whole_lines]
        self.assertEqual(torn, [])
        self.assertEqual(len(written) - 1, launches * len(single.stderr.split(NEWLINE)[:-1]))


if __name__ == "__main__":
    unittest.main()
