// The launcher's calls into Windows: kernel32 for the start of the target, the running file,
// mapped files, final paths, file identity, activation contexts, the console's events and the job
// that ties the target; the C runtime for the environment, file modes and streams.
#include "platform/platform.h"

#include <windows.h>

#include <assert.h>
#include <fcntl.h>
#include <intrin.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/command_line.h"

// True when this process's image is a GUI program; start_windows.cc asks it too, at the start.
bool is_gui_image() {
  auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

namespace {

// Windows counts text in UTF-16 units, and a narrow string of the process's code page (UTF-8
// under the launcher's manifest) becomes those units on its way to CreateProcess or to the
// environment. Two limits follow, whichever is met first:
// - a command line or a variable's value holds at most 32,767 units with the terminator;
// - a narrow string handed to a Windows "A" call is an ANSI string of at most 65,535 bytes with
//   the terminator (a narrow target's runtime reads its line so, and _putenv sets a value so).
//   In UTF-8 only a line of mostly three-byte characters (CJK) meets that first.
// Past them Wine does not refuse: it cuts the line and starts the program with a truncated last
// argument, and _putenv keeps a damaged value (at 32,767 units the value turns to garbage,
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

// The line that join_command_line makes: each string with its blank or, for the last one, the
// terminator.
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

// The Windows error of the last start that failed when errno cannot tell it (its EINVAL stands for
// every error that the runtime's table lacks); 0 otherwise.
DWORD start_error;

// The target being waited for, for the console's handler, which Windows runs on a thread of its
// own; null until the target runs.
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

// Hands this process's standard handles to a process that starts with `startup`, when the
// caller did not say which to take and this process has any.
void hand_on_standard_handles(STARTUPINFOW* startup) {
  if ((startup->dwFlags & STARTF_USESTDHANDLES) != 0) return;
  HANDLE handles[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                      GetStdHandle(STD_ERROR_HANDLE)};
  bool any = false;
  for (HANDLE handle : handles) any = any || (handle != nullptr && handle != INVALID_HANDLE_VALUE);
  if (!any) return;
  startup->dwFlags |= STARTF_USESTDHANDLES;
  startup->hStdInput = handles[0];
  startup->hStdOutput = handles[1];
  startup->hStdError = handles[2];
}

// The C runtime's errno for a Windows error of a failed start, as msvcrt maps them; EINVAL for
// any other.
int errno_of(DWORD error) {
  static constexpr unsigned char errnos[][2] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_FILENAME_EXCED_RANGE, ENOENT},
      {ERROR_INVALID_NAME, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_BAD_EXE_FORMAT, ENOEXEC},
      {ERROR_BAD_FORMAT, ENOEXEC},
      {ERROR_EXE_MACHINE_TYPE_MISMATCH, ENOEXEC},
      {ERROR_INVALID_EXE_SIGNATURE, ENOEXEC},
  };
  for (const auto& pair : errnos) {
    if (pair[0] == error) return pair[1];
  }
  return EINVAL;
}

// Writes all `length` bytes to `file`; a write that fails ends it, as a diagnostic that cannot
// be written changes nothing else.
void write_all(HANDLE file, const char* bytes, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    DWORD piece = length < MAXDWORD ? static_cast<DWORD>(length) : MAXDWORD;
    if (!WriteFile(file, bytes, piece, &written, /* lpOverlapped */ nullptr) || written == 0) {
      return;
    }
    bytes += written;
    length -= written;
  }
}

// The runtime's standard output. Not mingw-w64's `stdout`, which against msvcrt calls a stand-in
// of its own through a writable pointer: the only initialised data a launcher would carry, and a
// section of its own in the image.
std::FILE* standard_output() {
#ifdef _UCRT
  return __acrt_iob_func(1);
#else
  return &_iob[1];
#endif
}

