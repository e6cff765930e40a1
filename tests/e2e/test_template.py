"""Launchers made from the template with cmake alone (make-launcher.cmake): each behaves as the
launcher compiled from the same values file, byte for byte; GUI ones are GUI programs; a broken
values file is refused as at configure and leaves no file; a template without values, or with
values cut short, says so in one line and starts nothing; a signed one still works; and an
install moved away from its build tree, with only cmake at hand, makes them too."""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

import pe
from config import (
    AWKWARD_LAUNCHER,
    BUILD_DIR,
    CMAKE,
    DLLS_LAUNCHER,
    EXE,
    GUI_LAUNCHER,
    LAUNCHER,
    OTHER_LAUNCHER,
    PROGRAMS,
    SANITIZED,
    WINDOWS,
)
from harness import NEWLINE, TreeTestCase, encode, launcher_values

MAKE_LAUNCHER = BUILD_DIR / "make-launcher.cmake"
TEMPLATES = BUILD_DIR / "templates"


def make_launcher(values, output, script=MAKE_LAUNCHER, env=None):
    """Runs make-launcher.cmake on the values file `values` for `output`."""
    return subprocess.run(
        [CMAKE, "-DVALUES=%s" % values, "-DOUTPUT=%s" % output, "-P", str(script)],
        capture_output=True,
        text=True,
        errors="replace",
        timeout=120,
        env=env,
    )


def values_file(launcher):
    """The values file that a launcher of this build was compiled from."""
    return Path(launcher_values(launcher)["read"][-1])


