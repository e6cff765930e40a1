// The DLLs that a target loads, resolved by a model of the Windows loader's rules.
#include "loader/dlls.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "loader/pe_image.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The loader's known DLLs (the KnownDLLs of Windows 10 and 11): always taken from the system
// directory, whatever lies earlier in the search order. ntdll.dll is in every process before any
// search. One text, each name ended by a NUL, the last by two: no table of pointers to carry.
constexpr char known_dlls[] =
    "advapi32.dll\0clbcatq.dll\0combase.dll\0comdlg32.dll\0coml2.dll\0difxapi.dll\0gdi32.dll\0"
    "gdiplus.dll\0imagehlp.dll\0imm32.dll\0kernel32.dll\0msctf.dll\0msvcrt.dll\0normaliz.dll\0"
    "nsi.dll\0ntdll.dll\0ole32.dll\0oleaut32.dll\0psapi.dll\0rpcrt4.dll\0sechost.dll\0"
    "setupapi.dll\0shcore.dll\0shell32.dll\0shlwapi.dll\0user32.dll\0wldap32.dll\0ws2_32.dll\0";

// What keeps a process from loading, by the status with which the loader ends it: a DLL (not
// found, unreadable, of another machine), an entry point or an ordinal.
enum class blocker_kind { dll, entry, ordinal, none };

struct load_failure {
  unsigned status;
  blocker_kind kind;
};

constexpr load_failure load_failures[] = {
    {0xC0000135, blocker_kind::dll},      // STATUS_DLL_NOT_FOUND
    {0xC000007B, blocker_kind::dll},      // STATUS_INVALID_IMAGE_FORMAT
    {0xC0000139, blocker_kind::entry},    // STATUS_ENTRYPOINT_NOT_FOUND
    {0xC0000138, blocker_kind::ordinal},  // STATUS_ORDINAL_NOT_FOUND
};

blocker_kind kind_of_failure(int status) {
  for (const load_failure& failure : load_failures) {
    if (failure.status == static_cast<unsigned>(status)) return failure.kind;
  }
  return blocker_kind::none;
}

// A forwarder that leads on after this many others goes round in a loop.
constexpr int max_forwards = 64;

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
  for (const char* known = known_dlls; *known != '\0'; known += std::strlen(known) + 1) {
    if (same_name(name, known)) return true;
  }
  return false;
}