// A GUI launcher has no console, and its caller may have given it no standard handles, as
// Explorer and cmd.exe (for a GUI program) do: what it writes then goes to the console of the
// process that started it, if that has one. Looked for once, when there is something to write,
// so that a launch that writes nothing stays without a console and so does its target.
void find_standard_handles() {
  static bool looked = false;
  if (looked) return;
  looked = true;
  if (!is_gui_image()) return;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE), error = GetStdHandle(STD_ERROR_HANDLE);
  bool has_output = output != nullptr && output != INVALID_HANDLE_VALUE;
  bool has_error = error != nullptr && error != INVALID_HANDLE_VALUE;
  if ((has_output && has_error) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE console = CreateFileW(
      L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
      /* lpSecurityAttributes */ nullptr, OPEN_EXISTING, 0, /* hTemplateFile */ nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  if (!has_error) SetStdHandle(STD_ERROR_HANDLE, console);
  if (!has_output) {
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    // The runtime's stdout found no handle when it started: it takes the console's now.
    std::freopen("CONOUT$", "w", standard_output());
  }
}

// `text` of the process's code page in UTF-16, in a fresh block; null without memory.
wchar_t* widened(const char* text) {
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  auto* wide = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
  if (wide != nullptr) MultiByteToWideChar(CP_ACP, 0, text, -1, wide, units);
  return wide;
}

// Where an assembly keeps the DLL `name`, measured as the paths of the platform calls are: in
// the system's store (the Windows directory's WinSxS, in a folder named like the manifest) or, for
// an assembly of the program's own, beside its manifest, as the loader looks for it.
std::size_t assembly_file(const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION* assembly,
                          const wchar_t* name, char* buffer, std::size_t size) {
  const wchar_t* manifest = assembly->lpAssemblyManifestPath;
  const wchar_t* file = std::wcsrchr(manifest, L'\\');
  file = file != nullptr ? file + 1 : manifest;
  std::size_t folder_length = assembly->ulAssemblyDirectoryNameLength / sizeof(wchar_t);
  wchar_t windows[MAX_PATH] = L"";
  const wchar_t* parts[] = {manifest, L"", L"", L""};
  std::size_t lengths[] = {static_cast<std::size_t>(file - manifest), 0, 0, 0};
  if (assembly->lpAssemblyDirectoryName != nullptr && folder_length > 0 &&
      _wcsnicmp(file, assembly->lpAssemblyDirectoryName, folder_length) == 0 &&
      _wcsicmp(file + folder_length, L".manifest") == 0) {
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    parts[0] = windows;
    lengths[0] = length;
    parts[1] = L"\\winsxs\\";
    lengths[1] = 8;
    parts[2] = assembly->lpAssemblyDirectoryName;
    lengths[2] = folder_length;
    parts[3] = L"\\";
    lengths[3] = 1;
  }
  std::size_t name_units = std::wcslen(name) + 1, units = name_units;
  for (std::size_t length : lengths) units += length;
  auto* path = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
  if (path == nullptr) return 0;
  wchar_t* end = path;
  for (std::size_t n = 0; n < 4; ++n) {
    std::wmemcpy(end, parts[n], lengths[n]);
    end += lengths[n];
  }
  std::memcpy(end, name, name_units * sizeof(wchar_t));
  int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::size_t result = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  if (bytes > 0 && result <= size) {
    WideCharToMultiByte(CP_ACP, 0, path, -1, buffer, bytes, nullptr, nullptr);
    --result;
  }
  std::free(path);
  return result;
}

}  // namespace

