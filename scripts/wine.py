"""Wine for the tests, the benchmark and the demo, in one place: how a Windows program of the build
starts under Wine (the build's Wine, the build's prefix, a wineserver kept for the run, no address
randomisation), and the request protocol of the runner tests/programs/qn_runner.cc, which starts a
program exactly as a request says and times it. It learns the build from the file that the
configure step writes, build/<preset>/tests/test_config.json, named by QN_TEST_CONFIG, when a
caller first asks for it (build()).

    QN_TEST_CONFIG=build/windows/tests/test_config.json python3 scripts/wine.py start
    ... run PROGRAM [ARGUMENT...]    (a program under Wine, as the prefix's own; its status)
    ... stop
"""
import codecs
import dataclasses
import functools
import json
import os
import platform
import re
import select
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Optional


@functools.lru_cache(maxsize=None)
def build():
    """The build's test configuration, for the tests, the benchmark and the demo alike: read in
    this one place, once, when something first asks for it."""
    try:
        name = os.environ["QN_TEST_CONFIG"]
    except KeyError:
        raise SystemExit(
            "QN_TEST_CONFIG names no build: run the tests with ctest, or set it to "
            "build/<preset>/tests/test_config.json"
        ) from None
    return json.loads(Path(name).read_text(encoding="utf-8"))


def wineserver():
    return build()["wineserver"]


def prefix():
    """The build's Wine prefix."""
    return build()["wineprefix"]


DEFAULT_LOCALE = "C.UTF-8"


def command(*args, loader="wine_loader"):
    """The command that starts a Windows program of the build under Wine, through the loader of
    its width (`loader` "wine" for Wine's own programs, which make a prefix of both widths).
    Linux 6 randomises the program break over a gigabyte above Wine's preloader, and now and then
    it falls where Wine maps the shared user data: that process ends at once with status 1
    ("failed to map the shared user data", about one start in 3,000 here; a launcher's target
    meets it as a failed spawn, 127). Without address randomisation, which every process started
    from this one inherits, it never does."""
    # A configuration written before the loader of each width was named has "wine" alone.
    wine = build().get(loader) or build()["wine"]
    return ["setarch", platform.machine(), "--addr-no-randomize", wine] + [str(a) for a in args]


def environment(locale=DEFAULT_LOCALE):
    """The environment of a Wine process; `locale`, a Unix locale name, picks Wine's ANSI code
    page: 1252 for C.UTF-8, whatever the machine's own locale."""
    env = dict(os.environ)
    env.update(
        WINEPREFIX=prefix(),
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree,mshtml=",
        LANG=locale,
        LC_ALL=locale,
    )
    env.pop("DISPLAY", None)
    return env


def windows_path(path):
    """The Wine name of a Unix path (drive Z: is the Unix root); a Windows path (with a drive, or
    UNC or verbatim, \\...) stays as it is."""
    if isinstance(path, str) and re.match(r"[A-Za-z]:|\\\\", path):
        return path
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def _undefined_in_1252(error):
    """Windows maps the five bytes that code page 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
    0x9D) to the control characters of the same numbers, and back; Python's codec refuses them."""
    if isinstance(error, UnicodeDecodeError):
        return chr(error.object[error.start]), error.start + 1
    char = error.object[error.start]
    if ord(char) in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
        return bytes([ord(char)]), error.start + 1
    raise error


codecs.register_error("qn-1252", _undefined_in_1252)


def as_text(value):
    """The text that `value` stands for under Wine: text (or a path) as it is, and bytes as a
    narrow caller in Wine's ANSI code page (1252, as environment() picks) means them."""
    value = os.fspath(value)
    return value.decode("cp1252", "qn-1252") if isinstance(value, bytes) else value


def in_1252(value):
    """The bytes of `value` in code page 1252, which has no room for what lies beyond it."""
    return as_text(value).encode("cp1252", "qn-1252")


