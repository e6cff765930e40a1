// The platform calls on POSIX, emulating what the launcher relies on from Windows, for the host
// build and its tests.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/command_line.h"

extern char** environ;

// glibc's assertion report, declared here because <assert.h> hides it when NDEBUG is set.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is glibc's
extern "C" [[noreturn]] void __assert_fail(const char* expression, const char* file, unsigned line,
                                           const char* function) noexcept;

spawn_outcome platform_spawn_wait(const char* path, char* const* argv, int* status) {
  // On Windows the target gets one command line, the strings joined with single blanks, which
  // its runtime splits again; the target here gets what that splitting gives.
  char* line = join_command_line(argv);
  char** split = line != nullptr ? split_command_line(line) : nullptr;
  std::free(line);
  if (split == nullptr) {
    errno = ENOMEM;
    return spawn_outcome::not_started;
  }
  // As system() does, the launcher ignores SIGINT and SIGQUIT while the target runs: a signal
  // to the terminal's process group is the target's to handle, and the launcher goes on
  // waiting and returns the target's status. The target gets them as the launcher got them.
  struct sigaction ignore = {}, old_interrupt, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_interrupt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t child;
  int error = posix_spawn(&child, path, nullptr, &attributes, split, environ);
  posix_spawnattr_destroy(&attributes);
  std::free(split);
  int wait_status = 0;
  pid_t waited = 0;
  if (error == 0) {
    do {
      waited = waitpid(child, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
  }
  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (error != 0) {
    // glibc reports a failed exec here, so a missing or non-executable target fails to start
    // as on Windows.
    errno = error;
    return spawn_outcome::not_started;
  }
  // With SIGCHLD ignored, as a caller may leave it, the system reaps the target itself and the
  // wait fails once it has ended (ECHILD).
  if (waited < 0) return spawn_outcome::wait_failed;
  // A shell reports a program ended by a signal as 128 plus the signal number.
  *status = WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  return spawn_outcome::exited;
}

std::size_t platform_running_executable(char* buffer, std::size_t size) {
  ssize_t length = readlink("/proc/self/exe", buffer, size);
  if (length <= 0) return 0;
  // readlink writes no terminator, and cuts silently what does not fit.
  if (static_cast<std::size_t>(length) >= size) return size;
  buffer[length] = '\0';
  return static_cast<std::size_t>(length);
}

std::size_t platform_final_path(const char* path, char* buffer, std::size_t size) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return 0;
  std::size_t length = std::strlen(resolved);
  if (length < size) std::memcpy(buffer, resolved, length + 1);
  std::free(resolved);
  return length < size ? length : size;
}

std::size_t platform_full_path(const char*, char*, std::size_t) { return 0; }

bool platform_file_identity(const char* path, platform_file_id* id) {
  struct stat status;
  if (stat(path, &status) < 0) return false;
  id->volume = status.st_dev;
  id->index = status.st_ino;
  return true;
}

std::size_t platform_system_directory(unsigned, char*, std::size_t) { return 0; }

std::size_t platform_windows_directory(char*, std::size_t) { return 0; }

std::size_t platform_start_failure(char*, std::size_t) { return 0; }

std::size_t platform_system_text(const char* text, std::size_t length, char* out) {
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

const unsigned char* platform_api_set_schema(std::size_t* /* size */) { return nullptr; }

unsigned long long platform_unforeseeable() {
  unsigned long long number = 0;
  // Without the system's bytes (a kernel before 3.17), the clock and where the stack lies.
  if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    number = static_cast<unsigned long long>(now.tv_nsec) ^ reinterpret_cast<std::uintptr_t>(&now);
  }
  return number;
}

platform_activation* platform_open_activation(const char*, unsigned) { return nullptr; }

void platform_close_activation(platform_activation*) {}

std::size_t platform_redirected_dll(platform_activation*, const char*, char*, std::size_t) {
  return 0;
}

const char platform_path_separator = '/';

const unsigned char* platform_map_file(const char* path, std::size_t* size) {
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return nullptr;
  struct stat status;
  void* bytes = MAP_FAILED;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    bytes =
        mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
  }
  close(file);
  if (bytes == MAP_FAILED) return nullptr;
  *size = static_cast<std::size_t>(status.st_size);
  return static_cast<const unsigned char*>(bytes);
}

void platform_unmap_file(const unsigned char* bytes, std::size_t size) {
  munmap(const_cast<unsigned char*>(bytes), size);
}

int platform_put_env(char* assignment) {
  // msvcrt refuses an assignment without a name; glibc would store it.
  if (assignment[0] == '=' || std::strchr(assignment, '=') == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return putenv(assignment);
}

char* platform_current_directory(char* buffer, std::size_t size) { return getcwd(buffer, size); }

std::size_t platform_text_units(const char* text) {
  // The host's names are UTF-8, as a launcher's strings are under its manifest on Windows, and
  // this counts as Windows converts UTF-8: a character below U+10000 is one unit, one above two,
  // and each maximal ill-formed part of a sequence one replacement character.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t units = 0;
  while (*p != 0) {
    unsigned char lead = *p++;
    ++units;
    if (lead < 0xC2 || lead > 0xF4) continue;  // ASCII, or a byte that starts nothing
    int more = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    int taken = 0;
    for (; taken < more; ++taken, ++p) {
      if (*p < (taken == 0 ? low : 0x80) || *p > (taken == 0 ? high : 0xBF)) break;
    }
    if (taken == 3) ++units;  // a whole four-byte sequence: a surrogate pair
  }
  return units;
}

int platform_file_mode(const char* path, unsigned* mode) {
  struct stat status;
  if (stat(path, &status) < 0) return -1;
  *mode = status.st_mode;
  return 0;
}

std::size_t platform_format(char* buffer, std::size_t size, const char* format, va_list arguments) {
  int length = std::vsnprintf(buffer, size, format, arguments);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

void platform_write_error(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(2, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

std::FILE* platform_use_stdout(bool) { return stdout; }

void platform_assert_failed(const char* expression, const char* function, const char* file,
                            int line) {
  __assert_fail(expression, file, static_cast<unsigned>(line), function);
}