spawn_outcome platform_spawn_wait(const char* path, char* const* argv, int* status) {
  if (!fits_command_line(argv)) {
    errno = E2BIG;
    return spawn_outcome::not_started;
  }
  // The line as msvcrt's _spawnv joins it, and the path, in UTF-16 without loss: the process's
  // code page is UTF-8.
  char* line = join_command_line(argv);
  char* program = backslashed(path);
  wchar_t* wide_line = line != nullptr ? widened(line) : nullptr;
  wchar_t* wide_program = program != nullptr ? widened(program) : nullptr;
  std::free(program);
  std::free(line);
  if (wide_line == nullptr || wide_program == nullptr) {
    std::free(wide_program);
    std::free(wide_line);
    errno = ENOMEM;
    return spawn_outcome::not_started;
  }
  // The target starts as the launcher was started: its show state, its standard handles and
  // flags, the C runtime's inherited-descriptor block, all passed on as they came. Without a
  // console of its own the launcher gives the target none either, as a direct start would; its
  // standard handles, which Windows gives a detached process only when asked, are then handed
  // on as such.
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  startup.cb = sizeof startup;
  startup.lpReserved = nullptr;
  DWORD console[1];
  DWORD flags = 0;
  if (GetConsoleProcessList(console, 1) == 0) {
    flags = DETACHED_PROCESS;
    hand_on_standard_handles(&startup);
  }
  SetConsoleCtrlHandler(handle_console_event, /* Add */ TRUE);
  HANDLE job = join_kill_on_close_job();
  PROCESS_INFORMATION started = {};
  BOOL created =
      CreateProcessW(wide_program, wide_line, /* lpProcessAttributes */ nullptr,
                     /* lpThreadAttributes */ nullptr, /* bInheritHandles */ TRUE, flags,
                     /* lpEnvironment: this process's */ nullptr,
                     /* lpCurrentDirectory: this process's */ nullptr, &startup, &started);
  DWORD error = GetLastError();
  std::free(wide_program);
  std::free(wide_line);
  if (!created) {
    errno = errno_of(error);
    start_error = errno == EINVAL ? error : 0;
    return spawn_outcome::not_started;
  }
  CloseHandle(started.hThread);
  HANDLE target = started.hProcess;
  if (job != nullptr) tie_only_the_target(job, target);
  waited_target.store(target);
  // The job's handle and the target's stay open until the launcher ends.
  DWORD code = 0;
  if (WaitForSingleObject(target, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(target, &code)) {
    *status = static_cast<int>(code);
    return spawn_outcome::exited;
  }
  // The target may well run on: the launcher's end must not take it along.
  if (job != nullptr) set_job_limits(job, JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK);
  errno = ECHILD;
  return spawn_outcome::wait_failed;
}

std::size_t platform_start_failure(char* buffer, std::size_t size) {
  if (start_error == 0) return 0;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                /* lpSource */ nullptr, start_error, /* dwLanguageId */ 0, buffer,
                                capped(size), /* Arguments */ nullptr);
  // Without its closing period and line end: the line goes on after it.
  while (length > 0 &&
         (buffer[length - 1] == '.' || static_cast<unsigned char>(buffer[length - 1]) <= ' ')) {
    --length;
  }
  // Then the number (after a blank, when there is a text), and what to do for
  // ERROR_ELEVATION_REQUIRED, which the toolchain's headers lack; formatted by the same call, its
  // inserts numbered.
  constexpr DWORD elevation_required = 740;
  const DWORD_PTR inserts[] = {
      start_error,
      reinterpret_cast<DWORD_PTR>(start_error == elevation_required
                                      ? "; it asks to run as administrator: start it as one"
                                      : "")};
  DWORD tail = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                              " (Windows error %1!lu!)%2" + (length == 0),
                              /* dwMessageId */ 0, /* dwLanguageId */ 0, buffer + length,
                              capped(size - length),
                              reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
  return tail > 0 ? measured(length + tail, size) : size;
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

std::size_t platform_full_path(const char* path, char* buffer, std::size_t size) {
  return measured(GetFullPathNameA(path, capped(size), buffer, /* lpFilePart */ nullptr), size);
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

std::size_t platform_system_directory(unsigned machine, char* buffer, std::size_t size) {
  bool this_is_64_bit = sizeof(void*) == 8;
  if (machine == 0) return measured(GetSystemDirectoryA(buffer, capped(size)), size);
  if (machine == IMAGE_FILE_MACHINE_I386 && this_is_64_bit) {
    return measured(GetSystemWow64DirectoryA(buffer, capped(size)), size);
  }
  BOOL wow64 = FALSE;
  if (machine != IMAGE_FILE_MACHINE_I386 && !this_is_64_bit &&
      IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
    // WOW64 shows a 32-bit process the 32-bit system directory under the name system32; the 64-bit
    // one is "Sysnative" in the Windows directory.
    constexpr char native[] = "\\Sysnative";
    std::size_t length = measured(GetWindowsDirectoryA(buffer, capped(size)), size);
    if (length == 0 || length >= size) return length;
    if (length + sizeof native > size) return length + sizeof native;
    std::memcpy(buffer + length, native, sizeof native);
    return length + sizeof native - 1;
  }
  return measured(GetSystemDirectoryA(buffer, capped(size)), size);
}

std::size_t platform_windows_directory(char* buffer, std::size_t size) {
  return measured(GetWindowsDirectoryA(buffer, capped(size)), size);
}

std::size_t platform_system_text(const char* text, std::size_t length, char* out) {
  // This process's own code page is UTF-8 (its manifest): the system's is its locale's.
  DWORD page = CP_ACP;
  GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                 reinterpret_cast<wchar_t*>(&page), sizeof page / sizeof(wchar_t));
  // Each byte is at most one UTF-16 unit, which is at most three bytes of UTF-8: the units lie
  // in `out` past the room of the UTF-8 text.
  auto* wide = reinterpret_cast<wchar_t*>(out + 4 * length + 2);
  int units =
      MultiByteToWideChar(page, 0, text, static_cast<int>(length), wide, static_cast<int>(length));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, static_cast<int>(3 * length),
                                  nullptr, nullptr);
  out[bytes] = '\0';
  return static_cast<std::size_t>(bytes);
}

