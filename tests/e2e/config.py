"""What the end-to-end tests know of the build they test: the test configuration that the
configure step writes (test_config.json in the build's tests/), named by QN_TEST_CONFIG. To run a
module by hand: QN_TEST_CONFIG=build/native/tests/test_config.json python3 -m unittest test_dump"""
import sys
from pathlib import Path

# scripts/wine.py reads the configuration, for the tests, the benchmark and the demo alike, and
# starts Windows programs under Wine for them: the tests take both from there.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import wine  # noqa: E402 (from the path just set)

_CONFIG = wine.BUILD

WINDOWS = _CONFIG["platform"] == "windows"
# The C runtime of a Windows build: "msvcrt" or "ucrt".
CRT = _CONFIG["crt"]
# The width of the build's programs: 8 bytes a pointer for 64-bit, 4 for 32-bit.
WIDTH_BYTES = int(_CONFIG["pointer_bytes"])
SANITIZED = _CONFIG["sanitized"]
VERSION = _CONFIG["version"]
SOURCE_DIR = Path(_CONFIG["source_dir"])
BUILD_DIR = Path(_CONFIG["build_dir"])
# Where the build put each launcher (deliverables and the test suite's own) and each program the
# tests start, by target name.
LAUNCHERS = {name: Path(path) for name, path in _CONFIG["launchers"].items()}
PROGRAMS = {name: Path(path) for name, path in _CONFIG["programs"].items()}
# The deliverables, for the tests that walk every one.
DELIVERABLES = _CONFIG["deliverable_names"]
# The launcher of each role, as tests/CMakeLists.txt names them: the deliverable with the longest
# lists, which most tests start, another one, and the test suite's own launchers whose library
# directories are for DLLs, for the tests of the DLL resolution, on a drive, relative.
LAUNCHER, OTHER_LAUNCHER = _CONFIG["launcher"], _CONFIG["other_launcher"]
DLL_USER_LAUNCHER, DLLS_LAUNCHER = _CONFIG["dll_user_launcher"], _CONFIG["dlls_launcher"]
LOADER_LAUNCHER = _CONFIG["loader_launcher"]
DRIVES_LAUNCHER, RELATIVE_LAUNCHER = _CONFIG["drives_launcher"], _CONFIG["relative_launcher"]
# A launcher built as a GUI program (on the host one like the others), and one whose directories
# hold what a shell would split or expand.
GUI_LAUNCHER, AWKWARD_LAUNCHER = _CONFIG["gui_launcher"], _CONFIG["awkward_launcher"]
# Windows only: qn_fixture.dll and qn_dll_user.exe built for the other width, by file name, and
# the manifest of the assembly that qn_sxs_user.exe names.
OTHER_WIDTH_PROGRAMS = {
    name: Path(path) for name, path in _CONFIG.get("other_width_programs", {}).items()
}
ASSEMBLY_MANIFEST = _CONFIG.get("assembly_manifest")
EXE = _CONFIG["exe_suffix"]
STRIP, OBJDUMP = _CONFIG["strip"], _CONFIG["objdump"]
CMAKE, CPACK = _CONFIG["cmake"], _CONFIG["cpack"]
GENERATOR, TOOLCHAIN_FILE = _CONFIG["generator"], _CONFIG["toolchain_file"]
WINEPREFIX = wine.WINEPREFIX
