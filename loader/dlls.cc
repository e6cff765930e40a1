// The DLLs that a target loads, resolved by a model of the Windows loader's rules.
#include "loader/dlls.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "loader/api_sets.h"
#include "loader/pe_image.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The loader's known DLLs (the KnownDLLs of Windows 10 and 11), each "<name>.dll": always taken
// from the system directory, whatever lies earlier in the search order. ntdll.dll is in every
// process before any search. One text, each name ended by a NUL, the last by two: no table of
// pointers to carry.
constexpr char known_dlls[] =
    "advapi32\0clbcatq\0combase\0comdlg32\0coml2\0difxapi\0gdi32\0gdiplus\0imagehlp\0imm32\0"
    "kernel32\0msctf\0msvcrt\0normaliz\0nsi\0ntdll\0ole32\0oleaut32\0psapi\0rpcrt4\0sechost\0"
    "setupapi\0shcore\0shell32\0shlwapi\0user32\0wldap32\0ws2_32\0";

// What keeps a process from loading, by the status with which the loader ends it: a DLL (not
// found, unreadable, of another machine), an entry point or an ordinal.
// `none` first, so that a walk that starts zeroed has none.
enum class blocker_kind { none, dll, entry, ordinal };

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

bool starts_without_case(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (ascii_lower(*text) != static_cast<unsigned char>(*prefix)) return false;
  }
  return true;
}

bool is_api_set(const char* name) {
  return starts_without_case(name, "api-ms-") || starts_without_case(name, "ext-ms-");
}

bool is_known(const char* name) {
  for (const char* known = known_dlls; *known != '\0'; known += std::strlen(known) + 1) {
    if (starts_without_case(name, known) && same_name(name + std::strlen(known), ".dll")) {
      return true;
    }
  }
  return false;
}

// The place for one more item of `size` bytes at the end of the array `*items` of `*count` items,
// moved to a block of twice the room (`*capacity`) through alloc_or_die when it is full. One
// function for every list: the launcher is kept small.
void* add_slot(void** items, std::size_t* count, std::size_t* capacity, std::size_t size) {
  if (*count == *capacity) {
    *capacity = *capacity == 0 ? 4 : 2 * *capacity;
    void* grown = alloc_or_die(*capacity * size);
    if (*count > 0) std::memcpy(grown, *items, *count * size);
    std::free(*items);
    *items = grown;
  }
  return static_cast<char*>(*items) + (*count)++ * size;
}

// A growing array of `T`, of trivial items.
template <typename T>
struct list {
  T* items;
  std::size_t count, capacity;

  [[gnu::always_inline]] void add(const T& item) {
    void* slot = add_slot(reinterpret_cast<void**>(&items), &count, &capacity, sizeof(T));
    std::memcpy(slot, &item, sizeof(T));
  }
};

// `path` as it is shown: each separator as the platform's, without "." components or doubled
// separators (but the two that open a UNC path), each control character as "\xHH":
// "C:/a/./b//c" -> "C:\a\b\c". A fresh string. Names are shown as they are: what writes them
// escapes their control characters.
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

// The stream that list_dlls writes to, while it writes.
std::FILE* listing;

void put(const char* text) { std::fputs(text, listing); }

// Writes `text` with each control character as "\xHH": no name read from an image breaks a line
// of the list.
void put_shown(const char* text) {
  while (*text != '\0') {
    // A run of plain characters in one write, as a list may hold many thousands of names.
    std::size_t plain = 0;
    while (text[plain] != '\0' && !is_control(text[plain])) ++plain;
    std::fwrite(text, 1, plain, listing);
    text += plain;
    if (*text != '\0') {
      char escaped[4];
      std::fwrite(escaped, 1, static_cast<std::size_t>(put_escaped(escaped, *text++) - escaped),
                  listing);
    }
  }
}

// The notes of the list, one text, each ended by a NUL; the last is also a blocker's reason.
constexpr char note_names[] =
    "delay-loaded\0known DLL\0side-by-side\0a directory\0unreadable\0an API set that this system "
    "lacks";
constexpr const char* lacking_api_set =
    note_names + sizeof note_names - sizeof "an API set that this system lacks";