bool has_separator(const char* name) {
  for (; *name != '\0'; ++name) {
    if (is_separator(*name)) return true;
  }
  return false;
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

// `items`, `count` of them of `size` bytes each, moved to a block of twice the room (`capacity`),
// through alloc_or_die. One function for every list: the launcher is kept small.
void* grow(void* items, std::size_t count, std::size_t* capacity, std::size_t size) {
  *capacity = *capacity == 0 ? 4 : 2 * *capacity;
  void* grown = alloc_or_die(*capacity * size);
  if (count > 0) std::memcpy(grown, items, count * size);
  std::free(items);
  return grown;
}

// A growing array of `T`. Its add is inlined wherever it is used: an out-of-line copy for each
// type of item would cost the image more than its few instructions.
template <typename T>
struct list {
  T* items;
  std::size_t count, capacity;

  [[gnu::always_inline]] void add(const T& item) {
    if (count == capacity) items = static_cast<T*>(grow(items, count, &capacity, sizeof(T)));
    items[count++] = item;
  }
};

// `text` as it may be written to a terminal or a log: each control character as "\xHH", and, for
// a path, each separator as the platform's, without "." components or doubled separators (but
// the two that open a UNC path): "C:/a/./b//c" -> "C:\a\b\c". A fresh string.
char* printable(const char* text, bool path) {
  char* out = static_cast<char*>(alloc_or_die(4 * std::strlen(text) + 1));
  char* end = out;
  for (const char* c = text; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (path && is_separator(*c)) {
      while (c[1] == '.' && is_separator(c[2])) c += 2;
      bool opens_unc = c == text + 1;
      if (end == out || end[-1] != platform_path_separator || opens_unc) {
        *end++ = platform_path_separator;
      }
    } else if (byte < 0x20 || byte == 0x7F) {
      *end++ = '\\';
      *end++ = 'x';
      *end++ = hex_digits[byte >> 4];
      *end++ = hex_digits[byte & 0xF];
    } else {
      *end++ = *c;
    }
  }
  *end = '\0';
  return out;
}

// The name under which the loader looks for an imported DLL: without trailing blanks, and with
// ".dll" when it has no extension ("KERNEL32" -> "KERNEL32.dll"). A fresh string.
char* import_name(const char* name, std::size_t length) {
  while (length > 0 && name[length - 1] == ' ') --length;
  bool extension = std::memchr(name, '.', length) != nullptr;
  char* full = static_cast<char*>(alloc_or_die(length + 5));
  std::memcpy(full, name, length);
  std::strcpy(full + length, extension ? "" : ".dll");
  return full;
}

// An image mapped and read: unreadable when either fails.
struct mapped_image {
  const unsigned char* bytes;
  std::size_t size;
  bool readable;
  pe_image image;
};

// The machine of the image at `path`, and whether it is a DLL; false for a file that is none.
bool read_machine(const char* path, unsigned* machine, bool* dll = nullptr) {
  std::size_t size = 0;
  const unsigned char* bytes = platform_map_file(path, &size);
  bool image = bytes != nullptr && read_pe_machine(bytes, size, machine, dll);
  if (bytes != nullptr) platform_unmap_file(bytes, size);
  return image;
}

void close_image(mapped_image* mapped) {
  if (mapped->readable) release_pe_image(&mapped->image);
  if (mapped->bytes != nullptr) platform_unmap_file(mapped->bytes, mapped->size);
  *mapped = {};
}

// One DLL of the walk (the target first), listed once under the name by which it was first
// imported.
struct dll {
  char* name;
  char* path;  // where it was found; null when it was not
  bool api_set, known, redirected, directory;
  bool needed;    // by imports that a start loads
  bool walked;    // its imports that a start loads have been followed
  bool finished;  // and its delay-loaded ones too
  mapped_image image;
  list<std::size_t> importers;
  list<char*> notes;  // the lines under it: shadowed:, skipped:, missing:
  // The first copy of another machine, for a DLL that was not found.
  char* skipped;
  unsigned skipped_machine;
};

bool usable(const dll& d) { return d.path != nullptr && !d.directory && d.image.readable; }

// Where the walk stands in one image: its imports from `next` on; and the import through which
// it was reached, whose entry points are checked once its own DLLs have loaded, as the loader
// does.
struct frame {
  std::size_t dll, next;
  std::size_t importer, import;
};
constexpr std::size_t no_import = static_cast<std::size_t>(-1);

struct walk {
  const dll_search* search;
  unsigned machine;  // the target's, which every DLL must have
  bool listing;      // everything, for the list; else only until the first blocker of `wanted`
  blocker_kind wanted;
  list<dll> dlls;
  // Indexes of `dlls` by the hash of their names, open addressing; a power of two.
  std::size_t* slots;
  std::size_t slot_count;
  list<frame> stack;
  char* blockers[3];   // the first blocker of each kind: dll, entry, ordinal
  blocker_kind first;  // the kind of the first blocker of all
  bool complete;
  bool done;  // the blocker looked for is found
  std::size_t missing_entries;
};

std::size_t name_hash(const char* name) {
  std::size_t hash = 14695981039346656037ull & static_cast<std::size_t>(-1);
  for (; *name != '\0'; ++name) {
    hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*name)))) *
           1099511628211ull;
  }
  return hash;
}

std::size_t* slot_of(walk* w, const char* name) {
  std::size_t mask = w->slot_count - 1;
  for (std::size_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
    std::size_t index = w->slots[at];
    if (index == 0 || same_name(w->dlls.items[index - 1].name, name)) return &w->slots[at];
  }
}

// The index of the DLL named `name`, or `w->dlls.count` when there is none yet.
std::size_t find_dll(walk* w, const char* name) {
  std::size_t index = *slot_of(w, name);
  return index == 0 ? w->dlls.count : index - 1;
}

