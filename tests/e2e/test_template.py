"""Launchers made from the template with cmake alone (make-launcher.cmake): each behaves as the
launcher compiled from the same values file, byte for byte; GUI ones are GUI programs; a broken
values file is refused as at configure and leaves no file; a template without values, or with
values cut short, says so in one line and starts nothing; a signed one still works; and an
install moved away from its build tree, with only cmake at hand, makes them too."""
import os
import shutil
import struct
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
from harness import (
    NEWLINE,
    TreeTestCase,
    encode,
    launcher_values,
    make_launcher,
    script_text,
    target_file,
)

TEMPLATES = BUILD_DIR / "templates"


def values_file(launcher):
    """The values file that a launcher of this build was compiled from."""
    return Path(launcher_values(launcher)["read"][-1])


# The block of values that a template launcher reads after its image, as the launcher's reader
# and make-launcher.cmake know it, written here apart from both.
HEADER = b"#quenlo-launcher-values 2\n"
# The directory of the table of certificates, which holds a file offset.
CERTIFICATES = 4


def record(value):
    """One value of a block: its size, a line feed, its bytes, a line feed."""
    return b"%d\n%s\n" % (len(value), value)


def block(records, size=None, padding=None, header=HEADER, start=0):
    """A block of the `records` (each the bytes of a record, record() of a value), its size the
    10-digit `size` (bytes) or its own, then `padding` or line feeds up to a multiple of 8 bytes
    of the file, in which the block begins at `start`."""
    body = b"".join(records)
    own = len(header) + 11 + len(body)
    if padding is None:
        padding = b"\n" * (-(start + own) % 8)
    if size is None:
        size = b"%010d" % (own + len(padding))
    return header + size + b"\n" + body + padding


def values_of(launcher):
    """The records of the values of a launcher of this build, in the order a block holds them:
    target, label, program_dirs, library_dirs, the wrapper script."""
    values = launcher_values(launcher)
    fields = ("target_program_file", "source_label", "program_dirs", "library_dirs")
    return [encode(values[field]) for field in fields] + [script_text(launcher)]


