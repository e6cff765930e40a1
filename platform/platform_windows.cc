// The launcher's calls into Windows: msvcrt for streams, environment and spawn; kernel32 for the
// running file, file identity, the console's events and the job that ties the target.
#include "platform/platform.h"

#include <windows.h>

#include <assert.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The start-up code must hand over argv as typed: expanding wildcards is the target's business.
extern "C" {
int _dowildcard = 0;
}

namespace {

// Windows counts text in UTF-16 units, and a narrow string of the process's code page (UTF-8
// under the launcher's manifest) becomes those units on its way to CreateProcess or to the
// environment. Two limits follow, whichever is met first:
// - a command line or a variable's value holds at most 32,767 units with the terminator;
// - a narrow string handed to a Windows "A" call is an ANSI string of at most 65,535 bytes with
//   the terminator. In UTF-8 only a line of mostly three-byte characters (CJK) meets that first.
// Past them Wine does not refuse: _spawnv cuts the line and starts the program with a truncated
// last argument, and _putenv keeps a damaged value (at 32,767 units the value turns to garbage,
// past 65,535 bytes its length wraps). So both are refused here as Windows refuses them.
constexpr std::size_t max_units = 32767;
constexpr std::size_t max_ansi_bytes = 65535;

bool fits_windows_text(std::size_t bytes, std::size_t units) {
  return bytes <= max_ansi_bytes && units <= max_units;
}

// Texts here are far shorter than INT_MAX bytes: the callers check the byte limit first, and a
// current directory is a few hundred bytes.
std::size_t units_of(const char* text, std::size_t length) {
  if (length == 0) return 0;
  return static_cast<std::size_t>(
      MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0));
}

// The line _spawnv joins: each string with its blank or, for the last one, the terminator.
bool fits_command_line(char* const* argv) {
  std::size_t bytes = 0, units = 0;
  for (char* const* arg = argv; *arg != nullptr; ++arg) {
    std::size_t length = std::strlen(*arg);
    bytes += length + 1;
    if (bytes > max_ansi_bytes) return false;
    units += units_of(*arg, length) + 1;
  }
  return fits_windows_text(bytes, units);
}

bool fits_variable_value(const char* value) {
  std::size_t length = std::strlen(value);
  return length < max_ansi_bytes && fits_windows_text(length + 1, units_of(value, length) + 1);
}

// The target being waited for, for the console's handler, which Windows runs on a thread of its
// own; null until the target runs. A handle of its own, as _cwait closes the one it waits on.
std::atomic<HANDLE> waited_target{nullptr};

// Every event of the console reaches every process attached to it, the target among them.
// - Ctrl+C and Ctrl+Break are the target's to handle, while the launcher waits on and returns
//   the target's status.
// - On close, logoff and shutdown Windows gives each process time to clean up and ends it once
//   its handler returns. Ended at once, the launcher would take the target with it through the
//   job, in the middle of its own clean-up. So the handler returns only when the process ends:
//   it waits for the target, whose end also ends main's wait, and main then ends the launcher
//   with the target's status.
// A handler of our own, not the "ignore" flag of a null handler, which the target would inherit.
BOOL WINAPI handle_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (HANDLE target = waited_target.load()) {
        WaitForSingleObject(target, INFINITE);
        Sleep(INFINITE);
      }
      return FALSE;
    default:
      return FALSE;
  }
}

bool set_job_limits(HANDLE job, DWORD flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = flags;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) !=
         0;
}