void remember_name(walk* w, std::size_t index) {
  if (2 * (w->dlls.count + 1) > w->slot_count) {
    std::size_t* old = w->slots;
    std::size_t old_count = w->slot_count;
    w->slot_count = old_count == 0 ? 64 : 2 * old_count;
    w->slots = static_cast<std::size_t*>(alloc_or_die(w->slot_count * sizeof(std::size_t)));
    std::memset(w->slots, 0, w->slot_count * sizeof(std::size_t));
    for (std::size_t n = 0; n < old_count; ++n) {
      if (old[n] != 0) *slot_of(w, w->dlls.items[old[n] - 1].name) = old[n];
    }
    std::free(old);
  }
  *slot_of(w, w->dlls.items[index].name) = index + 1;
}

// Records what stops a start, when a start needs it; the first of each kind is kept.
void record_blocker(walk* w, bool needed, blocker_kind kind,
                    std::initializer_list<const char*> parts) {
  if (!needed) return;
  w->complete = false;
  char*& first = w->blockers[static_cast<int>(kind)];
  if (first != nullptr) return;
  first = concat(parts);
  if (w->first == blocker_kind::none) w->first = kind;
  if (kind == w->wanted && !w->listing) w->done = true;
}

// The outcome of looking at one place of the search.
struct search_state {
  walk* w;
  std::size_t dll;
  list<platform_file_id> seen;  // each file once, whatever directory list names it twice
  bool decided;                 // the loader stops here
};

// Looks at `candidate` (taken) as the loader would at its place in the search: nothing there,
// a directory (which stops the search), a copy of another machine (passed over), or the file
// that wins; after the winner only for what the list shows.
void consider(search_state* state, char* candidate) {
  walk* w = state->w;
  platform_file_id id;
  bool directory = !(state->decided && !w->listing) && is_directory(candidate);
  if ((state->decided && !w->listing) || (!directory && !is_regular_file(candidate))) {
    std::free(candidate);
    return;
  }
  if (platform_file_identity(candidate, &id)) {
    for (std::size_t n = 0; n < state->seen.count; ++n) {
      if (same_file(state->seen.items[n], id)) {
        std::free(candidate);
        return;
      }
    }
    state->seen.add(id);
  }
  dll& d = w->dlls.items[state->dll];
  if (directory) {
    if (!state->decided) {
      d.path = candidate;
      d.directory = true;
      state->decided = true;
    } else {
      std::free(candidate);
    }
    return;
  }
  mapped_image image = {};
  image.bytes = platform_map_file(candidate, &image.size);
  unsigned machine = 0;
  bool other_machine = image.bytes != nullptr &&
                       read_pe_machine(image.bytes, image.size, &machine) && machine != w->machine;
  if (!other_machine && !state->decided) {
    d.path = candidate;
    image.readable = image.bytes != nullptr && read_pe_image(image.bytes, image.size, &image.image);
    d.image = image;
    state->decided = true;
    return;
  }
  if (other_machine && !state->decided && d.skipped == nullptr) {
    d.skipped = copy_string(candidate);
    d.skipped_machine = machine;
  }
  if (w->listing) {
    char* shown = printable(candidate, true);
    char name[16];
    d.notes.add(other_machine
                    ? concat({"skipped: ", shown, " (", pe_machine_name(machine, name), ")"})
                    : concat({"shadowed: ", shown}));
    std::free(shown);
  }
  close_image(&image);
  std::free(candidate);
}

void consider_in(search_state* state, const char* directory, const char* name) {
  if (directory != nullptr && *directory != '\0') {
    consider(state, join_path(directory, std::strlen(directory), name));
  }
}

// Finds the DLL `d` as the loader does: an API set is its own; a name with a path is that file;
// one that the activation context redirects, or a known DLL, comes from there first; any other
// in the order of the search.
void resolve(walk* w, std::size_t index) {
  const char* name = w->dlls.items[index].name;
  const dll_search& search = *w->search;
  if (is_api_set(name) && !has_separator(name)) {
    w->dlls.items[index].api_set = true;
    return;
  }
  search_state state = {w, index, {}, false};
  if (is_path_name(name)) {
    consider(&state, copy_string(name));
  } else {
    if (!has_separator(name) && search.activation != nullptr) {
      char* redirected = read_measured_path([&](char* buffer, std::size_t size) {
        return platform_redirected_dll(search.activation, name, buffer, size);
      });
      if (redirected != nullptr) {
        consider(&state, redirected);
        w->dlls.items[index].redirected = state.decided;
      }
    }
    if (!state.decided && !has_separator(name) && is_known(name)) {
      consider_in(&state, search.system, name);
      w->dlls.items[index].known = state.decided;
    }
    consider_in(&state, search.application, name);
    consider_in(&state, search.system, name);
    consider_in(&state, search.windows, name);
    consider_in(&state, search.current, name);
    if (search.path_list != nullptr) {
      for (const char *entry = search.path_list, *end; *entry != '\0';
           entry = next_list_entry(end)) {
        end = list_entry_end(entry);
        if (end > entry)
          consider(&state, join_path(entry, static_cast<std::size_t>(end - entry), name));
      }
    }
  }
  std::free(state.seen.items);
}