unsigned long long platform_unforeseeable() {
  // Neither needs a DLL that a launcher would otherwise not load; the counter's low bits move
  // faster than any start can be timed, and the stack's place is chosen anew at each start.
  int here = 0;
  return __rdtsc() ^ reinterpret_cast<std::uintptr_t>(&here);
}

const unsigned char* platform_api_set_schema(std::size_t* size) {
  // The PEB's ApiSetMap, which no header of the toolchain names: where Windows keeps it. The PEB
  // read as the toolchain's NtCurrentTeb does, which its own compiler warns of.
  const unsigned char* peb;
#ifdef _WIN64
  constexpr std::size_t api_set_map = 0x68;
  asm("movq %%gs:0x60, %0" : "=r"(peb));
#else
  constexpr std::size_t api_set_map = 0x38;
  asm("movl %%fs:0x30, %0" : "=r"(peb));
#endif
  const unsigned char* schema = *reinterpret_cast<const unsigned char* const*>(peb + api_set_map);
  if (schema == nullptr) return nullptr;
  unsigned schema_size;  // its second field
  std::memcpy(&schema_size, schema + 4, sizeof schema_size);
  *size = schema_size;
  return schema;
}

// The activation context is created from the program's manifest, as CreateProcess creates it,
// for the program's machine, so that a 32-bit program's assemblies are the 32-bit ones.
struct platform_activation {
  HANDLE context;
};