def quote_for_runtime(arg):
    """Command-line form of one argument (bytes) for the runtime's splitting, written
    independently of the launcher's quoting: enclose everything, double backslashes before quotes
    and at the end."""
    out = bytearray(b'"')
    backslashes = 0
    for byte in arg:
        if byte == 0x5C:
            backslashes += 1
            continue
        if byte == 0x22:
            out += b"\\" * (2 * backslashes + 1)
        else:
            out += b"\\" * backslashes
        backslashes = 0
        out.append(byte)
    out += b"\\" * (2 * backslashes) + b'"'
    return bytes(out)


def quote_if_needed(arg):
    """`arg` itself when it holds no blank, control character, quote or backslash (nor is empty),
    else quote_for_runtime's form: a compact line for tests whose lines must hold much."""
    special = set(b' \t"\\') | set(range(1, 32))
    return arg if arg and not special & set(arg) else quote_for_runtime(arg)


@dataclasses.dataclass
class Start:
    """One start of a program, all that says how: what runs and with what, where, in which
    environment, from which kind of caller, and what the caller does meanwhile. Texts are text
    or bytes, as as_text says. The tests start host programs from the same value, which needs
    none of the runner's fields there."""

    program: object
    argv: list
    cwd: object
    # Variables set, and names removed, in the inherited environment.
    env: dict = dataclasses.field(default_factory=dict)
    unset: tuple = ()
    # The exact command line instead of argv, quoted for the runtime.
    command_line: object = None
    # The caller: a Unicode program (None), or a narrow one in this code page; and the locale
    # that picks the ANSI code page of the other Windows programs.
    code_page: Optional[int] = None
    locale: str = DEFAULT_LOCALE
    # Starts in a row, each timed.
    repeat: int = 1
    # A file into which a process of the run writes its id; how long to wait for its end after
    # the program's; whether to kill the program once the id is there (as a caller's time-out
    # does); a console event to deliver to both (2 close, 5 logoff, 6 shutdown); whether the
    # caller sits in a kill-on-close job of its own.
    watch: object = None
    watch_ms: int = 0
    kill: bool = False
    console_event: Optional[int] = None
    caller_job: bool = False
    # How the caller starts it: CreateProcess flags, a show state (STARTF_USESHOWWINDOW),
    # whether it hands over the runner's own standard handles (STARTF_USESTDHANDLES), and the
    # bytes of a C runtime's inherited-descriptor block (lpReserved2).
    creation_flags: int = 0
    show_window: Optional[int] = None
    std_handles: bool = False
    descriptors: bytes = b""
    timeout: float = 60
    # Where the program's streams go, as subprocess takes them.
    stdout: object = subprocess.PIPE
    stderr: object = subprocess.PIPE


@dataclasses.dataclass
class Outcome:
    """What came of a start: its exit status, the streams that were captured, the microseconds
    of each start until its end, and what became of a watched process ("ended", "alive", "none";
    None without a watch)."""

    status: int
    stdout: Optional[bytes]
    stderr: Optional[bytes]
    microseconds: Optional[list] = None
    watched: Optional[str] = None


def write_request(path, start):
    """The request file of qn_runner (tests/programs/qn_runner.cc says what each key means): every
    text as as_text says, in UTF-8, or with start.code_page the bytes of a narrow caller in it."""

    def request_text(value):
        # Quotes and backslashes are single bytes of their own in UTF-8, so a line can be quoted
        # in its bytes.
        if start.code_page is None:
            return as_text(value).encode("utf-8")
        value = os.fspath(value)
        return value if isinstance(value, bytes) else value.encode("cp%d" % start.code_page)

    def line(key, value):
        return key.encode() + b" " + value.hex().encode()

    if start.command_line is None:
        command_line = b" ".join(quote_for_runtime(request_text(a)) for a in start.argv)
    else:
        command_line = request_text(start.command_line)
    lines = [
        line("program", request_text(windows_path(start.program))),
        line("command-line", command_line),
        line("directory", request_text(windows_path(start.cwd))),
        line("repeat", b"%d" % start.repeat),
    ]
    if start.code_page is not None:
        lines.append(line("code-page", b"%d" % start.code_page))
    lines += [line("unset", request_text(name)) for name in start.unset]
    lines += [line("set", request_text(k) + b"=" + request_text(v)) for k, v in start.env.items()]
    if start.watch is not None:
        lines += [
            line("watch", request_text(windows_path(start.watch))),
            line("watch-ms", b"%d" % start.watch_ms),
        ]
    if start.kill:
        lines.append(line("kill", b"ready"))
    if start.console_event is not None:
        lines.append(line("console-event", b"%d" % start.console_event))
    if start.caller_job:
        lines.append(line("caller-job", b"kill-on-close"))
    if start.creation_flags:
        lines.append(line("creation-flags", b"%d" % start.creation_flags))
    if start.show_window is not None:
        lines.append(line("show-window", b"%d" % start.show_window))
    if start.std_handles:
        lines.append(line("std-handles", b"runner's"))
    if start.descriptors:
        lines.append(line("descriptors", start.descriptors))
    path.write_bytes(b"\n".join(lines) + b"\n")