// Reports what keeps the new DLL `index`, imported by `importer`, from loading, if anything: it
// is not found (only a copy of another machine, or a directory, where it was looked for), or it
// is unreadable.
void report_unusable(walk* w, std::size_t index, std::size_t importer, bool needed) {
  const dll& d = w->dlls.items[index];
  if (d.api_set || usable(d)) return;
  char* name = printable(d.name, false);
  char* importer_name = printable(w->dlls.items[importer].name, false);
  char* path = printable(d.path != nullptr ? d.path : d.skipped != nullptr ? d.skipped : "", true);
  // What is wrong with the file at the path, if the path itself does not say it.
  char* why;
  if (d.path == nullptr && d.skipped != nullptr) {
    char* target_name = printable(w->dlls.items[0].name, false);
    char machine[16], target_machine[16];
    why = concat({" is ", pe_machine_name(d.skipped_machine, machine), ", and ", target_name,
                  " is ", pe_machine_name(w->machine, target_machine)});
    std::free(target_name);
  } else {
    why = copy_string(d.directory ? " is a directory" : "");
  }
  bool unreadable = d.path != nullptr && !d.directory;
  record_blocker(
      w, needed, blocker_kind::dll,
      {name, ", imported by ", importer_name, unreadable ? ", is unreadable" : ", is not found",
       *path != '\0' ? ": " : "", path, why});
  std::free(why);
  std::free(path);
  std::free(importer_name);
  std::free(name);
}

// The DLL named `name` (`length` bytes of it), imported by `importer` as a start needs it or
// not: found among those met before, or new, resolved and reported when it stops a start. A new
// one whose imports are followed is pushed, reached through `import` of the importer (no_import:
// through a forwarder), so that its own DLLs load before the importer's entry points are checked.
std::size_t reach(walk* w, const char* name, std::size_t length, std::size_t importer,
                  std::size_t import, bool needed) {
  char* full_name = import_name(name, length);
  std::size_t index = find_dll(w, full_name);
  if (index == w->dlls.count) {
    dll added = {};
    added.name = full_name;
    added.needed = needed;
    w->dlls.add(added);
    remember_name(w, index);
    resolve(w, index);
    const dll& d = w->dlls.items[index];
    if (usable(d) && !d.known) {
      w->stack.add({index, 0, importer, import});
    } else {
      report_unusable(w, index, importer, needed);
    }
  } else {
    std::free(full_name);
  }
  list<std::size_t>& importers = w->dlls.items[index].importers;
  if (importer != index &&
      (importers.count == 0 || importers.items[importers.count - 1] != importer)) {
    importers.add(importer);
  }
  return index;
}

// How an entry point resolved: in the DLL that the importer reached, through forwarders to
// another, or not at all.
enum class entry_outcome { found, missing, forward_missing, forward_dll_missing, forward_loop };

