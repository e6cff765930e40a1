// The DLLs that a target loads, resolved as the Windows loader resolves them.
#include "loader/dlls.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "loader/pe_image.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The loader's known DLLs (the KnownDLLs of Windows 10 and 11, less those of WOW64): always taken
// from the system directory, whatever lies earlier in the search order. ntdll.dll is in every
// process before any search.
constexpr const char* known_dlls[] = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ntdll.dll",    "ole32.dll",    "oleaut32.dll",
    "psapi.dll",    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "wldap32.dll",  "ws2_32.dll",
};

// DLL names are compared as Windows compares file names: ASCII letters without case.
bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

bool starts_without_case(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  }
  return true;
}

bool is_api_set(const char* name) {
  return starts_without_case(name, "api-ms-") || starts_without_case(name, "ext-ms-");
}

bool is_known(const char* name) {
  for (const char* known : known_dlls) {
    if (same_name(name, known)) return true;
  }
  return false;
}

char* concat(std::initializer_list<const char*> parts) {
  std::size_t length = 0;
  for (const char* part : parts) length += std::strlen(part);
  char* text = static_cast<char*>(alloc_or_die(length + 1));
  char* end = text;
  for (const char* part : parts) {
    std::size_t part_length = std::strlen(part);
    std::memcpy(end, part, part_length);
    end += part_length;
  }
  *end = '\0';
  return text;
}

// "12" for 12; `buffer` holds any unsigned.
const char* decimal(unsigned value, char (&buffer)[16]) {
  char* p = buffer + sizeof buffer - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return p;
}

// A growing array of `T`, through alloc_or_die.
template <typename T>
void append(T*& items, std::size_t& count, std::size_t& capacity, T item) {
  if (count == capacity) {
    capacity = capacity == 0 ? 8 : 2 * capacity;
    T* grown = static_cast<T*>(alloc_or_die(capacity * sizeof(T)));
    if (count > 0) std::memcpy(grown, items, count * sizeof(T));
    std::free(items);
    items = grown;
  }
  items[count++] = item;
}

// `name` in `directory`, the first `length` bytes of it, with the directory's own separator.
char* in_directory(const char* directory, std::size_t length, const char* name) {
  bool backslashes = std::memchr(directory, '\\', length) != nullptr;
  bool ends_in_separator =
      length > 0 && (directory[length - 1] == '/' || directory[length - 1] == '\\');
  std::size_t name_length = std::strlen(name);
  char* path = static_cast<char*>(alloc_or_die(length + name_length + 2));
  std::memcpy(path, directory, length);
  std::size_t at = length;
  if (!ends_in_separator) path[at++] = backslashes ? '\\' : '/';
  std::memcpy(path + at, name, name_length + 1);
  return path;
}

// Where a DLL's name leads: the copy that wins, if any, whether it won as a known DLL, and the
// copies that it shadows.
struct found_dll {
  char* path;
  bool known;
  char** shadowed;
  std::size_t shadowed_count, shadowed_capacity;
  platform_file_id* ids;  // of the winner and every shadowed copy, so that none counts twice
  std::size_t id_count, id_capacity;
};

void consider(found_dll* found, char* candidate) {
  platform_file_id id = {0, 0};
  if (!is_regular_file(candidate)) {
    std::free(candidate);
    return;
  }
  if (platform_file_identity(candidate, &id)) {
    for (std::size_t n = 0; n < found->id_count; ++n) {
      if (found->ids[n].volume == id.volume && found->ids[n].index == id.index) {
        std::free(candidate);  // the same file again: a directory listed twice
        return;
      }
    }
    append(found->ids, found->id_count, found->id_capacity, id);
  }
  if (found->path == nullptr) {
    found->path = candidate;
  } else {
    append(found->shadowed, found->shadowed_count, found->shadowed_capacity, candidate);
  }
}

void consider_in(found_dll* found, const char* directory, const char* name) {
  if (directory != nullptr && *directory != '\0') {
    consider(found, in_directory(directory, std::strlen(directory), name));
  }
}

