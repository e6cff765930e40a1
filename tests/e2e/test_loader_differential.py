"""The launcher's model of the loader against Wine's loader, on random DLL graphs from a fixed
seed: each target started directly, with what Wine's loader did logged, then listed and started
through a launcher. The status, the path of every DLL that Wine loaded, the entry points that it
found missing and the DLL that the launcher's line blames must agree with what Wine did.

Where Wine departs from Windows' documented rules the model follows Windows; DEPARTURES names
each such case with its reason, and the graphs avoid or allow for them."""
import random
import re
import shutil
import sys
import unittest
from dataclasses import dataclass, field
from pathlib import Path

import pe
from config import LOADER_LAUNCHER, WHOLE_SAMPLE, WINDOWS, WINEPREFIX
from harness import NEWLINE, TreeTestCase, host_path, run, target_file

DLL_NOT_FOUND, DLL_INIT_FAILED = 0xC0000135, 0xC0000142
SEED = 39
# The first quarter of the graphs, of both widths too, where the whole sample is not drawn.
GRAPHS = 400 if WHOLE_SAMPLE else 100

DEPARTURES = {
    "stubbed entry points": "Wine starts a program whose imports it cannot resolve and sets each "
    "missing entry point to a stub; Windows ends the start with 0xC0000139. The test compares "
    "the entry points that Wine logs as missing with those that the model lists, not statuses.",
    "forwarder loops": "Wine's loader follows a forwarder that leads round in a loop until its "
    "stack overflows; Windows ends the start. The graphs hold no loop (the unit tests do).",
    "builtin DLLs": "Wine prefers its own builtin DLL to a copy of one of its names in the "
    "program's directory, which Windows would load. No DLL of a graph has such a name.",
    "copies of the system's own DLLs": "Wine takes its builtin kernelbase.dll and winmm.dll "
    "whatever copy lies beside the target, where Windows takes the loaded kernelbase.dll and an "
    "API set's host from the system directory: the same DLL either way, which the test checks by "
    "the status alone.",
    "images without code": "Wine maps a DLL that holds no code whatever its machine. Every DLL "
    "of a graph holds code, as every real one does.",
}

# Cases where Wine and the model might have been thought to part, decided from the loader's
# documented behaviour; neither is a departure. The graphs draw the second; test_dlls starts the
# first under Wine.
DECIDED = {
    "an API set that the schema lacks, with a file of its name": "The loader looks a name up in "
    "the schema first and, when the schema does not resolve it, treats it as any other DLL name, "
    "looked for in the search order: that is how programs brought the UCRT's API set DLLs along "
    "to Windows 7 and 8.1. Wine loads such a file too. The model lists the file.",
    "a forwarder to a missing DLL beside a plainly missing import": "The loader maps every DLL "
    "that the imports name before it binds any import, and looks for a forwarder's DLL only while "
    "it binds: a missing imported DLL ends the start first. Wine stops there too. The line names "
    "the imported DLL.",
}

# Where a graph's DLLs may lie, in the loader's order: the target's own directory, the launcher's
# library and program directories (first on PATH), the 16-bit system directory, a directory
# that the caller's PATH names; and, imported by its full path, a directory that nothing
# searches.
PLACES = ("app", "sys16", "lib", "bin", "path")
ROOT = "qn-loader-diff"


@dataclass
class Dll:
    name: str
    exports: list
    forwarders: dict = field(default_factory=dict)
    imports: list = field(default_factory=list)
    # (place, exports or None for all, wrong width): copies in the order in which they are put.
    copies: list = field(default_factory=list)
    by_path: bool = False
    # Its DllMain returns FALSE.
    refuses: bool = False