// Checks one entry point that `importer` needs from the DLL `index`, following forwarders to the
// DLLs that they name, as the loader does.
void check_entry(walk* w, std::size_t importer, std::size_t index, const pe_entry& entry,
                 bool needed) {
  const char* forward = nullptr;
  std::size_t at = index;
  pe_entry looked_for = entry;
  entry_outcome outcome = entry_outcome::forward_loop;
  for (int hops = 0; hops <= max_forwards; ++hops) {
    const dll& holder = w->dlls.items[at];
    const char* forwarded = nullptr;
    pe_export result = pe_find_export(holder.image.image, looked_for, &forwarded);
    const char* dot = result == pe_export::forwarded ? std::strrchr(forwarded, '.') : nullptr;
    // The system's own DLLs forward among themselves: that is the system's business.
    if (result == pe_export::present || (result == pe_export::forwarded && holder.known)) {
      outcome = entry_outcome::found;
      break;
    }
    if (dot == nullptr) {
      outcome = forward == nullptr ? entry_outcome::missing : entry_outcome::forward_missing;
      break;
    }
    forward = forwarded;
    std::size_t next =
        reach(w, forward, static_cast<std::size_t>(dot - forward), at, no_import, needed);
    const dll& target = w->dlls.items[next];
    if (target.api_set) {
      outcome = entry_outcome::found;
      break;
    }
    if (!usable(target)) {
      outcome = entry_outcome::forward_dll_missing;
      break;
    }
    at = next;
    looked_for = dot[1] == '#' ? pe_entry{nullptr, static_cast<unsigned>(std::atoi(dot + 2))}
                               : pe_entry{dot + 1, 0};
  }
  if (outcome == entry_outcome::found) return;
  ++w->missing_entries;
  char number[16];
  bool by_name = entry.name != nullptr;
  char* wanted = printable(by_name ? entry.name : decimal(entry.ordinal, number), false);
  char* importer_name = printable(w->dlls.items[importer].name, false);
  char* path = printable(w->dlls.items[index].path, true);
  char* forwarded = printable(forward != nullptr ? forward : "", false);
  if (w->listing) {
    w->dlls.items[index].notes.add(concat(
        {"missing: ", by_name ? "" : "#", wanted, " <- ", importer_name,
         forward != nullptr ? " (forwarded to " : "", forwarded, forward != nullptr ? ")" : ""}));
  }
  blocker_kind kind = outcome == entry_outcome::forward_dll_missing ? blocker_kind::dll
                      : by_name                                     ? blocker_kind::entry
                                                                    : blocker_kind::ordinal;
  const char* what = by_name ? "the entry point " : "the ordinal ";
  const char* why = outcome == entry_outcome::forward_missing ? ", which is missing"
                    : outcome == entry_outcome::forward_loop  ? ", which leads round in a loop"
                                                              : ", whose DLL is not found";
  if (outcome == entry_outcome::missing) {
    record_blocker(w, needed, kind,
                   {what, wanted, ", imported by ", importer_name, ", is missing from ", path});
  } else {
    record_blocker(w, needed, kind,
                   {what, wanted, ", imported by ", importer_name, ", is forwarded by ", path,
                    " to ", forwarded, why});
  }
  std::free(forwarded);
  std::free(path);
  std::free(importer_name);
  std::free(wanted);
}

// The entry points that `importer` takes through its import `import` from the DLL it reached.
void check_import(walk* w, std::size_t importer, std::size_t import, std::size_t index,
                  bool needed) {
  if (!usable(w->dlls.items[index])) return;
  // Copied: a forwarder may add DLLs and move the array that holds the importer.
  const pe_entry* entries = w->dlls.items[importer].image.image.entries;
  pe_import imported = w->dlls.items[importer].image.image.imports[import];
  for (std::size_t n = 0; n < imported.count && !w->done; ++n) {
    check_entry(w, importer, index, entries[imported.first + n], needed);
  }
}

// Follows the imports of the images on the stack, depth first, as the loader loads them. With
// `needed`, those that a start loads; else the rest, the delay-loaded ones (each import is
// followed once).
void follow(walk* w, bool needed) {
  while (w->stack.count > 0 && !w->done) {
    frame& top = w->stack.items[w->stack.count - 1];
    dll& d = w->dlls.items[top.dll];
    if (top.next == d.image.image.import_count) {
      frame finished = top;
      --w->stack.count;
      (needed ? d.walked : d.finished) = true;
      if (finished.import != no_import) {
        check_import(w, finished.importer, finished.import, finished.dll, d.needed);
      }
      continue;
    }
    std::size_t at = top.dll, import = top.next++;
    const pe_import& imported = d.image.image.imports[import];
    if (needed ? imported.delayed : (d.walked && !imported.delayed)) continue;
    bool import_needed = d.needed && !imported.delayed;
    std::size_t stacked = w->stack.count;
    std::size_t index =
        reach(w, imported.dll, std::strlen(imported.dll), at, import, import_needed);
    // One that was pushed takes its importer's entry points once its own DLLs have loaded.
    if (w->stack.count == stacked) check_import(w, at, import, index, import_needed);
  }
}