found_dll find_dll(const dll_search& search, const char* name) {
  found_dll found = {};
  if (is_known(name)) {
    consider_in(&found, search.system, name);
    found.known = found.path != nullptr;
  }
  consider_in(&found, search.application, name);
  consider_in(&found, search.system, name);
  consider_in(&found, search.windows, name);
  consider_in(&found, search.current, name);
  if (search.path == nullptr) return found;
  for (const char *entry = search.path, *end; *entry != '\0'; entry = next_list_entry(end)) {
    end = list_entry_end(entry);
    if (end > entry) {
      consider(&found, in_directory(entry, static_cast<std::size_t>(end - entry), name));
    }
  }
  return found;
}

void release_found(found_dll* found) {
  for (std::size_t n = 0; n < found->shadowed_count; ++n) std::free(found->shadowed[n]);
  std::free(found->shadowed);
  std::free(found->ids);
  std::free(found->path);
}

// An image mapped and read: unreadable when either fails.
struct mapped_image {
  const unsigned char* bytes;
  std::size_t size;
  bool readable;
  pe_image image;
};

mapped_image open_image(const char* path) {
  mapped_image mapped = {};
  mapped.bytes = platform_map_file(path, &mapped.size);
  mapped.readable =
      mapped.bytes != nullptr && read_pe_image(mapped.bytes, mapped.size, &mapped.image);
  return mapped;
}

void close_image(mapped_image* mapped) {
  if (mapped->readable) release_pe_image(&mapped->image);
  if (mapped->bytes != nullptr) platform_unmap_file(mapped->bytes, mapped->size);
}

// A DLL already listed: the path it resolved to (null: not found), and whether it was walked as
// needed at the start, or only under a delay-loaded import.
struct seen_dll {
  char* name;
  char* path;
  bool known;
  bool needed;
};

struct walk {
  const dll_search* search;
  std::FILE* out;
  char* problem;
  bool complete;
  seen_dll* seen;
  std::size_t seen_count, seen_capacity;
};

void write_line(walk* w, int depth, std::initializer_list<const char*> parts) {
  if (w->out == nullptr) return;
  for (int n = 0; n < depth; ++n) std::fputs("  ", w->out);
  for (const char* part : parts) std::fputs(part, w->out);
  std::fputc('\n', w->out);
}

// Marks what stops a start; the first such thing is the problem.
void fail(walk* w, bool needed, std::initializer_list<const char*> parts) {
  if (!needed) return;
  w->complete = false;
  if (w->problem == nullptr) w->problem = concat(parts);
}

// The notes of a DLL's line: " (a, b)" of those set, or "".
char* notes(bool delayed, bool known, bool unreadable, bool seen) {
  const char* names[] = {"delay-loaded", "known DLL", "unreadable", "see above"};
  const bool set[] = {delayed, known, unreadable, seen};
  char* text = copy_string("");
  for (std::size_t n = 0; n < 4; ++n) {
    if (!set[n]) continue;
    char* longer = concat({text, *text == '\0' ? " (" : ", ", names[n]});
    std::free(text);
    text = longer;
  }
  if (*text != '\0') {
    char* closed = concat({text, ")"});
    std::free(text);
    text = closed;
  }
  return text;
}

// The imports of `importer` (named `importer_name`) that `dll`, at `path`, lacks.
void check_entries(walk* w, int depth, const pe_image& importer, const pe_import& import,
                   const char* importer_name, const pe_image& dll, const char* path, bool needed) {
  for (std::size_t n = 0; n < import.count; ++n) {
    const pe_entry& entry = importer.entries[import.first + n];
    const char* forward;
    if (pe_find_export(dll, entry, &forward) != pe_export::absent) continue;
    char number[16];
    if (entry.name != nullptr) {
      write_line(w, depth, {"missing: ", entry.name});
      fail(w, needed,
           {"the entry point ", entry.name, ", imported by ", importer_name, ", is missing from ",
            path});
    } else {
      const char* ordinal = decimal(entry.ordinal, number);
      write_line(w, depth, {"missing: #", ordinal});
      fail(w, needed,
           {"the ordinal ", ordinal, ", imported by ", importer_name, ", is missing from ", path});
    }
  }
}

seen_dll* find_seen(walk* w, const char* name) {
  for (std::size_t n = 0; n < w->seen_count; ++n) {
    if (same_name(w->seen[n].name, name)) return &w->seen[n];
  }
  return nullptr;
}

void walk_imports(walk* w, const pe_image& image, const char* image_name, int depth, bool needed);