def random_graph(rng, number):
    """A target's imports and its DLLs: a few DLLs that import and forward to later ones (no
    loop), some missing, some in several places (one of the other width, one that lacks an
    entry point), some imported by their full path, some delay-loaded; and API sets."""
    count = rng.randint(1, 6)
    dlls = [Dll("qd%03d%s.dll" % (number, "abcdef"[n]), []) for n in range(count)]
    for n, dll in enumerate(dlls):
        dll.exports = ["e%d" % k for k in range(rng.randint(1, 4))]
        later = dlls[n + 1 :]
        for export in dll.exports[1:]:
            if later and rng.random() < 0.25:
                other = rng.choice(later)
                dll.forwarders[export] = "%s.%s" % (other.name[:-4], rng.choice(["e0", "e9"]))
        for other in later:
            if rng.random() < 0.35:
                dll.imports.append((other.name, [rng.choice(["e0", "e1", "e9"])]))
        if rng.random() < 0.1:
            continue  # nowhere
        places = rng.sample(PLACES, rng.randint(1, 2))
        for k, place in enumerate(places):
            wrong_width = k == 0 and len(places) > 1 and rng.random() < 0.3
            fewer = k > 0 and rng.random() < 0.5
            dll.copies.append((place, dll.exports[:1] if fewer else None, wrong_width))
    # Imported by its full path: the first DLL, at times, from a directory that no search reaches.
    if rng.random() < 0.15 and dlls[0].copies:
        dlls[0].by_path = True
        dlls[0].copies = [("abs", None, False)]
    imports, delayed = [], []
    imported_by_dlls = {name for dll in dlls for name, _ in dll.imports}
    for dll in dlls:
        if rng.random() < 0.6 or dll is dlls[0]:
            name = "C:\\%s\\abs\\%s" % (ROOT, dll.name) if dll.by_path else dll.name
            entries = [(e, rng.randint(0, 3)) for e in rng.sample(dll.exports, 1)]
            if rng.random() < 0.15:
                entries.append("missing_%d" % number)
            if rng.random() < 0.1:
                entries.append(1 + len(dll.exports) + 1)  # an ordinal past the exports
            # Delay-loaded only when nothing else imports it: what a start needs stays apart.
            delay = rng.random() < 0.15 and not dll.by_path and dll.name not in imported_by_dlls
            (delayed if delay else imports).append((name, entries))
    roll = rng.random()
    if roll < 0.1:
        imports.append(("api-ms-win-core-synch-l1-2-0.dll", ["Sleep"]))
    elif roll < 0.15:
        imports.append(("api-ms-win-core-synch-l1-2-0.dll", ["QnNoSuchFunction"]))
    elif roll < 0.2:
        imports.append(("api-ms-win-qn-bogus-l1-1-0.dll", ["x"]))
    return dlls, imports, delayed


def unusual(rng, number, dlls, imports):
    """What few graphs have, drawn from `rng` (of the graph alone, so that the graphs stay as
    they are): a DLL named beyond ASCII (in the code page the loader reads names in), an import
    of nothing (which the loader skips), the import table ended early by a descriptor without an
    address table, copies of the system's own DLLs beside the target that lack what it imports
    (kernelbase.dll, which every process has loaded first; an API set's host), and a DLL whose
    DllMain returns FALSE (each copy of it). Changes the graph; returns the kinds drawn, the
    descriptor that ends the table (None: none) and the copies beside the target as {name: image
    arguments}."""
    kinds, ended, beside = [], None, {}
    forwarded = {target.split(".")[0].lower() for dll in dlls for target in dll.forwarders.values()}
    plain = [dll for dll in dlls if not dll.by_path and dll.name[:-4].lower() not in forwarded]
    if plain and rng.random() < 0.1:
        kinds.append("names beyond ASCII")
        dll = rng.choice(plain)
        old, new = dll.name, dll.name[:-5] + "\u00e9" + dll.name[-5:]
        dll.name = new
        for each in dlls:
            each.imports = [
                (new if name == old else name, entries) for name, entries in each.imports
            ]
        imports[:] = [(new if name == old else name, entries) for name, entries in imports]
    if rng.random() < 0.1:
        kinds.append("imports of nothing")
        imports.insert(rng.randint(0, len(imports)), ("qd%03dnothing.dll" % number, []))
    if rng.random() < 0.08:
        kinds.append("copies of loaded modules")
        imports.append(("kernelbase.dll", ["Sleep"]))
        beside["kernelbase.dll"] = {"exports": ["x"], "code": True}
    if rng.random() < 0.08:
        kinds.append("API set hosts beside the target")
        imports.append(("api-ms-win-mm-time-l1-1-0.dll", ["timeGetTime"]))
        beside["winmm.dll"] = {"exports": ["x"], "code": True}
    if len(imports) > 1 and rng.random() < 0.1:
        kinds.append("table ended early")
        ended = rng.randint(1, len(imports) - 1)
    placed = [dll for dll in dlls if dll.copies]
    if placed and rng.random() < 0.08:
        kinds.append("DllMain fails")
        rng.choice(placed).refuses = True
    return kinds, ended, beside