// Walks everything that `target` loads: first what a start needs, then, for the list, what the
// delay-loaded imports add.
void walk_dependencies(walk* w, const char* target) {
  dll added = {};
  added.name = copy_string(last_path_component(target));
  added.needed = true;
  w->dlls.add(added);
  remember_name(w, 0);
  dll& first = w->dlls.items[0];
  unsigned mode;
  if (platform_file_mode(target, &mode) == 0 && !is_directory(target)) {
    first.path = copy_string(target);
    first.image.bytes = platform_map_file(target, &first.image.size);
    first.image.readable = first.image.bytes != nullptr &&
                           read_pe_image(first.image.bytes, first.image.size, &first.image.image);
  }
  char* shown = printable(target, true);
  if (first.path == nullptr) {
    record_blocker(w, true, blocker_kind::dll, {shown, " is not found"});
  } else if (!first.image.readable) {
    record_blocker(w, true, blocker_kind::dll, {shown, " is unreadable"});
  } else {
    w->machine = first.image.image.machine;
    w->stack.add({0, 0, 0, no_import});
    follow(w, true);
    for (std::size_t n = 0; w->listing && n < w->dlls.count; ++n) {
      const dll& d = w->dlls.items[n];
      if (usable(d) && !d.known && !d.finished) {
        w->stack.add({n, 0, 0, no_import});
        follow(w, false);
      }
    }
  }
  std::free(shown);
}

void release_walk(walk* w) {
  for (std::size_t n = 0; n < w->dlls.count; ++n) {
    dll& d = w->dlls.items[n];
    close_image(&d.image);
    for (std::size_t note = 0; note < d.notes.count; ++note) std::free(d.notes.items[note]);
    std::free(d.notes.items);
    std::free(d.importers.items);
    std::free(d.skipped);
    std::free(d.path);
    std::free(d.name);
  }
  std::free(w->dlls.items);
  std::free(w->slots);
  std::free(w->stack.items);
  for (char* blocker : w->blockers) std::free(blocker);
}

void write_count(std::FILE* out, const char* label, std::size_t count, const char* after) {
  char number[16];
  std::fputs(label, out);
  std::fputs(decimal(static_cast<unsigned>(count), number), out);
  std::fputs(after, out);
}

// The notes of a DLL's line: " (a, b)" of those set, or nothing.
void write_notes(std::FILE* out, const dll& d) {
  // One text, a name for each flag below.
  const char* name = "delay-loaded\0known DLL\0side-by-side\0a directory\0unreadable";
  const bool set[] = {!d.needed, d.known, d.redirected, d.directory,
                      d.path != nullptr && !d.directory && !d.image.readable};
  bool any = false;
  for (bool is_set : set) {
    if (is_set) {
      std::fputs(any ? ", " : " (", out);
      std::fputs(name, out);
      any = true;
    }
    name += std::strlen(name) + 1;
  }
  if (any) std::fputc(')', out);
}

// Each configured directory that does not exist, once.
void write_missing_directories(std::FILE* out, const char* configured) {
  if (configured == nullptr) return;
  for (const char *entry = configured, *end; *entry != '\0'; entry = next_list_entry(end)) {
    end = list_entry_end(entry);
    std::size_t length = static_cast<std::size_t>(end - entry);
    bool earlier = false;
    for (const char *other = configured, *other_end; other < entry && !earlier;
         other = next_list_entry(other_end)) {
      other_end = list_entry_end(other);
      earlier = static_cast<std::size_t>(other_end - other) == length &&
                std::memcmp(other, entry, length) == 0;
    }
    if (length == 0 || earlier) continue;
    char* directory = static_cast<char*>(alloc_or_die(length + 1));
    std::memcpy(directory, entry, length);
    directory[length] = '\0';
    if (!is_directory(directory)) {
      char* shown = printable(directory, true);
      std::fputs("note: the configured directory ", out);
      std::fputs(shown, out);
      std::fputs(" does not exist\n", out);
      std::free(shown);
    }
    std::free(directory);
  }
}

