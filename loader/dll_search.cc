// The search for a target's DLLs as the system and this process tell it, and why a program
// could not be started.
#include "loader/dll_search.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "loader/pe_image.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The machine of the image at `path`, and whether it is a DLL (*is_dll); false for a file that is
// none.
bool read_machine(const char* path, unsigned* machine, bool* is_dll = nullptr) {
  std::size_t size = 0;
  const unsigned char* bytes = platform_map_file(path, &size);
  bool image = bytes != nullptr && read_pe_machine(bytes, size, machine, is_dll);
  if (bytes != nullptr) platform_unmap_file(bytes, size);
  return image;
}

// A ";"-separated `list` (or one directory) with each entry that is `from` or lies in it
// starting with `to` instead, the letters' case aside: ("C:\\W\\system32\\wbem;D:\\x",
// "c:\\w\\System32", "C:\\W\\SysWOW64") -> "C:\\W\\SysWOW64\\wbem;D:\\x". A fresh string; null for
// null.
char* redirect_directory(const char* list, const char* from, const char* to) {
  if (list == nullptr) return nullptr;
  std::size_t from_length = from != nullptr ? std::strlen(from) : 0;
  if (from_length == 0 || to == nullptr || std::strcmp(from, to) == 0) return copy_string(list);
  // Each entry grows by at most the length of `to`, and holds at most the list's own length.
  std::size_t to_length = std::strlen(to), entries = 1;
  for (const char* c = list; *c != '\0'; ++c) entries += *c == ';';
  char* result = static_cast<char*>(alloc_or_die(std::strlen(list) + entries * to_length + 1));
  char* out = result;
  for (const char* entry = list; *entry != '\0';) {
    const char* end = list_entry_end(entry);
    std::size_t length = static_cast<std::size_t>(end - entry);
    bool inside =
        length >= from_length && (length == from_length || is_separator(entry[from_length]));
    for (std::size_t n = 0; inside && n < from_length; ++n) {
      inside = ascii_lower(entry[n]) == ascii_lower(from[n]);
    }
    if (inside) {
      std::memcpy(out, to, to_length);
      out += to_length;
      entry += from_length;
    }
    std::memcpy(out, entry, static_cast<std::size_t>(end - entry));
    out += end - entry;
    if (*end == ';') *out++ = ';';
    entry = next_list_entry(end);
  }
  *out = '\0';
  return result;
}

}  // namespace

char* seen_path(const dll_search& search, const char* path) {
  char* seen = redirect_directory(path, search.system, search.system_seen);
  char* shown = shown_path(seen);
  std::free(seen);
  return shown;
}

char* program_file(const dll_search& search, const char* path) {
  return redirect_directory(path, search.own_system, search.system);
}

char* missing_directories(const dll_search& search, const char* before, const char* after) {
  char* missing = nullptr;
  for (const char *entry = search.configured, *end; entry != nullptr && *entry != '\0';
       entry = next_list_entry(end)) {
    end = list_entry_end(entry);
    std::size_t length = static_cast<std::size_t>(end - entry);
    char* directory = copy_text(entry, length);
    if (length > 0 && !is_directory(directory)) {
      char* shown = shown_path(directory);
      char* piece =
          format_text("%sthe configured directory %s does not exist%s", before, shown, after);
      // A directory named twice, by both lists, is said once.
      if (missing == nullptr || std::strstr(missing, piece) == nullptr) {
        // Joined by copies, not formatted: printf's "%s" goes through its text a byte at a time.
        char* more = join_strings(missing, piece, join_at::end);
        std::free(missing);
        missing = more;
      }
      std::free(piece);
      std::free(shown);
    }
    std::free(directory);
  }
  return missing;
}

void fill_dll_search(dll_search* filled, const char* target, const char* configured) {
  dll_search search = {};
  unsigned machine = 0;  // unknown, unless the file tells it
  read_machine(target, &machine);
  // The target's own directory: its path less its file name.
  char* application = directory_of(target);
  auto system_of = [](unsigned of) {
    return read_measured_path([of](char* buffer, std::size_t length) {
      return platform_system_directory(of, buffer, length);
    });
  };
  char* system = system_of(machine);
  char* own_system = system_of(0);
  char* current = read_measured_path([](char* buffer, std::size_t length) -> std::size_t {
    return platform_current_directory(buffer, length) != nullptr ? std::strlen(buffer) : 0;
  });
  // Where the search names this process's system directory, a 32-bit target on 64-bit Windows
  // reads its own: WOW64 redirects it there.
  search.path_list = redirect_directory(std::getenv("PATH"), own_system, system);
  search.current = redirect_directory(current, own_system, system);
  search.application = application;
  search.system = system;
  // A program of 64 bits names its own system directory system32, whichever way this process
  // reads it.
  if (machine != pe_machine_i386) search.system_seen = copy_string(own_system);
  search.own_system = own_system;
  search.windows = read_measured_path(platform_windows_directory);
  // The 16-bit system directory, "System" in the Windows directory, as the loader names it.
  if (search.windows != nullptr) {
    search.system16 = join_path(search.windows, std::strlen(search.windows), "System");
  }
  search.configured = configured;
  search.activation = platform_open_activation(target, machine);
  search.api_sets = platform_api_set_schema(&search.api_sets_size);
  std::free(current);
  *filled = search;
}

void release_dll_search(dll_search* search) {
  platform_close_activation(search->activation);
  for (const char* owned :
       {search->application, search->system, search->system_seen, search->own_system,
        search->system16, search->windows, search->current, search->path_list}) {
    std::free(const_cast<char*>(owned));
  }
  *search = {};
}

char* why_not_started(const char* program) {
  // Asked directly: check_executable would write a trace line between the failure's two.
  constexpr unsigned any_execute_bit = 0111;
  unsigned mode = 0;
  if (is_directory(program)) return copy_string("it is a directory");
  if (!is_regular_file(program) || platform_file_mode(program, &mode) != 0) {
    // Beyond MAX_PATH Windows finds no file, whatever there is.
    constexpr std::size_t max_path_units = 260;
    return copy_string(platform_text_units(program) >= max_path_units
                           ? "its path is longer than the 259 characters that Windows takes"
                           : "there is no such file");
  }
  if ((mode & any_execute_bit) == 0) return copy_string("it is not executable");
  unsigned machine = 0;
  bool is_dll = false;
  if (!read_machine(program, &machine, &is_dll)) return copy_string("it is not a Windows program");
  if (is_dll) return copy_string("it is a DLL, not a program");
  if (!can_load(/* a new process */ 0, machine)) {
    char name[16];
    return format_text("it is a program for %s", pe_machine_name(machine, name));
  }
  return nullptr;
}
