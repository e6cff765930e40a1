"""Where a Windows launcher's bytes go: by room (folder, and file of the loader) from the link map
that the build writes beside each of this project's launchers, and symbol by symbol between two
builds, so that what a change costs is seen in review.

  python3 scripts/sizes.py rooms [BUILD]       bytes by room of the template and the deliverables
                                               of BUILD (build/windows by default), as a table
  python3 scripts/sizes.py compare OLD NEW     symbol by symbol, OLD and NEW each a launcher with
                                               its symbols (an .exe of a build folder) or a commit,
                                               which is built first ([--preset windows] [--target
                                               quenlo-template])
"""
import argparse
import collections
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
TEMPLATE = "quenlo-template"
# The sections of an image that take bytes of its file and that the objects fill: the code, its
# data, its unwind tables (.eh_frame on 32-bit), its imports and resources. The linker's own
# (the relocations) are counted with the headers.
FILE_SECTIONS = (".text", ".rdata", ".data", ".pdata", ".xdata", ".eh_frame", ".idata", ".rsrc")
# A room, by the path of the object that a section comes from: the first pattern that matches.
ROOMS = [
    (r"/launcher/template_values\.cc\.obj$", "launcher/ (the template's reader)"),
    (r"/loader/file_layout\.cc\.obj$", "launcher/ (the template's reader)"),
    (r"/launcher/", "launcher/"),
    (r"/loader/(\w+)\.cc\.obj$", r"loader/\1.cc"),
    (r"/support/", "support/"),
    (r"\.rc\.res$", "platform/ (the manifest)"),
    (r"/platform/", "platform/"),
    (r"/(generated/[^/]+/launcher_values|template/launcher_constants)\.cc\.obj$", "the values"),
    (r"lib(msvcrt|ucrt|ucrtbase|api-ms-win-crt-[\w-]+|kernel32)\w*\.a\(", "imports"),
]
HEADERS = "headers, relocations and alignment"


def room_of(path):
    for pattern, room in ROOMS:
        found = re.search(pattern, path)
        if found:
            return found.expand(room)
    return "the toolchain's libraries"


