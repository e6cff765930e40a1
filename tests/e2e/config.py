"""What the end-to-end tests know of the build they test: the test configuration that the
configure step writes (test_config.json in the build's tests/), named by QN_TEST_CONFIG, which
scripts/wine.py reads when a test first asks for one of the names below. To run a module by hand:
QN_TEST_CONFIG=build/native/tests/test_config.json python3 -m unittest test_dump"""
import functools
import sys
from pathlib import Path

# scripts/wine.py reads the configuration, for the tests, the benchmark and the demo alike, and
# starts Windows programs under Wine for them: the tests take both from there.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import wine  # noqa: E402 (from the path just set)


@functools.lru_cache(maxsize=None)
def _names():
    config = wine.build()
    return dict(
        WINDOWS=config["platform"] == "windows",
        # The C runtime of a Windows build: "msvcrt" or "ucrt".
        CRT=config["crt"],
        # The width of the build's programs: 8 bytes a pointer for 64-bit, 4 for 32-bit.
        WIDTH_BYTES=int(config["pointer_bytes"]),
        SANITIZED=config["sanitized"],
        # Whether the tests that take a sample (random cases from a fixed seed, a chain's depth)
        # take it whole: on the host builds and the 64-bit msvcrt one; on the other Windows
        # builds, whose code is the same built otherwise, the first part of the same cases.
        WHOLE_SAMPLE=config["platform"] != "windows"
        or (config["crt"], config["pointer_bytes"]) == ("msvcrt", "8"),
        VERSION=config["version"],
        SOURCE_DIR=Path(config["source_dir"]),
        BUILD_DIR=Path(config["build_dir"]),
        # Where the build put each launcher (deliverables and the test suite's own) and each
        # program the tests start, by target name.
        LAUNCHERS={name: Path(path) for name, path in config["launchers"].items()},
        PROGRAMS={name: Path(path) for name, path in config["programs"].items()},
        # The deliverables, for the tests that walk every one.
        DELIVERABLES=config["deliverable_names"],
        # The launcher of each role, as tests/CMakeLists.txt names them: the deliverable with the
        # longest lists, which most tests start, another one, the test suite's own launchers
        # whose library directories are for DLLs, for the tests of the DLL resolution and for the
        # differential test of the DLL model, on a drive, relative; one built as a GUI program
        # (on the host one like the others), and one whose directories hold what a shell would
        # split or expand.
        LAUNCHER=config["launcher"],
        OTHER_LAUNCHER=config["other_launcher"],
        DLL_USER_LAUNCHER=config["dll_user_launcher"],
        DLLS_LAUNCHER=config["dlls_launcher"],
        LOADER_LAUNCHER=config["loader_launcher"],
        DRIVES_LAUNCHER=config["drives_launcher"],
        RELATIVE_LAUNCHER=config["relative_launcher"],
        GUI_LAUNCHER=config["gui_launcher"],
        AWKWARD_LAUNCHER=config["awkward_launcher"],
        # Windows only: qn_fixture.dll and qn_dll_user.exe built for the other width, by file
        # name, and the manifest of the assembly that qn_sxs_user.exe names.
        OTHER_WIDTH_PROGRAMS={
            name: Path(path) for name, path in config.get("other_width_programs", {}).items()
        },
        ASSEMBLY_MANIFEST=config.get("assembly_manifest"),
        EXE=config["exe_suffix"],
        STRIP=config["strip"],
        OBJDUMP=config["objdump"],
        CMAKE=config["cmake"],
        # The DLL check that runs on this host, whatever the build's platform.
        DLL_CHECK=Path(config["dll_check"]),
        CPACK=config["cpack"],
        GENERATOR=config["generator"],
        TOOLCHAIN_FILE=config["toolchain_file"],
        WINEPREFIX=wine.prefix(),
    )


def __getattr__(name):
    try:
        return _names()[name]
    except KeyError:
        raise AttributeError("the test configuration has no %s" % name) from None