void write_list(const walk& w, std::FILE* out) {
  std::size_t found = 0, not_found = 0, unreadable = 0;
  for (std::size_t n = 0; n < w.dlls.count; ++n) {
    const dll& d = w.dlls.items[n];
    char* name = printable(d.name, false);
    char* path = d.path != nullptr ? printable(d.path, true) : nullptr;
    std::fputs(n == 0 ? "" : "  ", out);
    std::fputs(name, out);
    std::fputs(" => ", out);
    std::fputs(d.api_set ? "API set" : path != nullptr ? path : "not found", out);
    if (n == 0) {
      char machine[16];
      if (usable(d)) {
        std::fputs(" (", out);
        std::fputs(pe_machine_name(d.image.image.machine, machine), out);
        std::fputc(')', out);
      } else if (path != nullptr) {
        std::fputs(" (unreadable)", out);
      }
    } else {
      write_notes(out, d);
      for (std::size_t i = 0; i < d.importers.count; ++i) {
        char* importer = printable(w.dlls.items[d.importers.items[i]].name, false);
        std::fputs(i == 0 ? " <- " : ", ", out);
        std::fputs(importer, out);
        std::free(importer);
      }
      if (d.api_set || usable(d)) {
        ++found;
      } else if (d.path == nullptr || d.directory) {
        ++not_found;
      } else {
        ++unreadable;
      }
    }
    std::fputc('\n', out);
    for (std::size_t note = 0; note < d.notes.count; ++note) {
      std::fputs(n == 0 ? "  " : "    ", out);
      std::fputs(d.notes.items[note], out);
      std::fputc('\n', out);
    }
    std::free(path);
    std::free(name);
  }
  write_missing_directories(out, w.search->configured);
  write_count(out, "summary: DLLs ", w.dlls.count - 1, ", ");
  write_count(out, "found ", found, ", ");
  write_count(out, "not found ", not_found, ", ");
  write_count(out, "unreadable ", unreadable, ", ");
  write_count(out, "missing entry points ", w.missing_entries, "\n");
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
      inside = std::tolower(static_cast<unsigned char>(entry[n])) ==
               std::tolower(static_cast<unsigned char>(from[n]));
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

bool list_dlls(const char* target, const dll_search& search, std::FILE* out) {
  walk w = {};
  w.search = &search;
  w.listing = true;
  w.wanted = w.first = blocker_kind::none;
  w.complete = true;
  walk_dependencies(&w, target);
  write_list(w, out);
  bool complete = w.complete;
  release_walk(&w);
  return complete;
}

bool is_load_failure(int status) { return kind_of_failure(status) != blocker_kind::none; }

char* find_load_blocker(const char* target, const dll_search& search, int status) {
  walk w = {};
  w.search = &search;
  w.wanted = kind_of_failure(status);
  w.first = blocker_kind::none;
  w.complete = true;
  walk_dependencies(&w, target);
  blocker_kind kind =
      w.wanted != blocker_kind::none && w.blockers[static_cast<int>(w.wanted)] ? w.wanted : w.first;
  char* blocker = nullptr;
  if (kind != blocker_kind::none) std::swap(blocker, w.blockers[static_cast<int>(kind)]);
  release_walk(&w);
  return blocker;
}

dll_search target_dll_search(const char* target, const char* configured) {
  dll_search search = {};
  // The target's own directory: its path less its file name.
  char* application = directory_of(target);
  unsigned machine = 0;
  if (!read_machine(target, &machine)) machine = 0;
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
  search.windows = read_measured_path(platform_windows_directory);
  search.configured = configured;
  search.activation = platform_open_activation(target, machine);
  std::free(current);
  std::free(own_system);
  return search;
}

void release_dll_search(dll_search* search) {
  platform_close_activation(search->activation);
  for (const char* owned :
       {search->application, search->system, search->windows, search->current, search->path_list}) {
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
  bool dll = false;
  if (!read_machine(program, &machine, &dll)) return copy_string("it is not a Windows program");
  if (dll) return copy_string("it is a DLL, not a program");
  if (machine != pe_machine_amd64 && machine != pe_machine_i386) {
    char name[16];
    return concat({"it is a program for ", pe_machine_name(machine, name)});
  }
  return nullptr;
}