def in_code_page(imports):
    """The import list with each name beyond ASCII as the loader reads it: in the system's code
    page, 1252 in Wine's prefix here."""
    return [
        (name if name.isascii() else name.encode("cp1252"), entries) for name, entries in imports
    ]


def listed_dlls(listing):
    """From --qn-dlls: {lower name: (path or None, delay-loaded, API set host)} and the set of
    (lower DLL name, entry point or ordinal, lower importer) that it lists missing."""
    dlls, missing, current = {}, set(), None
    for row in listing.decode("utf-8", "replace").split("\r\n"):
        top = re.match(r"  (\S.*?) => (.*?)(?: \(([^)]*)\))?(?: <- .*)?$", row)
        if top and not row.startswith("   "):
            # By its file's name: a graph's names are unique, some imported by their path.
            current = top.group(1).lower().rsplit("\\", 1)[-1]
            where, notes = top.group(2), top.group(3) or ""
            host = where[len("API set of ") :].lower() if where.startswith("API set of ") else None
            path = None if where.startswith(("not found", "API set of")) else where
            if path and path.startswith("\\") and not path.startswith("\\\\"):
                path = "C:" + path  # a path of the current drive, which is C:
            dlls[current] = (path, "delay-loaded" in notes, host)
            continue
        entry = re.match(r"    missing: #?(\S+) <- (\S+)", row)
        if entry and current is not None:
            missing.add((current, entry.group(1), entry.group(2).lower().rsplit("\\", 1)[-1]))
    return dlls, missing


def wine_log(stderr):
    """From Wine's log: {lower name: path} of the DLLs loaded from files, the DLLs not found,
    and the (lower DLL name, entry point) that it stubbed."""
    # Wine writes the names of paths escaped, in ASCII, and the names of imports as the image
    # holds them: in the system's code page, 1252 here.
    text = stderr.decode("cp1252", "replace")
    loaded = {}
    for quoted in re.findall(r'Loaded L"((?:[^"\\]|\\.)*)" at [0-9A-Fa-f]+: native', text):
        # Wine's debug strings double a backslash and write a character beyond ASCII as "\xxxx".
        path = re.sub(
            r"\\(\\|[0-9a-f]{4})",
            lambda m: "\\" if m.group(1) == "\\" else chr(int(m.group(1), 16)),
            quoted,
        )
        loaded[path.rsplit("\\", 1)[-1].lower()] = path
    not_found = {n.lower() for n in re.findall(r"Library (\S+) \(which is needed by", text)}
    stubbed = {
        (dll.lower().rsplit("\\", 1)[-1], entry)
        for dll, entry in re.findall(
            r"No implementation for (\S+?\.dll)\.(\S+) imported from", text
        )
    }
    return loaded, not_found, stubbed