def map_rooms(map_file):
    """The bytes of each room in the file-backed sections of the link map at `map_file`."""
    rooms = collections.Counter()
    pending = None  # a section's name alone on its line: its address, size and file follow
    output = None
    for line in map_file.read_text(encoding="utf-8", errors="replace").splitlines():
        top = re.match(r"^(\.\w+)\s", line)
        if top:
            output = top.group(1)
            continue
        if pending is not None:
            line, pending = pending + line, None
        found = re.match(r"^ (\.[\w$.]+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if not found:
            named = re.match(r"^ (\.[\w$.]+)$", line)
            pending = named.group(1) if named else None
            continue
        size = int(found.group(2), 16)
        if output in FILE_SECTIONS and size > 0:
            rooms[room_of(found.group(3))] += size
    return rooms


def rooms_table(build):
    """Bytes by room of the stripped template launcher and the deliverables of `build`: a header
    and rows; the sections' padding and the image's headers are the rest of each file."""
    names = [TEMPLATE] + sorted(
        p.stem for p in build.glob("*.map") if p.stem not in (TEMPLATE, TEMPLATE + "-gui")
    )
    columns = {}
    for name in names:
        rooms = map_rooms(build / (name + ".map"))
        stripped = stripped_size(build, build / (name + ".exe"))
        rooms[HEADERS] = stripped - sum(rooms.values())
        rooms["the whole file, stripped"] = stripped
        columns[name] = rooms
    order = sorted({r for c in columns.values() for r in c}, key=room_order)
    header = ["room"] + ["%s (template launcher)" % n if n == TEMPLATE else n for n in names]
    return header, [[room] + [columns[n].get(room, 0) for n in names] for room in order]


def room_order(room):
    for rank, first in enumerate(
        ("launcher/", "loader/", "support/", "platform/", "the values", "imports", "the toolchain")
    ):
        if room.startswith(first):
            return (rank, room)
    return (9 if room == HEADERS else 10, room)


def cache_value(build, name):
    for line in (build / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise SystemExit("%s: no %s in its CMakeCache.txt" % (build, name))


def stripped_size(build, exe):
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / exe.name
        subprocess.run([cache_value(build, "CMAKE_STRIP"), "-o", str(out), str(exe)], check=True)
        return out.stat().st_size


def symbols(nm, exe):
    """Size by name of the functions and data of `exe`; string literals and other unnamed
    constants together under their section's name."""
    out = subprocess.run(
        [nm, "--size-sort", "-S", "-C", str(exe)], check=True, capture_output=True, text=True
    ).stdout
    sizes = collections.Counter()
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "tTrRdDbB":
            sizes[symbol_key(parts[3])] += int(parts[1], 16)
    return sizes


def symbol_key(name):
    """A symbol's name as the comparison matches it: without its parameters and anonymous
    namespace, which change when a type moves, and a section's pieces (".xdata$f") as one."""
    if name.startswith("."):
        return name.split("$")[0]
    name = name.replace("(anonymous namespace)::", "")
    return name.split("(")[0] if "(" in name else name


def built(what, preset, target, scratch):
    """The launcher `what` names: a file as it is, or a commit's, built in a worktree of it."""
    if Path(what).is_file():
        return Path(what)
    commit = subprocess.run(
        ["git", "-C", str(SOURCE), "rev-parse", "--verify", what + "^{commit}"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout.strip()
    tree = scratch / commit[:12]
    product = tree / "build" / (target + ".exe")
    if tree.exists():  # both names are of one commit, built already
        return product
    subprocess.run(
        ["git", "-C", str(SOURCE), "worktree", "add", "--detach", str(tree), commit],
        check=True,
        capture_output=True,
    )
    subprocess.run(
        ["cmake", "--preset", preset, "-B", str(tree / "build"), "-DBUILD_TESTING=OFF"],
        cwd=tree,
        check=True,
        stdout=subprocess.DEVNULL,
    )
    subprocess.run(
        ["cmake", "--build", str(tree / "build"), "--target", target],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return product


def compare(old, new, nm):
    """The lines of a comparison of two launchers, symbol by symbol, the largest change first."""
    a, b = symbols(nm, old), symbols(nm, new)
    changed = [(b[k] - a[k], k) for k in set(a) | set(b) if a[k] != b[k]]
    added = sum(1 for k in b if k not in a)
    removed = sum(1 for k in a if k not in b)
    grown = sum(1 for d, k in changed if d > 0 and k in a and k in b)
    shrunk = sum(1 for d, k in changed if d < 0 and k in a and k in b)
    up = sum(d for d, _ in changed if d > 0)
    down = sum(d for d, _ in changed if d < 0)
    lines = [
        "add/remove: %d/%d grow/shrink: %d/%d up/down: %d/%d (%d)"
        % (added, removed, grown, shrunk, up, down, up + down),
        "%-60s %7s %7s %7s" % ("symbol", "old", "new", "delta"),
    ]
    for delta, name in sorted(changed, key=lambda c: (-abs(c[0]), c[1])):
        lines.append("%-60s %7d %7d %+7d" % (name[:60], a[name], b[name], delta))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    verbs = parser.add_subparsers(dest="verb", required=True)
    rooms = verbs.add_parser("rooms")
    rooms.add_argument("build", nargs="?", default=str(SOURCE / "build" / "windows"))
    both = verbs.add_parser("compare")
    both.add_argument("old")
    both.add_argument("new")
    both.add_argument("--preset", default="windows")
    both.add_argument("--target", default=TEMPLATE)
    arguments = parser.parse_args()
    if arguments.verb == "rooms":
        header, rows = rooms_table(Path(arguments.build))
        print("| " + " | ".join(header) + " |")
        print("|---" * len(header) + "|")
        for row in rows:
            print("| " + " | ".join([row[0]] + ["{:,}".format(v) for v in row[1:]]) + " |")
        return 0
    nm = shutil.which("x86_64-w64-mingw32-nm" if "i686" not in arguments.preset else "")
    nm = nm or shutil.which("i686-w64-mingw32-nm")
    scratch = Path(tempfile.mkdtemp(prefix="quenlo-sizes-"))
    try:
        old = built(arguments.old, arguments.preset, arguments.target, scratch)
        new = built(arguments.new, arguments.preset, arguments.target, scratch)
        print("\n".join(compare(old, new, nm)))
    finally:
        for tree in scratch.iterdir():
            subprocess.run(
                ["git", "-C", str(SOURCE), "worktree", "remove", "--force", str(tree)],
                capture_output=True,
            )
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