// The target lives no longer than the launcher: both belong to a job that kills what is in it
// when its last handle closes, and the only handle is the launcher's, which Windows closes however
// the launcher ends (a caller's TerminateProcess included). The launcher joins the job before the
// start, so that the target belongs to it from its first instruction and no moment is left in
// which a killed launcher leaves it behind. Null, and the launch goes on untied, where there is
// no such job: a Windows before 8 inside a caller's job, or a caller's job that forbids it.
HANDLE join_kill_on_close_job() {
  HANDLE job = CreateJobObjectA(/* lpJobAttributes */ nullptr, /* lpName */ nullptr);
  if (job == nullptr) return nullptr;
  if (!set_job_limits(job, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Once the target has started, what it starts leaves the job silently: a server or daemon that
// the target leaves running outlives the launcher, as it would the target started directly.
void tie_only_the_target(HANDLE job, HANDLE target) {
  set_job_limits(job, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK);
  // A caller's job that lets its processes' children leave silently took the target out of
  // ours at its start: it is put in now.
  BOOL in_job = FALSE;
  if (IsProcessInJob(target, job, &in_job) && !in_job) AssignProcessToJobObject(job, target);
}

// A text that a kernel32 call writes into `buffer` of `size` bytes and measures as `length`
// (with or without the terminator, as each call has it), measured as the platform calls that
// return paths promise: its length, or `size` or more when the buffer was too small.
std::size_t measured(DWORD length, std::size_t size) { return length < size ? length : size; }

DWORD capped(std::size_t size) { return size < MAXDWORD ? static_cast<DWORD>(size) : MAXDWORD; }

// `path` with every "/" as "\", which Windows reads alike, in a fresh block (null without
// memory). Wine takes a path that begins with "/" for a Unix path, where Windows takes it from the
// root of the current drive, as a PATH entry of a launcher's values means it; so every call here
// that names a file gets the other form.
char* backslashed(const char* path) {
  std::size_t size = std::strlen(path) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return nullptr;
  for (std::size_t n = 0; n < size; ++n) copy[n] = path[n] == '/' ? '\\' : path[n];
  return copy;
}

// Opens `path` as CreateFileA does, to share with whatever else has it open.
HANDLE open_shared(const char* path, DWORD access, DWORD flags) {
  char* name = backslashed(path);
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            /* lpSecurityAttributes */ nullptr, OPEN_EXISTING, flags,
                            /* hTemplateFile */ nullptr);
  std::free(name);
  return file;
}

// Opened only to be asked about, for no access: a directory too.
HANDLE open_to_ask(const char* path) {
  return open_shared(path, /* dwDesiredAccess */ 0, FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace

spawn_outcome platform_spawn_wait(const char* path, char* const* argv, int* status) {
  if (!fits_command_line(argv)) {
    errno = E2BIG;
    return spawn_outcome::not_started;
  }
  SetConsoleCtrlHandler(handle_console_event, /* Add */ TRUE);
  HANDLE job = join_kill_on_close_job();
  // _P_WAIT returns -1 both for a failed start and for an exit code of 0xFFFFFFFF (an exit(-1)),
  // and errno does not tell them apart: msvcrt's search for the file sets it before a start that
  // succeeds. Started without waiting, the start has a result of its own.
  intptr_t process = _spawnv(_P_NOWAIT, path, argv);
  if (process == -1) return spawn_outcome::not_started;
  HANDLE target = reinterpret_cast<HANDLE>(process);
  if (job != nullptr) tie_only_the_target(job, target);
  HANDLE for_handler = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), target, GetCurrentProcess(), &for_handler, SYNCHRONIZE,
                      /* bInheritHandle */ FALSE, /* dwOptions */ 0)) {
    waited_target.store(for_handler);
  }
  // The job's handle stays open until the launcher ends.
  if (_cwait(status, process, _WAIT_CHILD) != -1) return spawn_outcome::exited;
  // The target may well run on: the launcher's end must not take it along.
  int error = errno;
  if (job != nullptr) set_job_limits(job, JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK);
  errno = error;
  return spawn_outcome::wait_failed;
}

std::size_t platform_running_executable(char* buffer, std::size_t size) {
  // A path that does not fit comes back cut, with its full length as the result.
  return measured(GetModuleFileNameA(/* hModule */ nullptr, buffer, capped(size)), size);
}

std::size_t platform_final_path(const char* path, char* buffer, std::size_t size) {
  HANDLE file = open_to_ask(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Too small a buffer gives the size it needs, terminator included: more than `size`.
  DWORD length =
      GetFinalPathNameByHandleA(file, buffer, capped(size), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(file);
  return measured(length, size);
}

bool platform_file_identity(const char* path, platform_file_id* id) {
  HANDLE file = open_to_ask(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return false;
  id->volume = information.dwVolumeSerialNumber;
  id->index = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
              information.nFileIndexLow;
  return true;
}

std::size_t platform_system_directory(char* buffer, std::size_t size) {
  return measured(GetSystemDirectoryA(buffer, capped(size)), size);
}

std::size_t platform_windows_directory(char* buffer, std::size_t size) {
  return measured(GetWindowsDirectoryA(buffer, capped(size)), size);
}

const unsigned char* platform_map_file(const char* path, std::size_t* size) {
  HANDLE file = open_shared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER length;
  HANDLE mapping = nullptr;
  if (GetFileSizeEx(file, &length) && length.QuadPart > 0 &&
      static_cast<unsigned long long>(length.QuadPart) <= SIZE_MAX) {
    mapping = CreateFileMappingA(file, /* lpFileMappingAttributes */ nullptr, PAGE_READONLY, 0, 0,
                                 /* lpName */ nullptr);
  }
  CloseHandle(file);
  if (mapping == nullptr) return nullptr;
  // The view keeps the mapping open.
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  if (view == nullptr) return nullptr;
  *size = static_cast<std::size_t>(length.QuadPart);
  return static_cast<const unsigned char*>(view);
}

void platform_unmap_file(const unsigned char* bytes, std::size_t /* size */) {
  UnmapViewOfFile(bytes);
}

int platform_put_env(char* assignment) {
  const char* equals = std::strchr(assignment, '=');
  if (equals != nullptr && !fits_variable_value(equals + 1)) {
    errno = EINVAL;
    return -1;
  }
  return _putenv(assignment);
}

char* platform_current_directory(char* buffer, std::size_t size) {
  // msvcrt's _getcwd reads into a buffer of its own of 260 bytes, which a directory of 260
  // characters fills only in a single-byte code page: in UTF-8 one of 87 CJK characters no
  // longer fits. The narrow call of Windows itself takes the caller's buffer.
  DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
  if (length == 0) {
    errno = ENOENT;
    return nullptr;
  }
  if (length >= size) {
    errno = ERANGE;
    return nullptr;
  }
  return buffer;
}

std::size_t platform_text_units(const char* text) { return units_of(text, std::strlen(text)); }

int platform_file_mode(const char* path, unsigned* mode) {
  char* name = backslashed(path);
  if (name == nullptr) return -1;
  struct _stat64 status;
  int result = _stat64(name, &status);
  std::free(name);
  if (result < 0) return -1;
  *mode = status.st_mode;
  return 0;
}

int platform_write_formatted(std::FILE* stream, const char* format, va_list arguments) {
#ifdef _UCRT
  return __stdio_common_vfprintf(_CRT_INTERNAL_LOCAL_PRINTF_OPTIONS, stream, format,
                                 /* locale */ nullptr, arguments);
#else
  return __ms_vfprintf(stream, format, arguments);
#endif
}

void platform_binary_stdout() { _setmode(1, _O_BINARY); }

void platform_assert_failed(const char* expression, const char* /* function */, const char* file,
                            int line) {
  _assert(expression, file, static_cast<unsigned>(line));
  std::abort();  // not reached: _assert aborts
}