def read_result(path, program, runner_status, runner_stderr):
    """The exit code of the last start that the runner reports, how long each start took, and
    what became of a watched process."""
    text = path.read_text() if path.exists() else ""
    outcome = text.split()
    if not outcome:
        raise RuntimeError(
            "runner left %s for %s (runner status %s, stderr %r)"
            % (
                "an empty result" if path.exists() else "no result",
                program,
                runner_status,
                runner_stderr,
            )
        )
    if outcome[0] != "exit":
        raise RuntimeError(
            "runner could not start %s: %s (runner stderr %r)" % (program, outcome, runner_stderr)
        )
    lines = text.splitlines()
    watched = lines[2].split()[1] if len(lines) > 2 else None
    return int(outcome[1]), [int(t) for t in lines[1].split()[1:]], watched


def runner_in(locale, ascii_root):
    """The runner, where Wine can open it in `locale`. Wine reads Unix file names in the charset
    of the C library's locale, and where that locale is not installed (as ja_JP.UTF-8 seldom is)
    in ASCII: a checkout path with a non-ASCII letter then cannot be opened. So outside the
    default locale it runs from a copy in `ascii_root`."""
    runner = Path(build()["programs"]["qn_runner"])
    if locale == DEFAULT_LOCALE:
        return runner
    copy = Path(ascii_root) / runner.name
    if not copy.exists():
        shutil.copy(runner, copy)
    return copy


def wine_processes():
    """The processes of Wine and of the tests' programs, as ps shows them, in a tree."""
    shown = subprocess.run(
        ["ps", "-eo", "pid,ppid,stat,etimes,args", "--forest"],
        capture_output=True,
        text=True,
        errors="replace",
        timeout=60,
    ).stdout.splitlines()
    return "\n".join(line for line in shown[1:] if re.search(r"wine|\.exe|qn_|setarch", line, re.I))


def wait(process, timeout):
    """Waits for `process` to end, as Popen.wait(timeout) does, but sees the end when it comes.
    Popen.wait with a time-out polls, sleeping up to 50 ms between looks, which a start of 70 ms
    meets as 110; a descriptor of the process, where Linux gives one, wakes the wait at once
    (poll, not select, which takes no descriptor from 1,024 up). Whatever it cannot watch so, or
    a time-out that is no plain number of seconds, Popen.wait takes."""
    if not (isinstance(timeout, (int, float)) and 0 <= timeout < 1e6):
        return process.wait(timeout=timeout)
    try:
        handle = os.pidfd_open(process.pid)
    except (AttributeError, OSError):
        return process.wait(timeout=timeout)
    try:
        watch = select.poll()
        watch.register(handle, select.POLLIN)
        if not watch.poll(timeout * 1000):
            raise subprocess.TimeoutExpired(process.args, timeout)
    finally:
        os.close(handle)
    return process.wait()