def broken_blocks(values):
    """name, the bytes after a template's image, and what the launcher says of them, for blocks
    that no launcher may take: each must be refused, whole, in one line."""
    whole, after = b"holds values that do not read back whole", b"holds bytes after its values"
    good = [record(v) for v in values]

    def but(index, replacement):
        return block(good[:index] + [replacement] + good[index + 1 :])

    return [
        ("a_list_without_its_last_semicolon", but(2, record(b"/a;/b")), whole),
        ("a_list_with_an_empty_entry", but(3, record(b"/a;;/b;")), whole),
        ("a_list_that_begins_with_one", but(3, record(b";/a;")), whole),
        ("a_line_feed_in_a_list", but(2, record(b"/a;\n/b;")), whole),
        ("a_nul_in_a_list", but(3, record(b"/a\0b;")), whole),
        ("no_target", but(0, record(b"")), whole),
        ("a_control_character_in_the_label", but(1, record(b"a\x1bb")), whole),
        ("a_label_longer_than_its_room", but(1, record(b"x" * 1024)), whole),
        ("a_size_past_the_block", but(2, b"999999\n/a;\n"), whole),
        ("a_size_that_wraps_32_bits", but(2, b"4294967295\n/a;\n"), whole),
        ("a_size_just_short_of_wrapping", but(4, b"4294967280\nx\n"), whole),
        ("a_size_of_eleven_digits", but(2, b"10000000003\n/a;\n"), whole),
        ("a_size_with_a_zero_before_it", but(2, b"03\n/a;\n"), whole),
        ("no_size", but(0, b"\nqt.exe\n"), whole),
        ("a_record_without_its_line_feed", but(4, b"3\nabcd"), whole),
        ("no_script", block(good[:4]), whole),
        ("a_value_too_many", block(good + [record(b"x")]), whole),
        ("a_block_larger_than_the_file", block(good, size=b"%010d" % 10**9), whole),
        ("a_block_size_of_letters", block(good, size=b"00000000x0"), whole),
        ("padding_of_other_bytes", block(good, padding=b"  "), whole),
        ("padding_of_eight_line_feeds", block(good, padding=b"\n" * 8), whole),
        ("the_first_format", b"#quenlo-launcher-values 1\nqt.exe\nlbl\n3 0\nabc\n", whole),
        ("a_block_shorter_than_its_bytes", block(good) + b"x", after),
        ("a_second_block", block(good) + block([record(b"evil.exe")] + good[1:]), after),
    ]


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

    def test_a_users_file_is_left_as_it_is(self):
        # A file where the wrapper script would go that holds none is the user's, and a Windows
        # launcher without .exe would be a file that nothing starts: each is refused before any
        # file is written. A wrapper script that make-launcher.cmake wrote is written again.
        folder = self.new_dir()
        values = folder / "tool.cmake"
        values.write_text("set(library_dirs /a)\nset(program_dirs /a)\n")
        out = folder / "out"
        out.mkdir()
        users = b"#!/bin/sh\necho the user's own tool.sh\n"
        cases = [("users_script", "tool" + EXE, "tool.sh is no wrapper script of a launcher")]
        if EXE == ".exe":
            cases.append(("without_exe", "tool", "does not end in .exe"))
        for name, output, message in cases:
            with self.subTest(name):
                (out / "tool.sh").write_bytes(users)
                done = make_launcher(values, out / output)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, " ".join(done.stderr.split()))
                self.assertEqual(sorted(p.name for p in out.iterdir()), ["tool.sh"])
                self.assertEqual((out / "tool.sh").read_bytes(), users)
        # Nor is a link there one that make-launcher.cmake wrote: through one that leads nowhere
        # it would write a file wherever the link points.
        (out / "tool.sh").unlink()
        elsewhere = folder / "elsewhere.sh"
        (out / "tool.sh").symlink_to(elsewhere)
        done = make_launcher(values, out / ("tool" + EXE))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("tool.sh is no wrapper script of a launcher", " ".join(done.stderr.split()))
        self.assertFalse(os.path.lexists(elsewhere))
        self.assertEqual(sorted(p.name for p in out.iterdir()), ["tool.sh"])
        (out / "tool.sh").unlink()
        for _ in range(2):
            done = make_launcher(values, out / ("tool" + EXE))
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()), sorted(["tool" + EXE, "tool.sh"]))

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

    def test_a_broken_block_is_refused_in_one_line_in_every_mode(self):
        # Whatever the bytes after the image, and on either width: the same line, status 1,
        # nothing on standard output, nothing started, whether traced, listing the DLLs or
        # dumping the script.
        template = (TEMPLATES / ("quenlo-template" + EXE)).read_bytes()
        modes = [[], ["--qn-debug", "x"], ["--qn-dlls"], ["--qn-dump-script"]]
        for name, values, problem in broken_blocks(values_of(OTHER_LAUNCHER)):
            with self.subTest(name):
                exe = self.make_tree(OTHER_LAUNCHER, name="tool", target="qn_test_target")
                exe.write_bytes(template + values)
                expected = (
                    b"tool%s:./.libs/qn-template.cc:216: FATAL: this launcher %s: make it from "
                    b"the template with make-launcher.cmake and a values file.%s"
                    % (encode(EXE), problem, NEWLINE)
                )
                for args in modes:
                    result = self.launch(exe, args, env={"QN_EXIT": "3"})
                    self.assertEqual(
                        (result.status, result.stdout, result.stderr), (1, b"", expected), args
                    )
        # The same bytes, well formed, are a launcher: the table above breaks them one way each.
        exe = self.make_tree(OTHER_LAUNCHER, name="tool", target="qn_test_target")
        good = [record(v) for v in values_of(OTHER_LAUNCHER)]
        exe.write_bytes(template + block(good, start=len(template)))
        (exe.parent / ".libs" / "tool.exe").write_bytes(PROGRAMS["qn_test_target"].read_bytes())
        result = self.launch(exe, ["y"])
        self.assertEqual((result.status, result.received().argv[1:]), (0, [b"y"]))

    def signing_keys(self):
        """A key and a certificate of its own, to sign with and to verify against."""
        keys = self.new_dir()
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2"]
            + ["-subj", "/CN=qn-test", "-keyout", str(keys / "k.pem"), "-out", str(keys / "c.pem")],
            check=True,
            capture_output=True,
            timeout=120,
        )
        return keys

    def sign(self, image, keys):
        """`image` signed as a release signs it, with osslsigncode."""
        signed = image.parent / ("signed" + EXE)
        subprocess.run(
            ["osslsigncode", "sign", "-certs", str(keys / "c.pem"), "-key", str(keys / "k.pem")]
            + ["-in", str(image), "-out", str(signed)],
            check=True,
            capture_output=True,
            timeout=120,
        )
        return signed

    def digests(self, image, keys):
        """The digest that the signature of `image` holds and the one its bytes have, as
        osslsigncode verify calculates them."""
        verified = subprocess.run(
            ["osslsigncode", "verify", "-CAfile", str(keys / "c.pem"), "-in", str(image)],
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
        return digests["Current"], digests["Calculated"]

    @unittest.skipUnless(WINDOWS, "Authenticode")
    def test_signed_afterwards_it_still_works(self):
        # Signing appends a certificate table right after the values; the signature covers them.
        made = self.made(OTHER_LAUNCHER)
        keys = self.signing_keys()
        signed = self.sign(made, keys)
        current, calculated = self.digests(signed, keys)
        self.assertEqual(current, calculated)
        self.assertEqual(pe.directory(signed.read_bytes(), CERTIFICATES)[0], made.stat().st_size)
        exe = self.make_tree(OTHER_LAUNCHER, image=signed)
        result = self.launch(exe, ["--qn-debug", "a b"])
        self.assertEqual((result.status, result.received().argv[1:]), (0, [b"a b"]))

    @unittest.skipUnless(WINDOWS, "Authenticode")
    def test_what_a_signature_covers_is_what_runs(self):
        # Values changed after signing break the signature; a block added in the certificate
        # table, which the signature does not cover, changes nothing that starts; bytes after
        # the table are refused.
        made = self.made(OTHER_LAUNCHER)
        keys = self.signing_keys()
        signed = self.sign(made, keys).read_bytes()
        start = made.read_bytes().rindex(HEADER)
        changed = signed[: start + len(HEADER) + 11] + signed[start + len(HEADER) + 11 :].replace(
            b"fyx", b"evl", 1
        )
        self.assertNotEqual(changed, signed)
        (made.parent / "changed.exe").write_bytes(changed)
        current, calculated = self.digests(made.parent / "changed.exe", keys)
        self.assertNotEqual(current, calculated)

        evil = [record(b"evil.exe"), record(b"./.libs/qn-evil.cc")]
        evil += [record(b"C:/evil/bin;"), record(b"C:/evil/bin;"), record(b"#!/bin/sh\n")]
        # The table's directory and its one certificate's length both grown over the block.
        address, size = pe.directory(signed, CERTIFICATES)
        grown = size + len(block(evil))
        inside = bytearray(pe.with_directory(signed + block(evil), CERTIFICATES, address, grown))
        struct.pack_into("<I", inside, address, grown)
        (made.parent / "inside.exe").write_bytes(inside)
        current, calculated = self.digests(made.parent / "inside.exe", keys)
        self.assertEqual(current, calculated)
        exe = self.make_tree(OTHER_LAUNCHER, image=made.parent / "inside.exe")
        result = self.launch(exe, ["--qn-debug"], env={"QN_SHOW": "PATH"})
        self.assertEqual(result.status, 0, result)
        self.assertIn(
            b"(main) quenlo target name: %s" % encode(target_file(OTHER_LAUNCHER)), result.stderr
        )
        self.assertNotIn(b"evil", result.stderr + result.stdout)

        exe.write_bytes(signed + block(evil))
        result = self.launch(exe, [])
        self.assertEqual(result.status, 1, result)
        self.assertIn(b"this launcher holds bytes after its values", result.stderr)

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
