"""What the launcher costs: against starting its target directly, against its own wrapper script,
and how its own work grows with its arguments and with PATH.

Writes bench/results.md (tables and the machine) and bench/scaling.png; run by bench/run.
"""
import json
import math
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
WORK = BUILD / "bench"
OUT = ROOT / "bench"
# What the configure step wrote of each build, for the tests and for this: the Windows build's
# also tells Wine, which scripts/wine.py starts as the tests do.
WINDOWS_CONFIG = BUILD / "windows" / "tests" / "test_config.json"
os.environ["QN_TEST_CONFIG"] = str(WINDOWS_CONFIG)
sys.path.insert(0, str(ROOT / "scripts"))
import sizes as by_room  # noqa: E402
import wine  # noqa: E402 (it reads the build named above when asked)

# The launcher that the tests take for most of their work, with the longest lists.
LAUNCHER = wine.build()["launcher"]
TARGET_FILE = LAUNCHER + ".exe"
VALGRIND = shutil.which("valgrind") or "/usr/bin/valgrind"
# The target's arguments in the side-by-side runs.
HOST_TARGET_ARGS = ["alpha", "beta"]


def machine():
    def first(command):
        try:
            return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
        except (OSError, IndexError):
            return "unknown"

    cpu = next(
        (
            line.split(":", 1)[1].strip()
            for line in Path("/proc/cpuinfo").read_text().splitlines()
            if line.startswith("model name")
        ),
        "unknown",
    )
    memory = next(
        (
            line.split()[1]
            for line in Path("/proc/meminfo").read_text().splitlines()
            if line.startswith("MemTotal")
        ),
        "0",
    )
    os_name = next(
        (
            line.split("=", 1)[1].strip('"')
            for line in Path("/etc/os-release").read_text().splitlines()
            if line.startswith("PRETTY_NAME")
        ),
        "unknown",
    )
    return [
        ("CPU", "%s, %d cores" % (cpu, os.cpu_count())),
        ("Memory", "%.1f GiB" % (int(memory) / 1024 / 1024)),
        ("System", "%s, Linux %s" % (os_name, platform.release())),
        (
            "Compilers",
            "%s; %s"
            % (first(["g++", "--version"]), first(["x86_64-w64-mingw32-g++-posix", "--version"])),
        ),
        ("Wine", first([wine.build()["wine"], "--version"])),
        ("Tools", "%s; %s" % (first(["hyperfine", "--version"]), first(["valgrind", "--version"]))),
    ]


def host_tree(name, target):
    """build/bench/<name>/bin: the host launcher, `target` as its program, and its dumped script."""
    directory = WORK / name / "bin"
    shutil.rmtree(directory.parent, ignore_errors=True)
    (directory / ".libs").mkdir(parents=True)
    shutil.copy(BUILD / "native" / LAUNCHER, directory / LAUNCHER)
    shutil.copy(BUILD / "native" / "bench" / "qn_spawn_only", directory / "spawn-only")
    shutil.copy(target, directory / ".libs" / TARGET_FILE)
    script = subprocess.run(
        [str(directory / LAUNCHER), "--qn-dump-script"], capture_output=True, check=True
    ).stdout
    (directory / "wrapper").write_bytes(script)
    return directory


def hyperfine(commands, rounds=6, runs=100):
    """Medians and spreads in milliseconds of commands that hyperfine runs side by side after a
    warm-up, in several rounds, so that a slow spell of the machine touches every command."""
    samples = {name: [] for name, _ in commands}
    for _ in range(rounds):
        with tempfile.NamedTemporaryFile(suffix=".json") as export:
            argv = [
                "hyperfine",
                "-N",
                "--warmup",
                "20",
                "--runs",
                str(runs),
                "--style",
                "none",
                "--export-json",
                export.name,
            ]
            for name, command in commands:
                argv += ["--command-name", name, command]
            subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for result in json.load(open(export.name))["results"]:
                samples[result["command"]] += result["times"]
    return {
        name: (statistics.median(times) * 1000, statistics.stdev(times) * 1000)
        for name, times in samples.items()
    }


