// The walk through the DLLs that a target loads, by a model of the Windows loader's rules.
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

// The loader's known DLLs (the KnownDLLs of Windows 10 and 11), each "<stem>.dll": always taken
// from the system directory, whatever lies earlier in the search order. ntdll.dll is in every
// process before any search. In place, with no table of pointers for the loader to relocate.
constexpr char known_dlls[][sizeof "advapi32"] = {
    "advapi32", "clbcatq",  "combase", "comdlg32", "coml2",  "difxapi", "gdi32",
    "gdiplus",  "imagehlp", "imm32",   "kernel32", "msctf",  "msvcrt",  "normaliz",
    "nsi",      "ntdll",    "ole32",   "oleaut32", "psapi",  "rpcrt4",  "sechost",
    "setupapi", "shcore",   "shell32", "shlwapi",  "user32", "wldap32", "ws2_32"};

// What keeps a process from loading, by the status with which the loader ends it.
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

bool is_known(const char* name) {
  for (const char* stem : known_dlls) {
    if (starts_without_case(name, stem) && same_name(name + std::strlen(stem), ".dll")) return true;
  }
  return false;
}

// What every process has loaded before its imports are resolved, beside ntdll.dll and
// kernel32.dll, which are known DLLs: an import of its name takes the loaded one, whatever lies
// earlier in the search order.
bool is_loaded_first(const char* name) { return same_name(name, "kernelbase.dll"); }

// The name under which the loader looks for an imported DLL: without trailing blanks, in UTF-8
// from the system's code page, and with ".dll" when it has no extension ("KERNEL32" ->
// "KERNEL32.dll"). A fresh string.
char* import_name(const char* name, std::size_t length) {
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length > 32767) length = 32767;  // more than a name of the loader holds
  bool extension = std::memchr(name, '.', length) != nullptr;
  char* full = static_cast<char*>(alloc_or_die(6 * length + 5));
  std::strcpy(full + platform_system_text(name, length, full), extension ? "" : ".dll");
  return full;
}

// Reads the image that `mapped` holds the bytes of; when it is unreadable, says why.
void read_image(mapped_image* mapped) {
  mapped->readable =
      mapped->bytes != nullptr && read_pe_image(mapped->bytes, mapped->size, &mapped->image);
  if (!mapped->readable) {
    mapped->refusal =
        mapped->bytes != nullptr ? pe_refusal_text() : copy_string("it cannot be read");
  }
}

void close_image(mapped_image* mapped) {
  if (mapped->readable) release_pe_image(&mapped->image);
  std::free(mapped->refusal);
  if (mapped->bytes != nullptr) platform_unmap_file(mapped->bytes, mapped->size);
}

constexpr std::size_t no_import = static_cast<std::size_t>(-1);

// The slot of `name`: where its probing begins, the top bits of its hash, then the first slot
// that holds it or none. Each byte is mixed in by a multiplication by the walk's key, which
// carries every bit upwards: names that share slots under one key are scattered under another,
// and no file can know the key of the run that reads it.
std::size_t* slot_of(walk* w, const char* name) {
  std::size_t mask = (std::size_t{1} << w->slot_bits) - 1;
  unsigned long long hash = w->key;
  for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ ascii_lower(*c)) * w->key;
  for (std::size_t at = static_cast<std::size_t>(hash >> (64 - w->slot_bits));;
       at = (at + 1) & mask) {
    std::size_t index = w->slots[at];
    if (index == 0 || same_name(w->names.items[index - 1].name, name)) return &w->slots[at];
  }
}

// The index of the DLL named `name`, or `w->dlls.count` when there is none yet.
std::size_t find_dll(walk* w, const char* name) {
  std::size_t index = w->slots != nullptr ? *slot_of(w, name) : 0;
  return index == 0 ? w->dlls.count : w->names.items[index - 1].index;
}