@unittest.skipIf(SANITIZED, "the templates are those of the plain builds")
class TemplateTest(TreeTestCase):
    def made(self, launcher, name=None):
        """The launcher made from the values file of `launcher` of this build, named `name`."""
        output = self.new_dir() / ((name or launcher) + EXE)
        done = make_launcher(values_file(launcher), output)
        self.assertEqual(done.returncode, 0, done.stderr)
        return output

    def test_made_as_compiled_byte_for_byte(self):
        # The same tree, the compiled launcher in it and then the made one: what the target
        # receives, the status, the trace, the script and the DLLs are the same bytes.
        runs = [
            ["--qn-debug", "a b", "", 'c"d\\'],
            ["--qn-dump-script"],
            ["--qn-dlls"],
            ["--qn-debug", "--qn-dlls"],
            ["--qn-unknown"],
        ]
        for launcher in (LAUNCHER, OTHER_LAUNCHER, DLLS_LAUNCHER, AWKWARD_LAUNCHER, GUI_LAUNCHER):
            with self.subTest(launcher):
                made = self.made(launcher)
                exe = self.make_tree(launcher)
                outcomes = []
                for image in (None, made):
                    if image is not None:
                        shutil.copy(image, exe)
                    outcomes.append(
                        [
                            self.launch(exe, args, env={"QN_EXIT": "3", "QN_SHOW": "PATH"})
                            for args in runs
                        ]
                        + [self.launch(exe, [], env={"QN_EXIT": str(0xC0000135)})]
                    )
                compiled, from_template = outcomes
                for args, first, second in zip(runs + [["0xC0000135"]], compiled, from_template):
                    with self.subTest(args=args):
                        self.assertEqual(
                            (second.status, second.stdout, second.stderr),
                            (first.status, first.stdout, first.stderr),
                        )
                self.assertEqual(compiled[0].status, 3)
                self.assertEqual(compiled[0].received().argv[1:], [b"a b", b"", b'c"d\\'])

    def test_its_script_beside_it_and_the_same_bytes_twice(self):
        made = self.made(OTHER_LAUNCHER, name="tool")
        script = made.parent / "tool.sh"
        self.assertTrue(os.access(script, os.X_OK))
        self.assertIn(b"# tool - temporary wrapper script for .libs/tool.exe", script.read_bytes())
        again = self.made(OTHER_LAUNCHER, name="tool")
        self.assertEqual(again.read_bytes(), made.read_bytes())
        # Named like the file: it starts tool.exe unless the values file says otherwise.
        exe = self.make_tree(OTHER_LAUNCHER, name="tool", image=made, target=False)
        (exe.parent / ".libs").mkdir()
        shutil.copy(PROGRAMS["qn_test_target"], exe.parent / ".libs" / "tool.exe")
        result = self.launch(exe, ["x"])
        self.assertEqual((result.status, result.received().argv[1:]), (0, [b"x"]))
        dumped = self.launch(exe, ["--qn-dump-script"])
        self.assertEqual((dumped.status, dumped.stdout), (0, script.read_bytes()))
        self.assertEqual(sorted(p.name for p in made.parent.iterdir()), ["tool%s" % EXE, "tool.sh"])

    @unittest.skipUnless(WINDOWS, "a Windows image's subsystem")
    def test_a_gui_launcher_from_a_values_file_that_says_so(self):
        # Each template keeps what a launcher keeps, and so does each launcher made of it.
        for made, subsystem in ((self.made(GUI_LAUNCHER), 2), (self.made(LAUNCHER), 3)):
            self.assertEqual(pe.subsystem(made), subsystem)
            self.assert_windows_launcher_image(made)
        for template in ("quenlo-template", "quenlo-template-gui"):
            self.assert_windows_launcher_image(TEMPLATES / (template + EXE))

    def test_a_broken_values_file_is_refused_as_at_configure(self):
        folder = self.new_dir()
        broken = folder / "tool.cmake"
        broken.write_text("set(library_dirs C:\\deps\\bin)\nset(program_dirs /a)\n")
        output = folder / "out" / ("tool" + EXE)
        output.parent.mkdir()
        done = make_launcher(broken, output)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(
            "values file %s: field 'library_dirs': C:\\deps\\bin (line 1) holds a backslash"
            % broken,
            " ".join(done.stderr.split()),
        )
        self.assertEqual(list(output.parent.iterdir()), [])

    def test_without_values_or_with_values_cut_short_it_starts_nothing(self):
        made = self.made(OTHER_LAUNCHER)
        cut = made.read_bytes()
        template = TEMPLATES / ("quenlo-template" + EXE)
        for name, image, problem in (
            ("the_template", template.read_bytes(), b"holds no values"),
            ("cut_short", cut[: len(cut) - 100], b"holds values that do not read back whole"),
        ):
            with self.subTest(name):
                exe = self.make_tree(OTHER_LAUNCHER, name="tool", target="qn_test_target")
                exe.write_bytes(image)
                result = self.launch(exe, ["x"])
                self.assertEqual((result.status, result.stdout), (1, b""))
                self.assertEqual(
                    result.stderr,
                    b"tool%s:./.libs/qn-template.cc:216: FATAL: this launcher %s: make it from "
                    b"the template with make-launcher.cmake and a values file.%s"
                    % (encode(EXE), problem, NEWLINE),
                )

    @unittest.skipUnless(WINDOWS, "Authenticode")
    def test_signed_afterwards_it_still_works(self):
        # Signing appends a certificate table after the values; the signature covers them.
        made = self.made(OTHER_LAUNCHER)
        keys = self.new_dir()
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2"]
            + ["-subj", "/CN=qn-test", "-keyout", str(keys / "k.pem"), "-out", str(keys / "c.pem")],
            check=True,
            capture_output=True,
            timeout=120,
        )
        signed = made.parent / ("signed" + EXE)
        subprocess.run(
            ["osslsigncode", "sign", "-certs", str(keys / "c.pem"), "-key", str(keys / "k.pem")]
            + ["-in", str(made), "-out", str(signed)],
            check=True,
            capture_output=True,
            timeout=120,
        )
        verified = subprocess.run(
            ["osslsigncode", "verify", "-CAfile", str(keys / "c.pem"), "-in", str(signed)],
            capture_output=True,
            text=True,
            timeout=120,
        ).stdout
        digests = {
            line.split(":", 1)[0].split()[0]: line.split(":", 1)[1].strip()
            for line in verified.splitlines()
            if line.startswith(("Current message digest", "Calculated message digest"))
        }
        self.assertEqual(len(digests), 2, verified)
        self.assertEqual(digests["Current"], digests["Calculated"], verified)
        exe = self.make_tree(OTHER_LAUNCHER, image=signed)
        result = self.launch(exe, ["--qn-debug", "a b"])
        self.assertEqual((result.status, result.received().argv[1:]), (0, [b"a b"]))

    def test_from_an_install_moved_away_with_cmake_alone(self):
        # An install is the ZIP's tree: moved away from any build tree, with nothing on PATH
        # but cmake's own folder, it makes a launcher that works.
        prefix = self.new_dir() / "prefix"
        subprocess.run(
            [CMAKE, "--install", str(BUILD_DIR), "--prefix", str(prefix)],
            check=True,
            capture_output=True,
            timeout=120,
        )
        moved = self.new_dir() / "unpacked ZIP"
        prefix.rename(moved)
        values = self.new_dir() / "tool.cmake"
        shutil.copy(values_file(OTHER_LAUNCHER), values)
        output = self.new_dir() / ("tool" + EXE)
        env = {"PATH": str(Path(CMAKE).parent)}
        done = make_launcher(
            values, output, moved / "share" / "quenlo" / "make-launcher.cmake", env
        )
        self.assertEqual(done.returncode, 0, done.stderr)
        exe = self.make_tree(OTHER_LAUNCHER, name="tool", image=output, target=False)
        (exe.parent / ".libs").mkdir()
        shutil.copy(PROGRAMS["qn_test_target"], exe.parent / ".libs" / "tool.exe")
        result = self.launch(exe, ["y"])
        self.assertEqual((result.status, result.received().argv[1:]), (0, [b"y"]))


if __name__ == "__main__":
    unittest.main()