// For each configured directory that does not exist, once, "<before>the configured directory <it,
// as it is written> does not exist<after>": a fresh text, null when all of them exist.
char* missing_directories(const char* configured, const char* before, const char* after) {
  char* missing = nullptr;
  for (const char *entry = configured, *end; entry != nullptr && *entry != '\0';
       entry = next_list_entry(end)) {
    end = list_entry_end(entry);
    std::size_t length = static_cast<std::size_t>(end - entry);
    char* directory = static_cast<char*>(alloc_or_die(length + 1));
    std::memcpy(directory, entry, length);
    directory[length] = '\0';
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

// The machine of the image at `path`, and whether it is a DLL (*is_dll); false for a file that is
// none.
// Inlined, as the other small helpers marked so: a function of its own costs the image an unwind
// entry, more than its few uses.
[[gnu::always_inline]] inline bool read_machine(const char* path, unsigned* machine,
                                                bool* is_dll = nullptr) {
  std::size_t size = 0;
  const unsigned char* bytes = platform_map_file(path, &size);
  bool image = bytes != nullptr && read_pe_machine(bytes, size, machine, is_dll);
  if (bytes != nullptr) platform_unmap_file(bytes, size);
  return image;
}

[[gnu::always_inline]] inline void close_image(mapped_image* mapped) {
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
  // An API set's host, as the schema names it (null: none), and the DLL of it (0: none yet, as
  // the target, DLL 0, hosts no API set).
  char* api_host;
  std::size_t host;
};

bool usable(const dll& d) { return d.path != nullptr && !d.directory && d.image.readable; }

// Where the walk stands in one image: its imports from `next` on; and the import through which
// it was reached, whose entry points are checked once its own DLLs have loaded, as the loader
// does.
struct frame {
  std::size_t index, next;
  std::size_t importer, import;
};
constexpr std::size_t no_import = static_cast<std::size_t>(-1);

// A name under which the walk finds a DLL: the one it was first imported by, and, for one imported
// by its path, its file's name, as the loader finds a loaded DLL by it.
struct dll_name {
  const char* name;
  std::size_t index;
};

struct walk {
  const dll_search* search;
  const char* target;
  unsigned machine;  // the target's, which every DLL must have
  bool listing;      // everything, for the list; else only until the first blocker of `wanted`
  blocker_kind wanted;
  list<dll> dlls;
  list<dll_name> names;
  // Indexes of `names`, plus one, by the hash of the names, open addressing; 2 ** slot_bits.
  std::size_t* slots;
  unsigned slot_bits;
  list<frame> stack;
  char* blockers[4];   // the first blocker of each kind, by blocker_kind
  blocker_kind first;  // the kind of the first blocker of all
  bool incomplete;     // something that a start needs is missing
  bool done;           // the blocker looked for is found
  std::size_t missing_entries;
  std::size_t functions;  // exported by the images read
};

unsigned long long name_hash(const char* name) {
  unsigned long long hash = 14695981039346656037ull;
  for (; *name != '\0'; ++name) {
    hash = (hash ^ ascii_lower(*name)) * 1099511628211ull;
  }
  return hash;
}

// The slot of `name`: where its probing begins, the top bits of its hash times an odd constant,
// which every bit of the hash moves (the low bits of the hash alone, which names can be chosen to
// share, would crowd a few slots, and each lookup would walk them all), then the first slot that
// holds it or none.
std::size_t* slot_of(walk* w, const char* name) {
  std::size_t mask = (std::size_t{1} << w->slot_bits) - 1;
  unsigned long long mixed = name_hash(name) * 0x9E3779B97F4A7C15ull;
  for (std::size_t at = static_cast<std::size_t>(mixed >> (64 - w->slot_bits));;
       at = (at + 1) & mask) {
    std::size_t index = w->slots[at];
    if (index == 0 || same_name(w->names.items[index - 1].name, name)) return &w->slots[at];
  }
}

// The index of the DLL named `name`, or `w->dlls.count` when there is none yet.
[[gnu::always_inline]] inline std::size_t find_dll(walk* w, const char* name) {
  std::size_t index = w->slots != nullptr ? *slot_of(w, name) : 0;
  return index == 0 ? w->dlls.count : w->names.items[index - 1].index;
}

// Makes `name` (which must stay as long as the walk) find the DLL `index`.
void remember_name(walk* w, const char* name, std::size_t index) {
  if (w->slots == nullptr || 2 * (w->names.count + 1) > (std::size_t{1} << w->slot_bits)) {
    w->slot_bits = w->slots == nullptr ? 6 : w->slot_bits + 1;
    std::free(w->slots);
    std::size_t count = std::size_t{1} << w->slot_bits;
    w->slots = static_cast<std::size_t*>(alloc_or_die(count * sizeof(std::size_t)));
    std::memset(w->slots, 0, count * sizeof(std::size_t));
    for (std::size_t n = 0; n < w->names.count; ++n) *slot_of(w, w->names.items[n].name) = n + 1;
  }
  w->names.add({name, index});
  *slot_of(w, name) = w->names.count;
}

// Records `text` (taken) of what stops a start, when a start needs it; the first of each kind is
// kept.
void record_blocker(walk* w, bool needed, blocker_kind kind, char* text) {
  char*& first = w->blockers[static_cast<int>(kind)];
  if (needed && first == nullptr) {
    std::swap(first, text);
    if (w->first == blocker_kind::none) w->first = kind;
    if (kind == w->wanted && !w->listing) w->done = true;
  }
  w->incomplete |= needed;
  std::free(text);
}

// The outcome of looking at one place of the search.
struct search_state {
  walk* w;
  std::size_t index;            // of the DLL looked for
  list<platform_file_id> seen;  // each file once, whatever directory list names it twice
  bool decided;                 // the loader stops here
};

// Looks at `candidate` (taken) as the loader would at its place in the search: nothing there,
// a directory (which stops the search), a copy of another machine (passed over), or the file
// that wins; after the winner only for what the list shows.
void consider(search_state* state, char* candidate) {
  walk* w = state->w;
  platform_file_id id;
  // Past the winner, only the list looks on, at the copies that lose.
  bool looking = !state->decided || w->listing;
  bool directory = looking && is_directory(candidate);
  if (!looking || (!directory && !is_regular_file(candidate))) {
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
  dll& d = w->dlls.items[state->index];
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
                       read_pe_machine(image.bytes, image.size, &machine) &&
                       !can_load(w->machine, machine);
  if (!other_machine && !state->decided) {
    d.path = candidate;
    image.readable = image.bytes != nullptr && read_pe_image(image.bytes, image.size, &image.image);
    w->functions += image.image.export_function_count;
    d.image = image;
    state->decided = true;
    return;
  }
  if (other_machine && !state->decided && d.skipped == nullptr) {
    d.skipped = copy_string(candidate);
    d.skipped_machine = machine;
  }
  if (w->listing) {
    char* shown = shown_path(candidate);
    char name[16];
    d.notes.add(format_text(
        "%s: %s%s%s%s", other_machine ? "skipped" : "shadowed", shown, other_machine ? " (" : "",
        other_machine ? pe_machine_name(machine, name) : "", other_machine ? ")" : ""));
    std::free(shown);
  }
  close_image(&image);
  std::free(candidate);
}

[[gnu::always_inline]] inline void consider_in(search_state* state, const char* directory,
                                               const char* name) {
  if (directory != nullptr && *directory != '\0') {
    consider(state, join_path(directory, std::strlen(directory), name));
  }
}

// Finds the DLL `index`, imported by `importer`, as the loader does: an API set is the schema's
// (its host follows), or, without a schema, a file of its name; a name with a path is that file;
// one that the activation context redirects, or a known DLL, comes from there first; any other
// in the order of the search.
void resolve(walk* w, std::size_t index, std::size_t importer) {
  const char* name = w->dlls.items[index].name;
  const dll_search& search = *w->search;
  bool bare = last_path_component(name) == name;  // no directory in the name
  if (is_api_set(name) && bare && search.api_sets != nullptr) {
    dll& set = w->dlls.items[index];
    set.api_set = true;
    set.api_host =
        api_set_host(search.api_sets, search.api_sets_size, name, w->dlls.items[importer].name);
    return;
  }
  search_state state = {w, index, {}, false};
  if (is_path_name(name)) {
    consider(&state, copy_string(name));
  } else {
    if (bare && search.activation != nullptr) {
      char* redirected = read_measured_path([&](char* buffer, std::size_t size) {
        return platform_redirected_dll(search.activation, name, buffer, size);
      });
      if (redirected != nullptr) {
        consider(&state, redirected);
        w->dlls.items[index].redirected = state.decided;
      }
    }
    if (!state.decided && bare && is_known(name)) {
      consider_in(&state, search.system, name);
      w->dlls.items[index].known = state.decided;
    }
    for (const char* place :
         {search.application, search.system, search.system16, search.windows, search.current}) {
      consider_in(&state, place, name);
    }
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
  if ((d.api_set && d.api_host != nullptr) || usable(d)) return;
  const char* name = d.name;
  const char* importer_name = w->dlls.items[importer].name;
  char* path = shown_path(d.path != nullptr ? d.path : d.skipped != nullptr ? d.skipped : "");
  // What is wrong with the file at the path, if the path itself does not say it.
  char machine[16], target_machine[16];
  char* skipped =
      d.path == nullptr && d.skipped != nullptr
          ? format_text(" is %s, and %s is %s", pe_machine_name(d.skipped_machine, machine),
                        w->dlls.items[0].name, pe_machine_name(w->machine, target_machine))
          : nullptr;
  bool unreadable = d.path != nullptr && !d.directory;
  // A configured directory that does not exist is often why a DLL is not found.
  char* missing =
      !unreadable && needed ? missing_directories(w->search->configured, "; ", "") : nullptr;
  record_blocker(w, needed, blocker_kind::dll,
                 format_text("%s, imported by %s, is %s%s%s%s%s%s%s", name, importer_name,
                             unreadable ? "unreadable" : "not found", d.api_set ? ": " : "",
                             d.api_set ? lacking_api_set : "", *path != '\0' ? ": " : "", path,
                             d.directory          ? " is a directory"
                             : skipped != nullptr ? skipped
                                                  : "",
                             missing != nullptr ? missing : ""));
  std::free(skipped);
  std::free(missing);
  std::free(path);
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
    remember_name(w, full_name, index);
    resolve(w, index, importer);
    dll& d = w->dlls.items[index];
    if (d.api_set && d.api_host != nullptr) {
      // The host is imported by the API set, and its exports are the API set's: a host that is
      // new takes the importer's entry points once its own DLLs have loaded.
      const char* host = d.api_host;
      std::size_t stacked = w->stack.count;
      std::size_t found = reach(w, host, std::strlen(host), index, no_import, needed);
      w->dlls.items[index].host = found;
      if (w->stack.count > stacked) {
        w->stack.items[stacked].importer = importer;
        w->stack.items[stacked].import = import;
      }
    } else if (usable(d) && !d.known) {
      // A DLL loaded by its path is the one that a later import of its file's name finds, if
      // none of that name was loaded before it.
      const char* file = last_path_component(d.path);
      if (last_path_component(d.name) != d.name && find_dll(w, file) == w->dlls.count) {
        remember_name(w, file, index);
      }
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
  // Each hop leads to an exported function of a DLL of the walk, so a chain of more hops than
  // they have functions comes back to one: it goes round in a loop. Any longer chain is followed.
  for (std::size_t hops = 0; hops <= w->functions; ++hops) {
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
    if (target.api_set && target.host != 0) next = target.host;
    if (!usable(w->dlls.items[next])) {
      outcome = entry_outcome::forward_dll_missing;
      break;
    }
    at = next;
    looked_for = dot[1] == '#' ? pe_entry{nullptr, static_cast<unsigned>(std::atoi(dot + 2))}
                               : pe_entry{dot + 1, 0};
  }
  if (outcome == entry_outcome::found) return;
  ++w->missing_entries;
  bool by_name = entry.name != nullptr;
  char* ordinal = by_name ? nullptr : format_text("%u", entry.ordinal);
  const char* wanted = by_name ? entry.name : ordinal;
  const char* importer_name = w->dlls.items[importer].name;
  char* path = shown_path(w->dlls.items[index].path);
  const char* forwarded = forward != nullptr ? forward : "";
  if (w->listing) {
    w->dlls.items[index].notes.add(format_text(
        "missing: %s%s <- %s%s%s%s", by_name ? "" : "#", wanted, importer_name,
        forward != nullptr ? " (forwarded to " : "", forwarded, forward != nullptr ? ")" : ""));
  }
  blocker_kind kind = outcome == entry_outcome::forward_dll_missing ? blocker_kind::dll
                      : by_name                                     ? blocker_kind::entry
                                                                    : blocker_kind::ordinal;
  const char* what = by_name ? "the entry point " : "the ordinal ";
  const char* why = outcome == entry_outcome::forward_missing ? ", which is missing"
                    : outcome == entry_outcome::forward_loop  ? ", which leads round in a loop"
                                                              : ", whose DLL is not found";
  bool missing = outcome == entry_outcome::missing;
  record_blocker(w, needed, kind,
                 format_text("%s%s, imported by %s, is %s%s%s%s%s", what, wanted, importer_name,
                             missing ? "missing from " : "forwarded by ", path,
                             missing ? "" : " to ", missing ? "" : forwarded, missing ? "" : why));
  std::free(ordinal);
  std::free(path);
}

// The entry points that `importer` takes through its import `import` from the DLL it reached.
void check_import(walk* w, std::size_t importer, std::size_t import, std::size_t index,
                  bool needed) {
  // An API set's entry points are its host's; one without a host has none.
  if (w->dlls.items[index].api_set) {
    index = w->dlls.items[index].host;
    if (index == 0) return;
  }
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
    dll& d = w->dlls.items[top.index];
    if (top.next == d.image.image.import_count) {
      frame finished = top;
      --w->stack.count;
      (needed ? d.walked : d.finished) = true;
      if (finished.import != no_import) {
        check_import(w, finished.importer, finished.import, finished.index, d.needed);
      }
      continue;
    }
    std::size_t at = top.index, import = top.next++;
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
void walk_dependencies(walk* w, const char* target, const dll_search& search) {
  w->search = &search;
  w->target = target;
  char* shown = shown_path(target);
  dll added = {};
  added.name = copy_string(last_path_component(target));
  added.needed = true;
  w->dlls.add(added);
  remember_name(w, added.name, 0);
  dll& first = w->dlls.items[0];
  if (is_regular_file(target)) {
    first.path = copy_string(target);
    first.image.bytes = platform_map_file(target, &first.image.size);
    first.image.readable = first.image.bytes != nullptr &&
                           read_pe_image(first.image.bytes, first.image.size, &first.image.image);
  }
  if (first.path == nullptr || !first.image.readable) {
    record_blocker(
        w, true, blocker_kind::dll,
        format_text("%s is %s", shown, first.path == nullptr ? "not found" : "unreadable"));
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
    std::free(d.api_host);
    std::free(d.path);
    std::free(d.name);
  }
  std::free(w->dlls.items);
  std::free(w->names.items);
  std::free(w->slots);
  std::free(w->stack.items);
  for (char* blocker : w->blockers) std::free(blocker);
}

// The notes of a DLL's line: " (a, b)" of those set, or nothing.
void put_notes(const dll& d) {
  // One text, a name for each flag below.
  const char* name = note_names;
  const bool set[] = {!d.needed,
                      d.known,
                      d.redirected,
                      d.directory,
                      d.path != nullptr && !d.directory && !d.image.readable,
                      d.api_set && d.api_host == nullptr};
  bool any = false;
  for (bool is_set : set) {
    if (is_set) {
      put(any ? ", " : " (");
      put(name);
      any = true;
    }
    name += std::strlen(name) + 1;
  }
  if (any) put(")");
}

// Where a name without a path is looked for, in order, as one line: each directory, then the
// entries of PATH as it has them.
void put_search_order(const dll_search& search) {
  put("search order:");
  const char* separator = " ";
  for (const char* place : {search.application, search.system, search.system16, search.windows,
                            search.current, search.path_list}) {
    if (place == nullptr || *place == '\0') continue;
    char* shown = shown_path(place);
    put(separator);
    put(shown);
    separator = "; ";
    std::free(shown);
  }
  put("\n");
}

void put_list(const walk& w) {
  std::size_t found = 0, not_found = 0, unreadable = 0;
  for (std::size_t n = 0; n < w.dlls.count; ++n) {
    const dll& d = w.dlls.items[n];
    char* path = d.path != nullptr ? shown_path(d.path) : nullptr;
    put(n == 0 ? "" : "  ");
    put_shown(d.name);
    put(" => ");
    if (n == 0) {
      // The target, by its path, whatever became of it.
      char* shown = shown_path(w.target);
      char machine[16];
      put(shown);
      put(" (");
      put(usable(d)           ? pe_machine_name(d.image.image.machine, machine)
          : d.path != nullptr ? "unreadable"
                              : "not found");
      put(")");
      std::free(shown);
    } else {
      if (d.api_set && d.api_host != nullptr) {
        put("API set of ");
        put_shown(d.api_host);
      } else {
        // A name with a path, or an API set, is not looked for in the search order.
        put(path != nullptr                                      ? path
            : d.api_set || last_path_component(d.name) != d.name ? "not found"
                                                                 : "not found in the search order");
      }
      put_notes(d);
      for (std::size_t i = 0; i < d.importers.count; ++i) {
        put(i == 0 ? " <- " : ", ");
        put_shown(w.dlls.items[d.importers.items[i]].name);
      }
      if ((d.api_set && d.api_host != nullptr) || usable(d)) {
        ++found;
      } else if (d.path == nullptr || d.directory) {
        ++not_found;
      } else {
        ++unreadable;
      }
    }
    put("\n");
    for (std::size_t note = 0; note < d.notes.count; ++note) {
      put(n == 0 ? "  " : "    ");
      put_shown(d.notes.items[note]);
      put("\n");
    }
    std::free(path);
  }
  put_search_order(*w.search);
  char* missing = missing_directories(w.search->configured, "note: ", "\n");
  if (missing != nullptr) put(missing);
  std::free(missing);
  char* summary = format_text(
      "summary: DLLs %u, found %u, not found %u, unreadable %u, missing entry points %u\n",
      static_cast<unsigned>(w.dlls.count - 1), static_cast<unsigned>(found),
      static_cast<unsigned>(not_found), static_cast<unsigned>(unreadable),
      static_cast<unsigned>(w.missing_entries));
  put(summary);
  std::free(summary);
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

bool list_dlls(const char* target, const dll_search& search, std::FILE* out) {
  walk w = {};
  w.listing = true;
  walk_dependencies(&w, target, search);
  listing = out;
  put_list(w);
  release_walk(&w);
  return !w.incomplete;
}

bool is_load_failure(int status) { return kind_of_failure(status) != blocker_kind::none; }

char* find_load_blocker(const char* target, const dll_search& search, int status) {
  walk w = {};
  w.wanted = kind_of_failure(status);
  walk_dependencies(&w, target, search);
  blocker_kind kind =
      w.wanted != blocker_kind::none && w.blockers[static_cast<int>(w.wanted)] ? w.wanted : w.first;
  char* blocker = nullptr;
  if (kind != blocker_kind::none) std::swap(blocker, w.blockers[static_cast<int>(kind)]);
  release_walk(&w);
  return blocker;
}

dll_search target_dll_search(const char* target, const char* configured) {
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
  search.windows = read_measured_path(platform_windows_directory);
  // The 16-bit system directory, "System" in the Windows directory, as the loader names it.
  if (search.windows != nullptr) {
    search.system16 = join_path(search.windows, std::strlen(search.windows), "System");
  }
  search.configured = configured;
  search.activation = platform_open_activation(target, machine);
  search.api_sets = platform_api_set_schema(&search.api_sets_size);
  std::free(current);
  std::free(own_system);
  return search;
}

void release_dll_search(dll_search* search) {
  platform_close_activation(search->activation);
  for (const char* owned : {search->application, search->system, search->system16, search->windows,
                            search->current, search->path_list}) {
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