def run(start, work_root, ascii_root):
    """Starts a program through the runner as `start` says, from a request in `work_root`. What
    the program writes, where the caller asks for it (subprocess.PIPE), goes into files rather
    than pipes: the start is over when the runner has ended, and nothing that Wine keeps running
    or holding afterwards can keep the caller waiting for the end of a pipe. (Its server, started
    by two first programs at once, held one for a minute after the runner had ended, now and
    then.) A start that outlasts its time-out is ended, and says what it was, what it wrote so
    far and which processes of Wine were there as it was ended."""
    with tempfile.TemporaryDirectory(dir=work_root) as work:
        request, result = Path(work) / "request", Path(work) / "result"
        write_request(request, start)
        streams = {}
        for name in ("stdout", "stderr"):
            wanted = getattr(start, name)
            streams[name] = open(Path(work) / name, "w+b") if wanted == subprocess.PIPE else wanted
        try:
            runner = subprocess.Popen(
                command(
                    runner_in(start.locale, ascii_root), windows_path(request), windows_path(result)
                ),
                cwd=work_root,
                env=environment(start.locale),
                stdout=streams["stdout"],
                stderr=streams["stderr"],
            )
            try:
                wait(runner, start.timeout)
                ended = None
            except subprocess.TimeoutExpired as expired:
                processes = wine_processes()
                runner.kill()
                runner.wait()
                ended = expired
            written = {}
            for name, stream in streams.items():
                if stream is not None and stream is getattr(start, name):
                    written[name] = None
                elif stream is not None:
                    stream.seek(0)
                    written[name] = stream.read()
            stdout, stderr = written.get("stdout"), written.get("stderr")
        finally:
            for name, stream in streams.items():
                if stream is not getattr(start, name):
                    stream.close()
        if ended is not None:
            raise RuntimeError(
                "the start of %s with %r did not end within %s s: the runner still ran; its "
                "standard output %r, its standard error %r; request %r; result %r; the "
                "processes of Wine then:\n%s"
                % (
                    start.program,
                    start.argv,
                    start.timeout,
                    stdout,
                    stderr,
                    request.read_bytes(),
                    result.read_bytes() if result.exists() else None,
                    processes,
                )
            ) from ended
        status, microseconds, watched = read_result(
            result, start.program, runner.returncode, stderr
        )
        return Outcome(status, stdout, stderr, microseconds, watched)


def start_server():
    """A wineserver for the whole run, which keeps each start well under a second, and the
    prefix, which its first start creates."""
    env = environment()
    # The server and the services that wineboot starts outlive this script: they must not hold on
    # to the caller's output pipes.
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A prefix made before Wine's 32-bit side was installed has no SysWOW64, and 32-bit programs
    # cannot run in it: it is made anew.
    windows = Path(prefix()) / "drive_c" / "windows"
    if windows.is_dir() and not (windows / "syswow64").is_dir():
        subprocess.run([wineserver(), "-k"], env=env, timeout=60, **quiet)
        shutil.rmtree(prefix())
    os.makedirs(prefix(), exist_ok=True)
    if subprocess.run([wineserver(), "-p"], env=env, timeout=60, **quiet).returncode != 0:
        # A server runs already. One that an earlier start left without -p ends once it is idle,
        # and then a persistent one takes its place; one that another run of the tests uses is
        # used here too, never ended: that would end every program of that run.
        try:
            subprocess.run([wineserver(), "-w"], env=env, timeout=10, **quiet)
            subprocess.run([wineserver(), "-p"], env=env, timeout=60, **quiet)
        except subprocess.TimeoutExpired:
            pass
    subprocess.run(
        command("wineboot", "--init", loader="wine"), env=env, check=True, timeout=300, **quiet
    )
    print("wine prefix %s ready" % prefix())


def stop_server():
    subprocess.run(
        [wineserver(), "-k"],
        env=environment(),
        timeout=60,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )


if __name__ == "__main__":
    if sys.argv[1:2] == ["run"]:
        sys.exit(
            subprocess.run(command(*sys.argv[2:], loader="wine"), env=environment()).returncode
        )
    {"start": start_server, "stop": stop_server}[sys.argv[1]]()
