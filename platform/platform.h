// What the launcher asks of the system, behind one interface for Windows and POSIX: the start of
// the target, files and their identities, paths, the environment and the standard streams.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// On Windows, the start-up that a launcher's entry (launcher/entry_windows.cc) asks for, where no
// start-up code of the C runtime's runs (start_windows.cc): the runtime told whether the image is
// a console or a GUI program, and the arguments split from the command line as typed. The host's
// C runtime does this before main.
void platform_start(int* argc, char*** argv);

// True when this process's image is a GUI program, which the runtime is told at the start.
bool is_gui_image();

// How a start and wait ended.
enum class spawn_outcome {
  exited,       // the program ran and ended; its status is known
  not_started,  // it could not be started (errno says why)
  wait_failed,  // it started, but waiting for it failed (errno says why); it is left running
};

// Starts the program at `path` with the null-terminated `argv` and waits for it; when it exited,
// its exit status is in *status (all 32 bits of a Windows exit code, 0xFFFFFFFF as -1). The
// strings of argv are joined with single blanks into the program's command line, as the Windows
// runtime does; nothing is quoted here. On Windows the program starts as this process was
// started: the same show state, standard handles and inherited-descriptor block, and without a
// console when this process has none.
spawn_outcome platform_spawn_wait(const char* path, char* const* argv, int* status);

// Why the last failed start failed, in the system's words, when errno cannot say it (the C
// runtime's EINVAL stands for every Windows error that its table lacks): "The requested operation
// requires elevation (Windows error 740)", with what to do for the common ones, written and
// measured as platform_running_executable does; 0 when errno says it (always, on the host).
std::size_t platform_start_failure(char* buffer, std::size_t size);

// The path of the executable file of this process, as Windows started it (on the host the file
// behind /proc/self/exe), written into buffer with its terminator. The result is its length
// without the terminator; 0 when it cannot be told; `size` or more when the buffer is too small,
// and then nothing usable is in it. Windows may give the path in its \\?\ form.
std::size_t platform_running_executable(char* buffer, std::size_t size);

// The final path of the file or directory at `path`, every symbolic link (and junction) on the
// way resolved, written and measured as platform_running_executable does.
std::size_t platform_final_path(const char* path, char* buffer, std::size_t size);

// The full path of `path` as Windows completes a relative one ("C:q.dll": in the current
// directory of drive C:; "\\q.dll": at the root of the current drive), written and measured as
// platform_running_executable does; 0 where there is no such completion (on POSIX).
std::size_t platform_full_path(const char* path, char* buffer, std::size_t size);

// What tells one file from another, however its path is spelled: the volume's serial number and
// the file index on Windows, the device and inode on POSIX.
struct platform_file_id {
  unsigned long long volume;
  unsigned long long index;
};

// The identity of the file or directory at `path`, links followed; false when it cannot be opened.
bool platform_file_identity(const char* path, platform_file_id* id);

// Where Windows keeps its own DLLs, written and measured as platform_running_executable does; 0
// on the host, which has neither. The system directory is that of a program of `machine` (the
// PE header's number; 0 for this process's own), as this process reads it: "C:\\Windows\\system32"
// for its own width, for a 32-bit program on 64-bit Windows SysWOW64. Then the Windows directory.
std::size_t platform_system_directory(unsigned machine, char* buffer, std::size_t size);
std::size_t platform_windows_directory(char* buffer, std::size_t size);

// Writes the `length` bytes of `text`, in the system's code page (the one that the loader reads
// the names of a program's imports in, whatever a program's own manifest sets), into `out` as
// UTF-8 and NUL-terminated; `length` is at most 32,767, and `out` holds 6 * length + 2 bytes
// (2-aligned), of which the function uses the last as its own room.
// Returns the bytes written, the NUL aside: "qr\xe9.dll" -> "qr\xc3\xa9.dll" under code page 1252.
// The host passes the bytes as they are.
std::size_t platform_system_text(const char* text, std::size_t length, char* out);

// A number that differs from run to run and that nothing a file holds can foresee, for keying
// hash tables that names in a file fill: the processor's time-stamp counter and where this
// process's stack lies on Windows, the system's random bytes on the host.
unsigned long long platform_unforeseeable();

// The API set schema that the loader resolves API set names with, as the system mapped it into
// this process, and its size in *size; null where there is none (older Windows, the host).
const unsigned char* platform_api_set_schema(std::size_t* size);

// A program's activation context: what its manifest says of side-by-side assemblies, which
// take the place of DLLs of their names. Null when the program at `program` (of `machine`) has
// none; none on the host.
struct platform_activation;
platform_activation* platform_open_activation(const char* program, unsigned machine);
void platform_close_activation(platform_activation* activation);

// Where the activation context puts the DLL `name`, written and measured as
// platform_running_executable does; 0 when it does not redirect the name.
std::size_t platform_redirected_dll(platform_activation* activation, const char* name, char* buffer,
                                    std::size_t size);

// The separator with which the platform writes paths: "\\" on Windows, "/" on the host.
extern const char platform_path_separator;

// The bytes of the file at `path`, mapped read-only, with their number in *size; null when it
// cannot be opened or mapped, or is empty. platform_unmap_file gives them back.
const unsigned char* platform_map_file(const char* path, std::size_t* size);
void platform_unmap_file(const unsigned char* bytes, std::size_t size);

// Hands "NAME=value" to the environment, which keeps the string itself; 0 when it was accepted.
int platform_put_env(char* assignment);

// Writes the current directory into buffer (size bytes with the terminator); null with errno set
// when it cannot be read or does not fit.
char* platform_current_directory(char* buffer, std::size_t size);

// How many UTF-16 units `text` becomes in Windows' conversion from the process's code page, the
// unit in which Windows counts the characters of a path, a variable or a command line: with the
// UTF-8 code page 1 for each character below U+10000 and 2 for one above; without the terminator.
std::size_t platform_text_units(const char* text);

// Stores the file mode of path in *mode, in the layout that msvcrt and POSIX share (the type in
// 0170000, 0100000 for a regular file; the execute bits 0111); -1 when the status query fails.
int platform_file_mode(const char* path, unsigned* mode);

// The runtime's vsnprintf: `format` with its arguments into `buffer` (at most size - 1 bytes and a
// terminator); the result is the whole text's length, however much fitted. On Windows the C
// runtime's own, msvcrt's or UCRT's (the C++ headers of mingw-w64 would put a printf of their own
// in its place).
std::size_t platform_format(char* buffer, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Writes `length` bytes of text to standard error in one write, so that a file that several
// processes append to keeps each call's text whole; on Windows each "\n" leaves as "\r\n", as the
// runtime's text mode writes it. A GUI launcher that its caller gave no standard error writes to
// the console of the process that started it, if there is one, and otherwise nowhere.
void platform_write_error(const char* text, std::size_t length);

// Makes standard output ready for what main writes there, found as platform_write_error finds
// standard error; with `binary`, in untranslated mode, so that "\n" leaves as one byte. Its
// stream.
std::FILE* platform_use_stdout(bool binary);

// The runtime's assertion-failure report for `expression` in `function` at file:line; does not
// return.
[[noreturn]] void platform_assert_failed(const char* expression, const char* function,
                                         const char* file, int line);