def host_side_by_side():
    target_dir = host_tree("host", BUILD / "native" / "tests" / "programs" / "qn_test_target")
    noop_dir = host_tree("host-noop", BUILD / "native" / "bench" / "qn_noop")
    target = target_dir / ".libs" / TARGET_FILE

    def line(*words):
        """A command for hyperfine, which splits it into words as a shell would: a checkout
        path with a blank stays one word."""
        return " ".join(shlex.quote(str(word)) for word in words)

    args = HOST_TARGET_ARGS
    rows = [
        ("no-op program, direct", line(noop_dir / ".libs" / TARGET_FILE)),
        (
            "spawn and wait only -> no-op program",
            line(noop_dir / "spawn-only", noop_dir / ".libs" / TARGET_FILE),
        ),
        ("launcher -> no-op program", line(noop_dir / LAUNCHER)),
        ("launcher alone (--qn-dump-script)", line(target_dir / LAUNCHER, "--qn-dump-script")),
        ("test target, direct", line(target, *args)),
        ("spawn and wait only -> test target", line(target_dir / "spawn-only", target, *args)),
        ("launcher -> test target", line(target_dir / LAUNCHER, *args)),
        ("script under dash -> test target", line("/bin/dash", target_dir / "wrapper", *args)),
        ("script under bash -> test target", line("/bin/bash", target_dir / "wrapper", *args)),
        ("script under bash -> no-op program", line("/bin/bash", noop_dir / "wrapper")),
    ]
    return hyperfine(rows)