@unittest.skipUnless(WINDOWS, "Wine's loader")
class LoaderDifferentialTest(TreeTestCase):
    def setUp(self):
        self.root = Path(WINEPREFIX) / "drive_c" / ROOT
        shutil.rmtree(self.root, True)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.system16 = Path(WINEPREFIX) / "drive_c" / "windows" / "system"
        self.system16.mkdir(exist_ok=True)
        # What a run that was ended before its clean-up left there would lie in every graph's way.
        for stale in self.system16.glob("qd*.dll"):
            stale.unlink()

    def place_graph(self, number, wide, dlls, imports, delayed, ended=None, beside=None):
        """The target in a fresh tree, each DLL where the graph puts it; the launcher. The
        target's import table ends at descriptor `ended`, if any, whose address table is made 0;
        `beside` are images put beside it, by name."""
        exe = self.make_tree(LOADER_LAUNCHER, target=False)
        libs = exe.parent / ".libs"
        libs.mkdir()
        target = pe.build_image(
            program=True, pe32_plus=wide, imports=in_code_page(imports), delay_imports=delayed
        )
        if ended is not None:
            target = pe.broken(target, pe.import_descriptor(target, ended) + 16, "<I", 0)
        (libs / target_file(LOADER_LAUNCHER)).write_bytes(target)
        for name, arguments in (beside or {}).items():
            (libs / name).write_bytes(pe.build_image(pe32_plus=wide, **arguments))
        self.path_dir = self.new_dir()
        folders = {
            "app": libs,
            "sys16": self.system16,
            "lib": self.root / "lib",
            "bin": self.root / "bin",
            "path": self.path_dir,
            "abs": self.root / "abs",
        }
        for n, dll in enumerate(dlls):
            for place, exports, wrong_width in dll.copies:
                folder = folders[place]
                folder.mkdir(parents=True, exist_ok=True)
                image = pe.build_image(
                    code=True,
                    pe32_plus=wide != wrong_width,
                    exports=exports or dll.exports,
                    forwarders={
                        k: v for k, v in dll.forwarders.items() if k in (exports or dll.exports)
                    },
                    imports=in_code_page(dll.imports),
                    base=pe.image_base(wide != wrong_width) + 0x10000 * (n + 1),
                    stamp=number * 16 + n + 1,
                    dll_main_fails=dll.refuses,
                )
                (folder / dll.name).write_bytes(image)
                if place == "sys16":
                    self.addCleanup((folder / dll.name).unlink, True)
        return exe

    def test_model_agrees_with_wines_loader(self):
        agreements, departures, totals, agreed = 0, {}, {}, {}
        rng = random.Random(SEED)
        for number in range(GRAPHS):
            wide = rng.random() < 0.5
            dlls, imports, delayed = random_graph(rng, number)
            drawn, ended, beside = unusual(
                random.Random("%d-%d" % (SEED, number)), number, dlls, imports
            )
            with self.subTest(graph=number):
                shutil.rmtree(self.root, True)
                (self.root / "lib").mkdir(parents=True)
                if rng.random() < 0.5:
                    (self.root / "bin").mkdir()
                exe = self.place_graph(number, wide, dlls, imports, delayed, ended, beside)
                search = "C:\\windows\\system32;" + host_path(self.path_dir)
                configured = "\\%s\\lib;\\%s\\lib;\\%s\\bin;" % (ROOT, ROOT, ROOT)
                target = exe.parent / ".libs" / target_file(LOADER_LAUNCHER)
                direct = run(
                    target,
                    [host_path(target)],
                    cwd="C:\\",
                    env={"PATH": configured + search, "WINEDEBUG": "+loaddll,warn+module"},
                )
                listed = self.launch(exe, ["--qn-dlls"], cwd="C:\\", env={"PATH": search})
                started = self.launch(exe, [], cwd="C:\\", env={"PATH": search})
                spec = "\n".join(
                    [
                        "graph %d, %s-bit: imports %r, delayed %r, ended at %r, beside %r"
                        % (number, 64 if wide else 32, imports, delayed, ended, sorted(beside))
                    ]
                    + ["  %r" % dll for dll in dlls]
                )
                # Each graph by the kinds that it has, counted before it is compared, and again
                # once it agrees.
                present = [
                    kind
                    for kind, here in (
                        ("32-bit", not wide),
                        ("not started", direct.status != 0),
                        ("ended by a DllMain", direct.status == DLL_INIT_FAILED),
                        ("API sets", "api-ms-" in spec),
                        ("imports by path", any(dll.by_path for dll in dlls)),
                        ("other width first", "True)" in spec),
                        ("16-bit system directory", "'sys16'" in spec),
                        ("forwarders", any(dll.forwarders for dll in dlls)),
                        ("delay-loads", bool(delayed)),
                    )
                    if here
                ] + drawn
                for kind in ["all"] + present:
                    totals[kind] = totals.get(kind, 0) + 1
                kinds = self.compare(spec, direct, listed, started)
                agreements += 1
                for kind in kinds:
                    departures[kind] = departures.get(kind, 0) + 1
                for kind in ["all"] + present:
                    agreed[kind] = agreed.get(kind, 0) + 1
        print(
            "\n%d graphs, %d agree (by kind, agree/total: %s); Wine's departures allowed for: %s"
            % (
                GRAPHS,
                agreements,
                ", ".join("%s %d/%d" % (k, agreed.get(k, 0), n) for k, n in totals.items()),
                ", ".join("%s %d" % kv for kv in sorted(departures.items())),
            ),
            file=sys.stderr,
        )

    def compare(self, number, direct, listed, started):
        """Checks one graph; returns the departures of Wine's that it allowed for."""
        model, model_missing = listed_dlls(listed.stdout)
        loaded, not_found, stubbed = wine_log(direct.stderr)
        context = (
            number,
            direct.status,
            listed.stdout.decode("utf-8", "replace"),
            direct.stderr[-3000:],
        )
        # The launcher hands its target's status back, whatever it is.
        self.assertEqual(started.status, direct.status, context)
        # Each DLL of the graph that Wine loaded from a file is the model's, from the same path;
        # and of a start that succeeded, Wine loaded every one that the model says it needs.
        for name, path in loaded.items():
            if not name.startswith("qd"):
                continue
            self.assertIn(name, model, context)
            self.assertEqual((model[name][0] or "").lower(), path.lower(), context)
        if direct.status in (0, DLL_INIT_FAILED):
            for name, (path, delay_loaded, _) in model.items():
                if name.startswith("qd") and path and not delay_loaded:
                    self.assertIn(name, loaded, context)
        # The entry points that Wine stubbed are those that the model lists missing, API sets by
        # their hosts; the model lists none that a start does not need.
        hosts = {name: entry[2] for name, entry in model.items() if entry[2]}
        needed_missing = {
            (dll, entry)
            for dll, entry, importer in model_missing
            if not model.get(dll, (None, False, None))[1]
            and not model.get(importer, (None, False, None))[1]
        }
        wine_missing = {(hosts.get(dll, dll), entry) for dll, entry in stubbed}
        departures = ["stubbed entry points"] if stubbed else []
        if direct.status == DLL_NOT_FOUND:
            # Wine gave up at a DLL it did not find, before the entry points of what came after.
            self.assertLessEqual(wine_missing, needed_missing, context)
        else:
            self.assertEqual(needed_missing, wine_missing, context)
        if direct.status == DLL_NOT_FOUND:
            self.assertEqual(listed.status, 2, context)
            line = re.search(rb":330: ERROR: (\S+), imported by", started.stderr)
            self.assertIsNotNone(line, context)
            self.assertIn(line.group(1).decode().lower(), not_found, context)
        else:
            # A DLL that refuses to start is no fault of the resolution, which the list shows
            # whole; one line says why the target ended.
            self.assertIn(direct.status, (0, DLL_INIT_FAILED), context)
            self.assertEqual(
                re.sub(rb"^\S*:330: ", b"", started.stderr),
                b"ERROR: the target ended with 0xC0000142: a DLL that it loads failed to "
                b"initialize (its DllMain returned FALSE); --qn-dlls lists them." + NEWLINE
                if direct.status
                else b"",
                context,
            )
            self.assertEqual(listed.status, 2 if needed_missing else 0, context)
        self.assertNotIn(b"\n\n", listed.stdout.replace(NEWLINE, b"\n"))
        return departures


if __name__ == "__main__":
    unittest.main()