platform_activation* platform_open_activation(const char* program, unsigned machine) {
  wchar_t* source = widened(program);
  if (source == nullptr) return nullptr;
  ACTCTXW description = {};
  description.cbSize = sizeof description;
  description.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID;
  description.lpSource = source;
  description.lpResourceName = MAKEINTRESOURCEW(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  description.wProcessorArchitecture =
      machine == IMAGE_FILE_MACHINE_I386    ? PROCESSOR_ARCHITECTURE_INTEL
      : machine == IMAGE_FILE_MACHINE_ARM64 ? PROCESSOR_ARCHITECTURE_ARM64
                                            : PROCESSOR_ARCHITECTURE_AMD64;
  HANDLE context = CreateActCtxW(&description);
  std::free(source);
  if (context == INVALID_HANDLE_VALUE) return nullptr;
  auto* activation = static_cast<platform_activation*>(std::malloc(sizeof(platform_activation)));
  if (activation == nullptr) {
    ReleaseActCtx(context);
    return nullptr;
  }
  activation->context = context;
  return activation;
}

void platform_close_activation(platform_activation* activation) {
  if (activation == nullptr) return;
  ReleaseActCtx(activation->context);
  std::free(activation);
}

std::size_t platform_redirected_dll(platform_activation* activation, const char* name, char* buffer,
                                    std::size_t size) {
  wchar_t* wide_name = widened(name);
  ULONG_PTR cookie = 0;
  if (wide_name == nullptr || !ActivateActCtx(activation->context, &cookie)) {
    std::free(wide_name);
    return 0;
  }
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof data;
  BOOL redirected =
      FindActCtxSectionStringW(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                               ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, wide_name, &data);
  DeactivateActCtx(0, cookie);
  std::size_t length = 0;
  SIZE_T needed = 0;
  QueryActCtxW(0, data.hActCtx, &data.ulAssemblyRosterIndex,
               AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
  auto* assembly = static_cast<ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(
      redirected && needed > 0 ? std::malloc(needed) : nullptr);
  if (assembly != nullptr &&
      QueryActCtxW(0, data.hActCtx, &data.ulAssemblyRosterIndex,
                   AssemblyDetailedInformationInActivationContext, assembly, needed, &needed) &&
      assembly->lpAssemblyManifestPath != nullptr) {
    length = assembly_file(assembly, wide_name, buffer, size);
  }
  std::free(assembly);
  if (redirected) ReleaseActCtx(data.hActCtx);
  std::free(wide_name);
  return length;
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

std::size_t platform_format(char* buffer, std::size_t size, const char* format, va_list arguments) {
#ifdef _UCRT
  int length = __stdio_common_vsprintf(
      _CRT_INTERNAL_LOCAL_PRINTF_OPTIONS | _CRT_INTERNAL_PRINTF_STANDARD_SNPRINTF_BEHAVIOR, buffer,
      size, format, /* locale */ nullptr, arguments);
#else
  // msvcrt's own _vsnprintf writes no terminator into a buffer that the text fills, and tells
  // nothing of a text that does not fit: _vscprintf measures it first.
  va_list measuring;
  va_copy(measuring, arguments);
  int length = _vscprintf(format, measuring);
  va_end(measuring);
  if (length >= 0 && size > 0) {
    std::size_t written = static_cast<std::size_t>(length) < size ? length : size - 1;
    _vsnprintf(buffer, written, format, arguments);
    buffer[written] = '\0';
  }
#endif
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

void platform_write_error(const char* text, std::size_t length) {
  find_standard_handles();
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  // Each "\n" as "\r\n", as msvcrt's text mode writes it; in pieces only without the memory
  // for the whole line.
  std::size_t line_feeds = 0;
  for (std::size_t n = 0; n < length; ++n) line_feeds += text[n] == '\n';
  char* translated = static_cast<char*>(std::malloc(length + line_feeds));
  if (translated == nullptr) {
    for (std::size_t n = 0; n < length; ++n) {
      write_all(error, text[n] == '\n' ? "\r\n" : text + n, text[n] == '\n' ? 2 : 1);
    }
    return;
  }
  char* out = translated;
  for (std::size_t n = 0; n < length; ++n) {
    if (text[n] == '\n') *out++ = '\r';
    *out++ = text[n];
  }
  write_all(error, translated, length + line_feeds);
  std::free(translated);
}

std::FILE* platform_use_stdout(bool binary) {
  find_standard_handles();
  if (binary) _setmode(1, _O_BINARY);
  return standard_output();
}

const char platform_path_separator = '\\';

void platform_assert_failed(const char* expression, const char* /* function */, const char* file,
                            int line) {
  _assert(expression, file, static_cast<unsigned>(line));
  std::abort();  // not reached: _assert aborts
}