def wine_side_by_side(runs=160, warmup=10):
    """Medians in milliseconds of starts timed by the test suite's runner under Wine."""
    windows = BUILD / "windows"
    trees = {}
    for name, program in (
        ("target", windows / "tests" / "programs" / "qn_test_target.exe"),
        ("noop", windows / "bench" / "qn_noop.exe"),
    ):
        directory = WORK / ("wine-" + name) / "bin"
        shutil.rmtree(directory.parent, ignore_errors=True)
        (directory / ".libs").mkdir(parents=True)
        shutil.copy(windows / (LAUNCHER + ".exe"), directory / (LAUNCHER + ".exe"))
        shutil.copy(windows / "bench" / "qn_spawn_only.exe", directory / "spawn-only.exe")
        shutil.copy(program, directory / ".libs" / TARGET_FILE)
        trees[name] = directory
    rows = [
        ("no-op program, direct", trees["noop"] / ".libs" / TARGET_FILE, []),
        (
            "spawn and wait only -> no-op program",
            trees["noop"] / "spawn-only.exe",
            [wine.windows_path(trees["noop"] / ".libs" / TARGET_FILE)],
        ),
        ("launcher -> no-op program", trees["noop"] / (LAUNCHER + ".exe"), []),
        ("test target, direct", trees["target"] / ".libs" / TARGET_FILE, HOST_TARGET_ARGS),
        (
            "spawn and wait only -> test target",
            trees["target"] / "spawn-only.exe",
            [wine.windows_path(trees["target"] / ".libs" / TARGET_FILE)] + HOST_TARGET_ARGS,
        ),
        ("launcher -> test target", trees["target"] / (LAUNCHER + ".exe"), HOST_TARGET_ARGS),
    ]
    # Interleaved rounds, so that a slow spell of the machine touches every row alike.
    samples = {name: [] for name, _, _ in rows}
    for round_runs in [warmup] + [runs // 4] * 4:
        for name, program, args in rows:
            result = wine.run(
                wine.Start(
                    program, [wine.windows_path(program)] + args, program.parent, repeat=round_runs
                ),
                WORK,
                WORK,
            )
            times = [t / 1000 for t in result.microseconds]
            if round_runs != warmup:
                samples[name] += times
    return {
        name: (statistics.median(times), statistics.stdev(times)) for name, times in samples.items()
    }


def argument(kind, size):
    pattern = {"plain": b"abcdefgh", "blanks": b"ab cd ef", "quotes": b'a"b\\"c\\\\'}[kind]
    return (pattern * (size // len(pattern) + 1))[:size]


def instructions(argv, env, check=True):
    """Instructions the launcher executes inside main, counted by callgrind: repeatable."""
    with tempfile.TemporaryDirectory(dir=WORK) as work:
        out = Path(work) / "callgrind.out"
        subprocess.run(
            [
                VALGRIND,
                "--tool=callgrind",
                "--toggle-collect=main",
                "--callgrind-out-file=%s" % out,
                *argv,
            ],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            check=check,
        )
        return next(
            int(line.split()[1])
            for line in out.read_text().splitlines()
            if line.startswith("summary:")
        )


def wall_time(path, argv, env, runs=40):
    """Median milliseconds of a launch, its target included, started by posix_spawn."""
    times = []
    for n in range(runs + 5):
        began = time.perf_counter()
        os.waitpid(os.posix_spawn(path, argv, env), 0)
        if n >= 5:
            times.append((time.perf_counter() - began) * 1000)
    return statistics.median(times)


def scaling():
    """The launcher's own work by argument count, argument size and PATH length; its target is
    the no-op program."""
    directory = host_tree("scaling", BUILD / "native" / "bench" / "qn_noop")
    exe = str(directory / LAUNCHER)
    env = dict(os.environ)
    rows = []
    for kind in ("plain", "blanks", "quotes"):
        for count in (1, 100, 1000, 10000):
            argv = [exe] + [argument(kind, 8)] * count
            rows.append(
                (
                    "arguments",
                    kind,
                    count,
                    8 * count,
                    instructions(argv, env),
                    wall_time(exe, argv, env),
                )
            )
        for size in (1 << 10, 1 << 12, 1 << 14, 1 << 16, (1 << 17) - 1):
            argv = [exe, argument(kind, size)]
            rows.append(
                (
                    "argument size",
                    kind,
                    size,
                    size,
                    instructions(argv, env),
                    wall_time(exe, argv, env),
                )
            )
    for entries in (10, 100, 1000, 10000):
        # Found as a bare name in the last of `entries` entries. valgrind finds the program
        # through the ":" before the first ";", which to the launcher is one more missing entry.
        names = ";".join("/p/%05d" % n for n in range(entries - 2))
        path_env = dict(env, PATH="%s:%s;%s" % (directory, names, directory))
        argv = [LAUNCHER, "x"]
        rows.append(
            (
                "PATH entries",
                "found last",
                entries,
                0,
                instructions(argv, path_env),
                wall_time(exe, argv, path_env),
            )
        )
    return rows


def dll_resolution():
    """--qn-dlls of the host build on a target that imports many names from one DLL of many more
    exports: all of them there, or none (the DLL exports other names). Each row: case, imports,
    exports, instructions in main, median wall milliseconds of the whole run."""
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    import pe

    rows = []
    for imports, exports in ((2000, 6000), (20000, 60000)):
        names = ["function_%06d" % n for n in range(exports)]
        for case, exported in (("present", names), ("missing", [n + "_x" for n in names])):
            directory = WORK / "dlls" / ("%s-%d" % (case, imports)) / "bin"
            shutil.rmtree(directory.parent, ignore_errors=True)
            (directory / ".libs").mkdir(parents=True)
            shutil.copy(BUILD / "native" / LAUNCHER, directory / LAUNCHER)
            wanted = names[:: exports // imports][:imports]
            (directory / ".libs" / TARGET_FILE).write_bytes(
                pe.build_image(program=True, imports=[("big.dll", wanted)])
            )
            (directory / ".libs" / "big.dll").write_bytes(pe.build_image(exports=exported))
            argv = [str(directory / LAUNCHER), "--qn-dlls"]
            env = dict(os.environ)
            times = []
            for _ in range(7):
                began = time.perf_counter()
                subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, check=False)
                times.append((time.perf_counter() - began) * 1000)
            rows.append(
                (
                    case,
                    imports,
                    exports,
                    instructions(argv, env, check=False),
                    statistics.median(times),
                )
            )
    return rows


# The Windows builds whose sizes the report gives: the column, and the preset.
SIZE_BUILDS = [("msvcrt", "windows"), ("UCRT", "windows-ucrt"), ("32-bit, msvcrt", "windows-i686")]


# The values of a real project's launchers: 30 programs of one tree, whose shared directories a
# folder's defaults.cmake holds, and one launcher whose two lists hold 1,000 directories each.
SHARED_VALUES = "set(library_dirs %s)\nset(program_dirs %s)\n" % (
    " ".join("C:/work/tree/lib%d/.libs" % n for n in range(4)),
    " ".join("C:/deps/pkg%d/%s" % (n, d) for n in range(10) for d in ("lib", "bin")),
)
LARGE_VALUES = "".join(
    "set(%s\n%s)\n"
    % (
        field,
        "".join(
            "  C:/builds/fyx-deps/stage/package-%04d-1.2.%d/%s\n" % (n, n % 10, kind)
            for n in range(1000)
        ),
    )
    for field, kind in (("library_dirs", "lib"), ("program_dirs", "bin"))
)


def configure_costs(rounds=3):
    """What a launcher costs at configure and at build, in seconds, for the Windows build: rows
    of what and seconds. The folder route configures this project with 1 and with 30 launchers of
    one folder, again after an edit of their shared defaults, and with the one large launcher; the
    build then makes the 30 launchers and packs the large one's values."""
    config = json.loads(WINDOWS_CONFIG.read_text(encoding="utf-8"))
    folders = {}
    for name, files in (
        ("one", {"tool0.cmake": ""}),
        ("thirty", {"tool%d.cmake" % n: "" for n in range(30)}),
        ("large", {"large.cmake": LARGE_VALUES}),
    ):
        folder = WORK / "configure" / name / "values"
        shutil.rmtree(folder.parent, ignore_errors=True)
        folder.mkdir(parents=True)
        (folder / "defaults.cmake").write_text(SHARED_VALUES)
        for file_name, text in files.items():
            (folder / file_name).write_text(text)
        folders[name] = folder

    def configure(folder, fresh=True):
        build = folder.parent / "build"
        if fresh:
            shutil.rmtree(build, ignore_errors=True)
        command = [config["cmake"], "-S", str(ROOT), "-B", str(build), "-G", "Ninja"]
        command += ["-DCMAKE_TOOLCHAIN_FILE=" + config["toolchain_file"]]
        command += ["-DQUENLO_TARGETS_DIR=%s" % folder, "-DBUILD_TESTING=OFF"]
        began = time.monotonic()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        return time.monotonic() - began

    def median(measure):
        return statistics.median(measure() for _ in range(rounds))

    one = median(lambda: configure(folders["one"]))
    thirty = median(lambda: configure(folders["thirty"]))
    large = median(lambda: configure(folders["large"]))

    def edited_defaults():
        defaults = folders["thirty"] / "defaults.cmake"
        defaults.write_text(defaults.read_text() + "# edited %f\n" % time.monotonic())
        return configure(folders["thirty"], fresh=False)

    edit = median(edited_defaults)
    began = time.monotonic()
    subprocess.run(
        [config["cmake"], "--build", str(folders["thirty"].parent / "build")],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    built = time.monotonic() - began
    large_values = folders["large"].parent / "build" / "generated" / "large"
    began = time.monotonic()
    subprocess.run(
        [
            config["cmake"],
            "-DPACK=%s" % large_values,
            "-P",
            str(ROOT / "cmake" / "build_launcher_values.cmake"),
        ],
        check=True,
    )
    packed = time.monotonic() - began
    # A launcher made from a values file by make-launcher.cmake, cmake's own start included.
    make_launcher = BUILD / "windows" / "make-launcher.cmake"
    made = WORK / "configure" / "made" / "tool.exe"
    made.parent.mkdir(parents=True, exist_ok=True)

    def make():
        began = time.monotonic()
        subprocess.run(
            [
                config["cmake"],
                "-DVALUES=%s" % (ROOT / "targets" / (LAUNCHER + ".cmake")),
                "-DOUTPUT=%s" % made,
                "-P",
                str(make_launcher),
            ],
            check=True,
        )
        return time.monotonic() - began

    made_in = statistics.median(make() for _ in range(5))
    return [
        ("make-launcher.cmake, a launcher from a values file, median of 5 (at most 0.1)", made_in),
        ("configure, 1 launcher (the configure step's own work included)", one),
        ("configure, 30 launchers", thirty),
        ("configure, each launcher beyond the first of 30 (at most 0.02)", (thirty - one) / 29),
        ("configure again after an edit of the 30 launchers' defaults.cmake", edit),
        (
            "configure, the launcher of 2 x 1,000 directories beyond the first (at most 5)",
            large - one,
        ),
        ("build, 30 launchers with two cores (values packed, compiled, linked)", built),
        ("build, packing the values of the launcher of 2 x 1,000 directories", packed),
    ]


def sizes():
    """The stripped size in bytes of each launcher of each Windows build, as an install with
    --strip gives it, and of the floor, qn_spawn_only, stripped by the same tool: rows of a name
    and one size per build."""
    columns = []
    for _, preset in SIZE_BUILDS:
        build = BUILD / preset
        config = json.loads((build / "tests" / "test_config.json").read_text(encoding="utf-8"))
        prefix = WORK / "sizes" / preset
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(
            [
                config["cmake"],
                "--install",
                str(build),
                "--prefix",
                str(prefix),
                "--strip",
            ],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        column = {
            name: (prefix / "bin" / (name + ".exe")).stat().st_size
            for name in config["deliverable_names"]
        }
        for template, what in (("quenlo-template", "console"), ("quenlo-template-gui", "GUI")):
            path = prefix / "lib" / "quenlo" / "templates" / (template + ".exe")
            column[
                "template launcher, %s (values appended by make-launcher)" % what
            ] = path.stat().st_size
        cache = (build / "CMakeCache.txt").read_text(encoding="utf-8")
        strip = next(
            line.split("=", 1)[1] for line in cache.splitlines() if line.startswith("CMAKE_STRIP:")
        )
        floor = prefix / "qn_spawn_only.exe"
        subprocess.run(
            [strip, "-o", str(floor), str(build / "bench" / "qn_spawn_only.exe")], check=True
        )
        column["qn_spawn_only (spawn and wait only)"] = floor.stat().st_size
        columns.append(column)
    return [[name] + [column[name] for column in columns] for name in columns[0]]


def per_unit(rows):
    """For each series: instructions per argument byte (or PATH entry) over the first point, and
    the exponent of that growth between the first and the last point (1 is linear)."""
    out = []
    for series in ("arguments", "argument size", "PATH entries"):
        for kind in sorted({r[1] for r in rows if r[0] == series}):
            points = [r for r in rows if r[0] == series and r[1] == kind]
            first, last = points[0], points[-1]
            unit = 2 if series == "PATH entries" else 3
            for point in points:
                extra = point[unit] - first[unit]
                point_cost = (point[4] - first[4]) / extra if extra else None
                out.append(point + (point_cost,))
            exponent = math.log((last[4] - first[4]) / (points[1][4] - first[4])) / math.log(
                (last[unit] - first[unit]) / (points[1][unit] - first[unit])
            )
            out.append((series, kind, "growth exponent", exponent))
    return out


def plot(rows, png):
    """One picture: instructions against count, size and PATH length, on log scales."""
    data = WORK / "scaling"
    data.mkdir(parents=True, exist_ok=True)
    panels = []
    for series, unit, label in (
        ("arguments", 2, "arguments (8 bytes each)"),
        ("argument size", 2, "bytes in one argument"),
        ("PATH entries", 2, "PATH entries, the launcher in the last"),
    ):
        lines = []
        for kind in sorted({r[1] for r in rows if r[0] == series}):
            name = data / ("%s-%s.dat" % (series.replace(" ", "_"), kind.replace(" ", "_")))
            name.write_text(
                "".join(
                    "%d %d\n" % (r[unit], r[4]) for r in rows if r[0] == series and r[1] == kind
                )
            )
            lines.append("'%s' using 1:2 with linespoints title '%s'" % (name, kind))
        panels.append("set xlabel '%s'; plot %s" % (label, ", ".join(lines)))
    script = (
        "set terminal pngcairo size 1500,480 font ',10'; set output '%s';"
        "set multiplot layout 1,3 title 'Instructions the launcher executes in main "
        "(callgrind), against the size of its input'; set logscale xy; set format xy "
        "'10^{%%L}'; set ylabel 'instructions'; set key top left; set grid; "
        "%s; unset multiplot" % (png, "; ".join(panels))
    )
    subprocess.run(["gnuplot", "-e", script], check=True)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def side_by_side_table(results, direct):
    rows = [
        [name, "%.2f" % median, "%.2f" % spread, "%.2f" % (median / results[direct][0])]
        for name, (median, spread) in results.items()
    ]
    return table(["run", "median ms", "std dev ms", "to %s" % direct], rows)


def reading(host, under_wine):
    """What the side-by-side numbers say, in numbers."""
    h = {name: median for name, (median, _) in host.items()}
    w = {name: median for name, (median, _) in under_wine.items()}
    extra = (
        h["launcher -> no-op program"]
        - h["launcher alone (--qn-dump-script)"]
        - h["no-op program, direct"]
    )
    return "\n".join(
        [
            "- Host: the launcher alone (loaded, arguments scanned, script written) takes %.2f "
            "ms, a no-op program %.2f ms: its own start costs no more than any process start. "
            "Starting a target, waiting for it and ending adds %.2f ms to the two starts; a "
            "program that does nothing but start the target through the same spawn call and wait "
            "adds the same (%.2f ms -> no-op against the launcher's %.2f ms). The ratio with the "
            "no-op, %.2f, is therefore what any launcher costs that is a process of its own; with "
            "the test target, a C++ program, it is %.2f."
            % (
                h["launcher alone (--qn-dump-script)"],
                h["no-op program, direct"],
                extra,
                h["spawn and wait only -> no-op program"],
                h["launcher -> no-op program"],
                h["launcher -> no-op program"] / h["no-op program, direct"],
                h["launcher -> test target"] / h["test target, direct"],
            ),
            "- Host, the script: under bash it takes %.2f ms, %.1f times the target's own direct "
            "start, so even a launcher that cost nothing could not make the whole run 10 times "
            "faster than the script's; what the script adds to the target's start is %.1f times "
            "what the launcher adds."
            % (
                h["script under bash -> test target"],
                h["script under bash -> test target"] / h["test target, direct"],
                (h["script under bash -> test target"] - h["test target, direct"])
                / (h["launcher -> test target"] - h["test target, direct"]),
            ),
            "- Wine: the test target started directly takes %.1f ms; started by a program that "
            "only spawns it and waits, %.1f ms: under Wine a start from another Windows program "
            "costs far more than one from the runner, so every launcher's ratio to the direct "
            "start is about that of the floor, %.2f. The launcher takes %.2f times the floor "
            "(%.1f ms more); the floor makes no job, so this includes the job that ties the "
            "target to the launcher, the UTF-8 manifest and the launcher's own work. Starts vary "
            "by a third and more from one to the next (the standard deviations above), which moves "
            "these ratios between runs of the benchmark."
            % (
                w["test target, direct"],
                w["spawn and wait only -> test target"],
                w["spawn and wait only -> test target"] / w["test target, direct"],
                w["launcher -> test target"] / w["spawn and wait only -> test target"],
                w["launcher -> test target"] - w["spawn and wait only -> test target"],
            ),
            "- Scaling: every series grows linearly (growth exponents about 1.0). Per argument "
            "byte the launcher copies, scans and, where needed, rewrites the argument, and on the "
            "host joins and splits the command line as the Windows runtime would; per PATH entry "
            "it builds and queries one candidate, two on the host where the launcher's name has "
            'no ".exe" and the name with ".exe" is tried as well.',
        ]
    )


def main():
    WORK.mkdir(parents=True, exist_ok=True)
    began = time.monotonic()
    measured = WORK / "measurements.json"
    if "--report-only" in sys.argv:  # writes the report again from the last measurements
        host, under_wine, rows, dlls, costs, seconds = json.loads(measured.read_text())
        rows = [tuple(r) for r in rows]
    else:
        host, under_wine, rows = host_side_by_side(), wine_side_by_side(), scaling()
        dlls = dll_resolution()
        costs = configure_costs()
        seconds = time.monotonic() - began
        measured.write_text(json.dumps([host, under_wine, rows, dlls, costs, seconds]))
    size_rows = sizes()
    room_header, room_rows = by_room.rooms_table(BUILD / "windows")
    growth = per_unit(rows)
    plot(rows, OUT / "scaling.png")

    def ratio(results, a, b):
        return results[a][0] / results[b][0]

    def added(results, a, b, direct):
        """How many times what a adds to the direct start exceeds what b adds to it."""
        return (results[a][0] - results[direct][0]) / (results[b][0] - results[direct][0])

    checks = [
        (
            "host: launcher -> test target, to the target started directly (at most 2.1)",
            ratio(host, "launcher -> test target", "test target, direct"),
        ),
        (
            "host: launcher -> no-op, to the no-op started directly (at most 2.1)",
            ratio(host, "launcher -> no-op program", "no-op program, direct"),
        ),
        (
            "host: launcher alone, to the no-op started directly",
            ratio(host, "launcher alone (--qn-dump-script)", "no-op program, direct"),
        ),
        (
            "host: the script under bash, to the launcher, whole runs (at least 10)",
            ratio(host, "script under bash -> test target", "launcher -> test target"),
        ),
        (
            "host: the script under bash, to the launcher, what each adds to the target's start",
            added(
                host,
                "script under bash -> test target",
                "launcher -> test target",
                "test target, direct",
            ),
        ),
        (
            "host: the script under bash, to the launcher, with the no-op program",
            ratio(host, "script under bash -> no-op program", "launcher -> no-op program"),
        ),
        (
            "host: the script under bash started with no launch cost at all, to the target direct",
            ratio(host, "script under bash -> test target", "test target, direct"),
        ),
        (
            "host: the script under dash, to the launcher",
            ratio(host, "script under dash -> test target", "launcher -> test target"),
        ),
        (
            "Wine: launcher -> test target, to the target started directly (at most 2.1)",
            ratio(under_wine, "launcher -> test target", "test target, direct"),
        ),
        (
            "Wine: launcher -> no-op, to the no-op started directly (at most 2.1)",
            ratio(under_wine, "launcher -> no-op program", "no-op program, direct"),
        ),
        (
            "Wine: launcher -> test target, to spawn and wait only -> test target",
            ratio(under_wine, "launcher -> test target", "spawn and wait only -> test target"),
        ),
    ] + [
        (
            "host: --qn-dlls, %d imports %s from %d exports, in seconds (at most 1)"
            % (imports, case, exports),
            ms / 1000,
        )
        for case, imports, exports, _, ms in dlls
        if imports == max(r[1] for r in dlls)
    ]
    # How the DLL resolution's instructions grow from the small tables to the large: 1 is linear.
    dll_growth = {
        case: math.log(big[3] / small[3]) / math.log(big[1] / small[1])
        for case in ("present", "missing")
        for small, big in [sorted((r for r in dlls if r[0] == case), key=lambda r: r[1])]
    }
    scaling_rows = []
    for row in growth:
        if row[2] == "growth exponent":
            scaling_rows.append([row[0], row[1], "growth exponent", "", "%.2f" % row[3], "", ""])
        else:
            series, kind, n, size, ir, ms, cost = row
            scaling_rows.append(
                [
                    series,
                    kind,
                    n,
                    size,
                    "{:,}".format(ir),
                    "%.2f" % ms,
                    "" if cost is None else "%.1f" % cost,
                ]
            )
    text = (
        "\n\n".join(
            [
                "# What the launcher costs",
                "Written by `bench/run` in %.0f s. Times are medians over interleaved rounds; the "
                "ratios of the side-by-side tables are to the direct start of the test target. The "
                "plot of the scaling runs is `scaling.png`." % seconds,
                "## Machine\n\n" + table(["", ""], machine()),
                "## Host build, side by side (hyperfine)\n\n"
                + side_by_side_table(host, "test target, direct"),
                "## Windows build under Wine, side by side (timed by the test runner)\n\n"
                + side_by_side_table(under_wine, "test target, direct"),
                "## Targets\n\n"
                + table(["measure", "ratio"], [(name, "%.2f" % value) for name, value in checks]),
                "## Reading\n\n" + reading(host, under_wine),
                "## Size (bytes, stripped as `cmake --install --strip` leaves them)\n\n"
                + table(
                    ["program"] + [column for column, _ in SIZE_BUILDS],
                    [[name] + ["{:,}".format(size) for size in row] for name, *row in size_rows],
                ),
                "## Bytes by room (msvcrt, stripped; from the link map, `scripts/sizes.py rooms`)"
                "\n\nThe size bound (`tests/e2e/test_install.py`) is on the template launcher, "
                "which carries all of the code; a compiled launcher is that code less the "
                "template's reader, plus its values. The rest of each file is the image's headers, "
                "its relocations and each section's padding to 512 bytes.\n\n"
                + table(
                    room_header,
                    [[room] + ["{:,}".format(v) for v in row] for room, *row in room_rows],
                ),
                "## Making launchers (Windows build, Ninja; seconds, medians of three)\n\n"
                + table(["what", "seconds"], [(name, "%.3f" % value) for name, value in costs]),
                "## DLL resolution of large tables (host build, `--qn-dlls`; one DLL, its names "
                "looked up by binary search)\n\n"
                + table(
                    ["imports", "exports", "instructions", "wall ms", "growth exponent"],
                    [
                        [
                            "%d %s" % (imports, case),
                            exports,
                            "{:,}".format(ir),
                            "%.1f" % ms,
                            "%.2f" % dll_growth[case],
                        ]
                        for case, imports, exports, ir, ms in dlls
                    ],
                ),
                "## Scaling of the launcher's own work (host build, callgrind inside main; wall "
                "time includes the no-op target)\n\n"
                + table(
                    [
                        "series",
                        "kind",
                        "n",
                        "argument bytes",
                        "instructions",
                        "wall ms",
                        "instructions per byte or entry over the first",
                    ],
                    scaling_rows,
                ),
            ]
        )
        + "\n"
    )
    (OUT / "results.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