// One import of `importer`: its line, its shadowed copies and missing entries, and its own
// imports below it, unless it was listed before with at least this need.
void walk_import(walk* w, const pe_image& importer, const pe_import& import,
                 const char* importer_name, int depth, bool importer_needed) {
  bool needed = importer_needed && !import.delayed;
  if (is_api_set(import.dll)) {
    char* note = notes(import.delayed, false, false, false);
    write_line(w, depth, {import.dll, " => API set", note});
    std::free(note);
    return;
  }
  seen_dll* seen = find_seen(w, import.dll);
  bool listed_before = seen != nullptr && (seen->needed || !needed);
  found_dll found = {};
  const char* path;
  bool known;
  if (listed_before) {
    path = seen->path;
    known = seen->known;
  } else {
    found = find_dll(*w->search, import.dll);
    path = found.path;
    known = found.known;
    if (seen == nullptr) {
      append(w->seen, w->seen_count, w->seen_capacity,
             seen_dll{copy_string(import.dll), copy_string(path), known, needed});
    } else {
      seen->needed = true;  // listed before only as delay-loaded: walked again, now as needed
    }
  }
  mapped_image dll = {};
  if (path != nullptr) dll = open_image(path);
  char* note = notes(import.delayed, known, path != nullptr && !dll.readable, listed_before);
  write_line(w, depth, {import.dll, " => ", path != nullptr ? path : "not found", note});
  std::free(note);
  for (std::size_t n = 0; n < found.shadowed_count; ++n) {
    write_line(w, depth + 1, {"shadowed: ", found.shadowed[n]});
  }
  if (path == nullptr) {
    fail(w, needed, {import.dll, ", imported by ", importer_name, ", is not found"});
  } else if (!dll.readable) {
    fail(w, needed, {import.dll, ", imported by ", importer_name, ", is unreadable: ", path});
  } else {
    check_entries(w, depth + 1, importer, import, importer_name, dll.image, path, needed);
    if (!listed_before) walk_imports(w, dll.image, import.dll, depth + 1, needed);
  }
  close_image(&dll);
  release_found(&found);
}

void walk_imports(walk* w, const pe_image& image, const char* image_name, int depth, bool needed) {
  for (std::size_t n = 0; n < image.import_count; ++n) {
    walk_import(w, image, image.imports[n], image_name, depth, needed);
  }
}

}  // namespace

bool resolve_dlls(const char* target, const dll_search& search, std::FILE* out, char** problem) {
  walk w = {&search, out, nullptr, true, nullptr, 0, 0};
  const char* name = last_path_component(target);
  mapped_image image = open_image(target);
  if (!is_regular_file(target)) {
    write_line(&w, 0, {name, " => not found"});
    fail(&w, true, {target, " is not found"});
  } else if (!image.readable) {
    write_line(&w, 0, {name, " => ", target, " (unreadable)"});
    fail(&w, true, {target, " is unreadable"});
  } else {
    write_line(&w, 0, {name, " => ", target});
    append(w.seen, w.seen_count, w.seen_capacity,
           seen_dll{copy_string(name), copy_string(target), false, true});
    walk_imports(&w, image.image, name, 1, true);
  }
  close_image(&image);
  for (std::size_t n = 0; n < w.seen_count; ++n) {
    std::free(w.seen[n].name);
    std::free(w.seen[n].path);
  }
  std::free(w.seen);
  if (problem != nullptr) {
    *problem = w.problem;
  } else {
    std::free(w.problem);
  }
  return w.complete;
}

bool resolve_target_dlls(const char* target, std::FILE* out, char** problem) {
  // The target's own directory: its path less its file name.
  char* application = copy_string(target);
  strip_suffix(application, last_path_component(target));
  char* system = read_measured_path(platform_system_directory);
  char* windows = read_measured_path(platform_windows_directory);
  char* current = read_measured_path([](char* buffer, std::size_t size) -> std::size_t {
    return platform_current_directory(buffer, size) != nullptr ? std::strlen(buffer) : 0;
  });
  dll_search search = {application, system, windows, current, std::getenv("PATH")};
  bool complete = resolve_dlls(target, search, out, problem);
  std::free(current);
  std::free(windows);
  std::free(system);
  std::free(application);
  return complete;
}
