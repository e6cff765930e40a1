// Path names with Windows rules, the search for the launcher's own executable and the paths a
// launch derives from it.
#include "support/paths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "support/diagnostic_lines.h"
#include "support/diagnostics.h"
#include "support/strings.h"

namespace {

// The directory beside the launcher that holds the target, with its separator.
constexpr char object_dir[] = ".libs/";
// The current directory holds at most 260 characters with its terminator, counted as Windows
// counts them (UTF-16 units); a longer one is a fatal error. In UTF-8 a unit takes up to three
// bytes (a character of two units takes four).
constexpr std::size_t current_directory_characters = 260;
constexpr std::size_t current_directory_size = 3 * current_directory_characters;
constexpr unsigned any_execute_bit = 0111;
constexpr unsigned file_type_bits = 0170000;
constexpr unsigned regular_file = 0100000;
constexpr unsigned directory_file = 0040000;

bool has_drive_prefix(const char* path) {
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

void read_current_directory(char* buffer, int line) {
  char* directory = platform_current_directory(buffer, current_directory_size);
  if (directory != nullptr && platform_text_units(directory) >= current_directory_characters) {
    errno = ERANGE;
    directory = nullptr;
  }
  if (directory == nullptr) {
    fatal_error(line, "getcwd failed: %s", text_or_null(std::strerror(errno)));
  }
}

// An entry of a directory list that is relative to the launcher: "./lib", "../lib".
bool is_relative_entry(const char* entry) {
  return starts_with(entry, "./") || starts_with(entry, "../");
}

// Null `running` lets every executable pass.
bool passes(const char* candidate, const platform_file_id* running) {
  if (!check_executable(candidate)) return false;
  platform_file_id id;
  return running == nullptr || (platform_file_identity(candidate, &id) && same_file(id, *running));
}

// Takes ownership of candidate; returns it, or its ".exe" form, if it passes, else frees it.
// Started by a bare name from cmd.exe a program sees argv[0] as typed, without ".exe", while the
// status query needs the whole file name, so the suffix is tried at the same place in the order.
char* accept_candidate(char* candidate, const char* name, const platform_file_id* running) {
  if (passes(candidate, running)) return candidate;
  if (!ends_with(name, exe_suffix)) {
    char* with_suffix = join_strings(candidate, exe_suffix, join_at::end);
    std::free(candidate);
    if (passes(with_suffix, running)) return with_suffix;
    candidate = with_suffix;
  }
  std::free(candidate);
  return nullptr;
}

char* try_in_current_directory(const char* name, const platform_file_id* running, int line) {
  char directory[current_directory_size];
  read_current_directory(directory, line);
  return accept_candidate(join_path(directory, std::strlen(directory), name), name, running);
}

char* search_path(const char* name, const platform_file_id* running) {
  const char* entry = std::getenv("PATH");
  if (entry == nullptr) return nullptr;
  for (const char* end; *entry != '\0'; entry = next_list_entry(end)) {
    end = list_entry_end(entry);
    char* found = end == entry
                      ? try_in_current_directory(name, running, line_getcwd_path_entry)
                      : accept_candidate(join_path(entry, end - entry, name), name, running);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// True when the directories of `a` and `b` are one, or when that cannot be told.
bool same_directory(const char* a, const char* b) {
  char* directory_a = directory_of(a);
  char* directory_b = directory_of(b);
  platform_file_id id_a, id_b;
  bool same = *directory_a == '\0' || *directory_b == '\0' ||
              !platform_file_identity(directory_a, &id_a) ||
              !platform_file_identity(directory_b, &id_b) || same_file(id_a, id_b);
  std::free(directory_b);
  std::free(directory_a);
  return same;
}

// `file` made to end in ".exe": "tool" -> "tool.exe"; "tool.exe" -> "tool.exe"; "" -> ".exe";
// "TOOL.EXE" -> "TOOL.EXE.exe". A fresh string.
char* with_exe_suffix(const char* file) {
  char* stem = copy_string(file);
  strip_suffix(stem, exe_suffix);
  char* name = join_strings(stem, exe_suffix, join_at::end);
  std::free(stem);
  return name;
}

// "<directory>.libs/<file>" with every "\" turned into "/". A fresh string.
char* in_object_dir(const char* directory, const char* file) {
  char* object_directory = join_strings(directory, object_dir, join_at::end);
  char* path = join_strings(object_directory, file, join_at::end);
  std::free(object_directory);
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
  return path;
}

}  // namespace

bool is_path_name(const char* path) { return has_drive_prefix(path) || is_separator(path[0]); }

char* directory_of(const char* path) {
  const char* name = last_path_component(path);
  return copy_text(path, static_cast<std::size_t>(name - path));
}

const char* list_entry_end(const char* entry) {
  const char* end = std::strchr(entry, ';');
  return end != nullptr ? end : entry + std::strlen(entry);
}

const char* last_path_component(const char* path) {
  if (has_drive_prefix(path)) path += 2;
  const char* component = path;
  for (; *path != '\0'; ++path) {
    if (is_separator(*path)) component = path + 1;
  }
  return component;
}

bool is_regular_file(const char* path) {
  unsigned mode;
  return platform_file_mode(path, &mode) == 0 && (mode & file_type_bits) == regular_file;
}

bool is_directory(const char* path) {
  unsigned mode;
  return platform_file_mode(path, &mode) == 0 && (mode & file_type_bits) == directory_file;
}

char* join_path(const char* directory, std::size_t length, const char* name) {
  std::size_t name_length = std::strlen(name);
  char* path = static_cast<char*>(alloc_or_die(length + name_length + 2));
  std::memcpy(path, directory, length);
  path[length] = '/';
  std::memcpy(path + length + 1, name, name_length + 1);
  return path;
}

bool same_file(const platform_file_id& a, const platform_file_id& b) {
  return a.volume == b.volume && a.index == b.index;
}

bool check_executable(const char* path) {
  debug_print(line_check_executable, "(check_executable): %s\n", text_or_empty(path));
  if (path == nullptr || *path == '\0') return false;
  unsigned mode;
  if (platform_file_mode(path, &mode) < 0) return false;
  // msvcrt reports execute bits for a directory too, and a directory named like the launcher
  // must not end the search.
  return (mode & file_type_bits) == regular_file && (mode & any_execute_bit) != 0;
}

void drop_verbatim_prefix(char* path) {
  constexpr char verbatim[] = "\\\\?\\", verbatim_unc[] = "\\\\?\\UNC\\";
  if (starts_with(path, verbatim_unc)) {
    // Two of the prefix's characters become the "\\" that opens a UNC path.
    std::size_t dropped = sizeof verbatim_unc - 1 - 2;
    std::memmove(path + 2, path + 2 + dropped, std::strlen(path + 2 + dropped) + 1);
  } else if (starts_with(path, verbatim)) {
    std::size_t dropped = sizeof verbatim - 1;
    std::memmove(path, path + dropped, std::strlen(path + dropped) + 1);
  }
}

char* find_executable(const char* name, const platform_file_id* running) {
  debug_print(line_find_executable, "(find_executable): %s\n", text_or_empty(name));
  if (name == nullptr || *name == '\0') return nullptr;
  if (is_path_name(name)) {
    char* found = accept_candidate(copy_string(name), name, running);
    if (found != nullptr) return found;
  }
  // Only "/" marks a directory part here: a name with backslashes alone still goes through PATH.
  if (std::strchr(name, '/') == nullptr) {
    char* found = search_path(name, running);
    if (found != nullptr) return found;
  }
  return try_in_current_directory(name, running, line_getcwd_final);
}

char* find_running_executable(const char* name) {
  // argv[0] is the caller's choice: cmd.exe passes the name as typed after finding the file in
  // the current directory first, which this search tries last; a caller may pass the program's
  // path apart from its command line. The search only names the running file, never another.
  char* running = read_measured_path(platform_running_executable);
  if (running != nullptr) drop_verbatim_prefix(running);
  platform_file_id id;
  bool known = running != nullptr && platform_file_identity(running, &id);
  char* found = find_executable(name, known ? &id : nullptr);
  if (found == nullptr) return running;
  std::free(running);
  return found;
}

char* follow_links(const char* path) {
  if (path == nullptr) return nullptr;
  char* final_path = read_measured_path(
      [path](char* buffer, std::size_t size) { return platform_final_path(path, buffer, size); });
  if (final_path == nullptr) return copy_string(path);
  drop_verbatim_prefix(final_path);
  // Only the directory matters to what lies beside the file: a path whose file lies in the
  // directory it names keeps the caller's spelling.
  if (same_directory(path, final_path)) {
    std::free(final_path);
    // Without the prefix that keeps Windows from shortening "..": what is derived from the path
    // must be shortened as any other.
    char* spelled = copy_string(path);
    drop_verbatim_prefix(spelled);
    return spelled;
  }
  return final_path;
}

char* real_directory(const char* path) {
  char* directory = directory_of(path);
  char* final_directory = read_measured_path([directory](char* buffer, std::size_t size) {
    return platform_final_path(directory, buffer, size);
  });
  if (final_directory == nullptr) return directory;
  std::free(directory);
  drop_verbatim_prefix(final_directory);
  // With its separator, as the directory of a path has it: "D:	in" -> "D:	in".
  std::size_t length = std::strlen(final_directory);
  if (length > 0 && is_separator(final_directory[length - 1])) return final_directory;
  const char separator = std::strchr(final_directory, '\\') != nullptr ? '\\' : '/';
  char ending[] = {separator, '\0'};
  char* with_separator = join_strings(final_directory, ending, join_at::end);
  std::free(final_directory);
  return with_separator;
}

char* resolve_relative_entries(const char* list, const char* directory) {
  // Measured first: each relative entry grows by the directory's length.
  std::size_t directory_length = std::strlen(directory), size = std::strlen(list) + 1;
  for (const char* entry = list; *entry != '\0'; entry = next_list_entry(list_entry_end(entry))) {
    if (is_relative_entry(entry)) size += directory_length;
  }
  char separator = std::strchr(directory, '\\') != nullptr ? '\\' : '/';
  char* resolved = static_cast<char*>(alloc_or_die(size));
  char* out = resolved;
  for (const char* entry = list; *entry != '\0';) {
    const char* end = list_entry_end(entry);
    bool relative = is_relative_entry(entry);
    if (relative) {
      std::memcpy(out, directory, directory_length);
      out += directory_length;
    }
    for (const char* c = entry; c < end; ++c) *out++ = relative && *c == '/' ? separator : *c;
    if (*end == ';') *out++ = *end++;
    entry = end;
  }
  *out = '\0';
  return resolved;
}

void derive_target_paths(const char* launcher_path, const char* target_program_file,
                         char** entry_zero, char** target_path) {
  // The directory keeps its last separator or its drive prefix: "D:\tree\tool.exe" -> "D:\tree\",
  // "D:tool.exe" -> "D:".
  char* directory = directory_of(launcher_path);
  char* launcher_file = with_exe_suffix(last_path_component(launcher_path));
  // Windows takes "FYX.EXE" for a program as it takes "fyx.exe": the target's name keeps it.
  const char* target_name = last_path_component(target_program_file);
  std::size_t target_length = std::strlen(target_name);
  char* target_file = target_length >= 4 && same_name(target_name + target_length - 4, exe_suffix)
                          ? copy_string(target_name)
                          : with_exe_suffix(target_name);
  *entry_zero = in_object_dir(directory, launcher_file);
  *target_path = in_object_dir(directory, target_file);
  std::free(target_file);
  std::free(launcher_file);
  std::free(directory);
}

char* shown_path(const char* path) {
  char* out = static_cast<char*>(alloc_or_die(4 * std::strlen(path) + 1));
  char* end = out;
  for (const char* c = path; *c != '\0'; ++c) {
    if (is_separator(*c)) {
      while (c[1] == '.' && is_separator(c[2])) c += 2;
      bool opens_unc = c == path + 1;
      if (end == out || end[-1] != platform_path_separator || opens_unc) {
        *end++ = platform_path_separator;
      }
    } else {
      end = put_escaped(end, *c);
    }
  }
  *end = '\0';
  return out;
}