// Makes `name` (which must stay as long as the walk) find the DLL `index`.
void remember_name(walk* w, const char* name, std::size_t index) {
  if (w->slots == nullptr || 2 * (w->names.count + 1) > (std::size_t{1} << w->slot_bits)) {
    if (w->slots == nullptr) w->key = platform_unforeseeable() * 0x9E3779B97F4A7C15ull | 1;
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

// Whether a blocker of `kind` is to be recorded, for what a start needs or not: the first of each
// kind is kept, and the text of any later one is not made.
bool wants_blocker(walk* w, bool needed, blocker_kind kind) {
  w->incomplete |= needed;
  return needed && w->blockers[static_cast<int>(kind)] == nullptr;
}

// Records `text` (taken) as the first blocker of its kind, which wants_blocker asked for.
void record_blocker(walk* w, blocker_kind kind, char* text) {
  w->blockers[static_cast<int>(kind)] = text;
  if (w->first == blocker_kind::none) w->first = kind;
  if (kind == w->rules.stop_at) w->done = true;
}

// Writes `text` (taken) as a line under the DLL `index`. Only where the rules keep notes, which
// the caller asks before it makes the text.
void note(walk* w, std::size_t index, char* text) {
  dll_notes* notes = w->rules.notes;
  while (notes->count <= index) notes->add({});
  notes->items[index].add(text);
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
// that wins; after the winner only for the notes, of the copies that lose.
void consider(search_state* state, char* candidate) {
  walk* w = state->w;
  platform_file_id id;
  // Past the winner, only the notes look on, at the copies that lose.
  bool looking = !state->decided || w->rules.notes != nullptr;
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
    read_image(&image);
    w->functions += image.image.export_function_count;
    d.image = image;
    state->decided = true;
    return;
  }
  if (other_machine && !state->decided && d.skipped == nullptr) {
    d.skipped = copy_string(candidate);
    d.skipped_machine = machine;
  }
  if (w->rules.notes != nullptr) {
    char* shown = seen_path(*w->search, candidate);
    char name[16];
    if (other_machine) {
      note(w, state->index, format_text("skipped: %s (%s)", shown, pe_machine_name(machine, name)));
    } else {
      note(w, state->index, format_text("shadowed: %s", shown));
    }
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

// Finds the DLL `index`, imported by `importer`, as the loader does: an API set is the schema's
// (its host follows, from the system directory), or, without a schema, a file of its name; a name
// with a path is that file; one that the activation context redirects, or a known DLL or one that
// every process has loaded first, comes from there first; any other in the order of the search.
void resolve(walk* w, std::size_t index, std::size_t importer) {
  const char* name = w->dlls.items[index].name;
  const dll_search& search = *w->search;
  bool bare = last_path_component(name) == name;  // no directory in the name
  if (is_api_set(name) && bare && is_known_api_set_schema(search.api_sets, search.api_sets_size)) {
    dll& set = w->dlls.items[index];
    set.api_set = true;
    set.api_host =
        api_set_host(search.api_sets, search.api_sets_size, name, w->dlls.items[importer].name);
    // One that the schema does not resolve is an ordinary name to the loader, looked for as a
    // file.
    if (set.api_host != nullptr) return;
  }
  // Without the system's directories, the list of what Windows provides stands in their place:
  // before any directory for a known DLL or one loaded first, as a schema's API set is, and
  // otherwise at the system directory's turn, after the program's own directory.
  bool provided = bare && search.system_provides != nullptr && search.system_provides(name);
  if (provided && (is_api_set(name) || is_known(name) || is_loaded_first(name))) {
    w->dlls.items[index].provided = true;
    return;
  }
  search_state state = {w, index, {}, false};
  if (is_path_name(name)) {
    // As any path of Windows: "C:q.dll" in the current directory of drive C:.
    char* full = read_measured_path(
        [name](char* buffer, std::size_t size) { return platform_full_path(name, buffer, size); });
    // One in the system directory is the program's, whichever width this process has.
    char* file = program_file(search, full != nullptr ? full : name);
    std::free(full);
    consider(&state, file);
  } else if (w->dlls.items[importer].api_host != nullptr) {
    consider_in(&state, search.system, name);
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
    bool loaded_first = is_loaded_first(name);
    if (!state.decided && bare && (is_known(name) || loaded_first)) {
      consider_in(&state, search.system, name);
      w->dlls.items[index].known = state.decided;
      w->dlls.items[index].loaded_first = state.decided && loaded_first;
    }
    consider_in(&state, search.application, name);
    if (provided && !state.decided) w->dlls.items[index].provided = state.decided = true;
    for (const char* place : {search.system, search.system16, search.windows, search.current}) {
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
// is unreadable; as a blocker of `kind`, dll or forwarded_dll.
void report_unusable(walk* w, std::size_t index, std::size_t importer, bool needed,
                     blocker_kind kind) {
  const dll& d = w->dlls.items[index];
  if ((d.api_set && d.api_host != nullptr) || d.provided || usable(d)) return;
  if (!wants_blocker(w, needed, kind)) return;
  char* why = why_unusable(*w, d, w->dlls.items[0].name);
  // A configured directory that does not exist is often why a DLL is not found.
  bool not_found = d.path == nullptr || d.directory;
  char* missing = not_found ? missing_directories(*w->search, "; ", "") : nullptr;
  record_blocker(w, kind,
                 format_text("%s, imported by %s, is %s%s", d.name, w->dlls.items[importer].name,
                             why, missing != nullptr ? missing : ""));
  std::free(missing);
  std::free(why);
}

// The DLL named `name` (`length` bytes of it), imported by `importer` as a start needs it or
// not: found among those met before, or new, resolved and reported as a blocker of `kind` when
// it stops a start. A new one whose imports are followed is pushed, reached through `import` of
// the importer (no_import: through a forwarder), so that its own DLLs load before the importer's
// entry points are checked.
std::size_t reach(walk* w, const char* name, std::size_t length, std::size_t importer,
                  std::size_t import, bool needed, blocker_kind kind) {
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
      std::size_t found = reach(w, host, std::strlen(host), index, no_import, needed, kind);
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
      report_unusable(w, index, importer, needed, kind);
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
    std::size_t next = reach(w, forward, static_cast<std::size_t>(dot - forward), at, no_import,
                             needed, blocker_kind::forwarded_dll);
    const dll& target = w->dlls.items[next];
    if (target.api_set && target.host != 0) next = target.host;
    // The system's own exports are the system's business, as a known DLL's are.
    if (w->dlls.items[next].provided) {
      outcome = entry_outcome::found;
      break;
    }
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
  if (w->rules.notes != nullptr) {
    const char* number = by_name ? "" : "#";
    // An entry point of a delay-loaded import is looked up at its first call, whether its DLL
    // was loaded at the start or not: missing then, not at the start.
    const char* later = needed ? "" : " (delay-loaded)";
    note(w, index,
         forward == nullptr
             ? format_text("missing: %s%s <- %s%s", number, wanted, importer_name, later)
             : format_text("missing: %s%s <- %s (forwarded to %s)%s", number, wanted, importer_name,
                           forward, later));
  }
  blocker_kind kind = outcome == entry_outcome::forward_dll_missing ? blocker_kind::forwarded_dll
                      : by_name                                     ? blocker_kind::entry
                                                                    : blocker_kind::ordinal;
  if (wants_blocker(w, needed, kind)) {
    const char* what = by_name ? "the entry point" : "the ordinal";
    char* path = seen_path(*w->search, w->dlls.items[index].path);
    char* text = nullptr;
    if (outcome == entry_outcome::missing) {
      text = format_text("%s %s, imported by %s, is missing from %s", what, wanted, importer_name,
                         path);
    } else {
      const char* why = outcome == entry_outcome::forward_missing ? "which is missing"
                        : outcome == entry_outcome::forward_loop  ? "which leads round in a loop"
                                                                  : "whose DLL is not found";
      text = format_text("%s %s, imported by %s, is forwarded by %s to %s, %s", what, wanted,
                         importer_name, path, forward, why);
    }
    record_blocker(w, kind, text);
    std::free(path);
  }
  std::free(ordinal);
}

// The entry points that `importer` takes through its import `import` from the DLL it reached.
void check_import(walk* w, std::size_t importer, std::size_t import, std::size_t index,
                  bool needed) {
  // An API set's entry points are its host's; one that the schema lacks is a file's, if any.
  if (w->dlls.items[index].host != 0) index = w->dlls.items[index].host;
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
    std::size_t index = reach(w, imported.dll, std::strlen(imported.dll), at, import, import_needed,
                              blocker_kind::dll);
    // One that was pushed takes its importer's entry points once its own DLLs have loaded.
    if (w->stack.count == stacked) check_import(w, at, import, index, import_needed);
  }
}

}  // namespace

bool usable(const dll& d) { return d.path != nullptr && !d.directory && d.image.readable; }

char* why_unusable(const walk& w, const dll& d, const char* program) {
  char* path = d.path != nullptr ? seen_path(*w.search, d.path) : nullptr;
  char* why = nullptr;
  // An API set that the schema lacks is looked for as a file: what was found there tells first.
  if (d.directory) {
    why = format_text("not found: %s is a directory", path);
  } else if (path != nullptr) {
    why = format_text("unreadable: %s: %s", path, d.image.refusal);
  } else if (d.api_set) {
    why = format_text("not found: %s", lacking_api_set);
  } else if (d.skipped != nullptr) {
    // Only a copy of another machine was there.
    char* skipped = seen_path(*w.search, d.skipped);
    char machine[16], target_machine[16];
    why = format_text("not found: %s is %s, and %s is %s", skipped,
                      pe_machine_name(d.skipped_machine, machine), program,
                      pe_machine_name(w.machine, target_machine));
    std::free(skipped);
  } else {
    why = copy_string("not found");
  }
  std::free(path);
  return why;
}

void* grown_array(void* items, std::size_t count, std::size_t* capacity, std::size_t size) {
  if (count < *capacity) return items;
  *capacity = *capacity == 0 ? 4 : 2 * *capacity;
  void* grown = alloc_or_die(*capacity * size);
  if (count > 0) std::memcpy(grown, items, count * size);
  std::free(items);
  return grown;
}

void walk_dlls(walk* w, const char* target, const dll_search& search, const walk_rules& rules) {
  w->rules = rules;
  w->target = target;
  w->search = &search;
  bool found = is_regular_file(target);
  const char* name = last_path_component(target);
  mapped_image image = {};
  if (found) {
    image.bytes = platform_map_file(target, &image.size);
    read_image(&image);
  }
  if (!image.readable && wants_blocker(w, true, blocker_kind::dll)) {
    char* shown = shown_path(target);
    record_blocker(w, blocker_kind::dll,
                   format_text("%s is %s%s", shown, found ? "unreadable: " : "not found",
                               found ? image.refusal : ""));
    std::free(shown);
  }
  dll added = {};
  added.name = copy_string(name);
  added.path = found ? copy_string(target) : nullptr;
  added.needed = true;
  added.image = image;
  w->dlls.add(added);
  remember_name(w, added.name, 0);
  if (!image.readable) return;
  const dll& first = w->dlls.items[0];
  w->machine = first.image.image.machine;
  w->stack.add({0, 0, 0, no_import});
  follow(w, true);
  for (std::size_t n = 0; rules.delay_loads && n < w->dlls.count; ++n) {
    const dll& d = w->dlls.items[n];
    if (usable(d) && !d.known && !d.finished) {
      w->stack.add({n, 0, 0, no_import});
      follow(w, false);
    }
  }
}

void release_walk(walk* w) {
  for (std::size_t n = 0; n < w->dlls.count; ++n) {
    dll& d = w->dlls.items[n];
    close_image(&d.image);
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
  dll_notes* notes = w->rules.notes;
  for (std::size_t n = 0; notes != nullptr && n < notes->count; ++n) {
    for (std::size_t line = 0; line < notes->items[n].count; ++line) {
      std::free(notes->items[n].items[line]);
    }
    std::free(notes->items[n].items);
  }
  if (notes != nullptr) std::free(notes->items);
}

bool is_load_failure(int status) { return kind_of_failure(status) != blocker_kind::none; }

char* find_load_blocker(const char* target, const dll_search& search, int status) {
  walk w = {};
  blocker_kind wanted = kind_of_failure(status);
  walk_dlls(&w, target, search, {wanted, /* delay_loads */ false, /* notes */ nullptr});
  // The first of the kind wanted, or else the first of all; none has no blocker of its own. The
  // loader looks for a forwarder's DLL only as it binds imports, once every imported DLL has
  // loaded: a DLL that an import names missing stops it first.
  int kind = static_cast<int>(wanted);
  if (w.blockers[kind] == nullptr && wanted == blocker_kind::dll) {
    kind = static_cast<int>(blocker_kind::forwarded_dll);
  }
  if (w.blockers[kind] == nullptr) kind = static_cast<int>(w.first);
  char* blocker = nullptr;
  std::swap(blocker, w.blockers[kind]);
  release_walk(&w);
  return blocker;
}
