"""The packing of a launcher's largest values (cmake/packed_text.cmake) against a plain
reference of the same rule: at each place the longest earlier match of 3 to 130 bytes that begins
in the 16 KiB before it, the earliest of those, else a literal byte. The packer's own speed comes
from how it searches; what it writes must be what the rule says, byte for byte, for the texts of
every launcher of the build and for texts that cross its buffer's steps."""
import random
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from config import BUILD_DIR, CMAKE, SANITIZED, SOURCE_DIR, WINDOWS
from harness import SCRATCH, generated_launchers, launcher_values

WINDOW, LONGEST = 16384, 130


def reference_pack(data):
    out = bytearray()
    at = literals = 0

    def flush(end):
        for first in range(literals, end, 128):
            run = data[first : min(first + 128, end)]
            out.append(len(run) - 1)
            out.extend(run)

    while at < len(data) - 2:
        start = max(0, at - WINDOW)
        best = distance = 0
        for length in range(3, min(LONGEST, len(data) - at) + 1):
            place = data.find(data[at : at + length], start, at + length - 1)
            if place < 0:
                break
            best, distance, start = length, at - place, place
        if best == 0:
            at += 1
            continue
        flush(at)
        out.extend((0x80 + best - 3, distance & 0xFF, distance >> 8))
        at += best
        literals = at
    flush(len(data))
    return bytes(out)


def unpack(packed, size):
    text = bytearray()
    at = 0
    while len(text) < size:
        code = packed[at]
        if code < 0x80:
            text.extend(packed[at + 1 : at + 2 + code])
            at += code + 2
        else:
            distance = packed[at + 1] | packed[at + 2] << 8
            for _ in range(code - 0x80 + 3):
                text.append(text[-distance])
            at += 3
    return bytes(text[:size])


def cmake_pack(texts):
    """Each text packed by the packer, in one cmake process."""
    with tempfile.TemporaryDirectory(dir=SCRATCH) as name:
        return _cmake_pack(texts, Path(name))


def _cmake_pack(texts, folder):
    script = ["include([==[%s]==])" % (SOURCE_DIR / "cmake" / "packed_text.cmake")]
    for n, text in enumerate(texts):
        (folder / ("%d.txt" % n)).write_bytes(text)
        script.append(
            'file(READ [==[{0}/{1}.txt]==] text)\n_quenlo_pack(packed "${{text}}")\n'
            'file(WRITE [==[{0}/{1}.hex]==] "${{packed}}")'.format(folder, n)
        )
    (folder / "pack.cmake").write_text("\n".join(script) + "\n")
    subprocess.run([CMAKE, "-P", str(folder / "pack.cmake")], check=True, timeout=120)
    return [bytes.fromhex((folder / ("%d.hex" % n)).read_text()) for n in range(len(texts))]


def mixed_text(rng, size):
    """Words of a wrapper script and its directories, with noise between them."""
    words = [b"/opt/fyx-deps/mingw64-rel/", b"lib", b"bin", b"PATH=", b"$thisdir/", b":", b"\n"]
    words += ["/\u0434\u0435\u043f/\u4e2d".encode(), b"if test ", b"'\\''"]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.7:
            out += rng.choice(words)
        else:
            out += bytes(rng.choice(b"abcdefgh0123456789-._/ ") for _ in range(rng.randint(1, 9)))
    return bytes(out[:size])


@unittest.skipIf(WINDOWS or SANITIZED, "the packer is alike for every build: the host's tests it")
class PackingTest(unittest.TestCase):
    def test_the_launchers_of_this_build(self):
        for name in generated_launchers():
            with self.subTest(name):
                values = launcher_values(name)
                script = (BUILD_DIR / "generated" / name / "wrapper-script.sh").read_bytes()
                lists = (values["program_dirs"] + "\n" + values["library_dirs"]).encode()
                source = (BUILD_DIR / "generated" / name / "launcher_values.cc").read_text()
                array = re.search(r"packed_values\[\] = \{(.*?)\};", source, re.S).group(1)
                packed = bytes(int(byte, 16) for byte in re.findall(r"0x([0-9a-f]{2})", array))
                self.assertEqual(packed, reference_pack(lists + b"\n" + script))

    def test_texts_that_cross_the_window_and_the_steps(self):
        rng = random.Random(38)
        texts = [b"a", b"ab", b"abc", b"abcabc", b"x" * 300, bytes(range(32, 127)) * 3]
        texts += [mixed_text(rng, size) for size in (5000, 17400, 18500, 40000)]
        texts += [b"ab" * 9000 + b"abc" * 3000, rng.randbytes(300).replace(b"\0", b"0")]
        for text, packed in zip(texts, cmake_pack(texts)):
            with self.subTest(size=len(text)):
                self.assertEqual(packed, reference_pack(text))
                self.assertEqual(unpack(packed, len(text)), text)


if __name__ == "__main__":
    unittest.main()
