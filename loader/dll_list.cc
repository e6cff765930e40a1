// The list of the DLLs that a target loads, as a walk that keeps its notes found them.
#include "loader/dll_list.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "loader/dlls.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The stream that list_dlls writes to, while it writes.
std::FILE* list_stream;

void put(const char* text) { std::fputs(text, list_stream); }

// Writes `text` with each control character as "\xHH": no name read from an image breaks a line
// of the list.
void put_shown(const char* text) {
  while (*text != '\0') {
    // A run of plain characters in one write, as a list may hold many thousands of names.
    std::size_t plain = 0;
    while (text[plain] != '\0' && !is_control(text[plain])) ++plain;
    std::fwrite(text, 1, plain, list_stream);
    text += plain;
    if (*text != '\0') {
      char escaped[4];
      std::fwrite(escaped, 1, static_cast<std::size_t>(put_escaped(escaped, *text++) - escaped),
                  list_stream);
    }
  }
}

// One note of a DLL's line, when it is set: " (" before the first, ", " before the others.
void put_note(bool set, const char* note, bool* any) {
  if (!set) return;
  put(*any ? ", " : " (");
  put(note);
  *any = true;
}

// The notes of a DLL's line: " (a, b)" of those set, or nothing.
void put_notes(const dll& d) {
  bool any = false;
  put_note(!d.needed, "delay-loaded", &any);
  put_note(d.known, d.loaded_first ? "loaded first" : "known DLL", &any);
  put_note(d.redirected, "side-by-side", &any);
  put_note(d.directory, "a directory", &any);
  bool unreadable = d.path != nullptr && !d.directory && !d.image.readable;
  put_note(unreadable, "unreadable: ", &any);
  if (unreadable) put(d.image.refusal);
  put_note(d.api_set && d.api_host == nullptr && d.path == nullptr, lacking_api_set, &any);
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
    char* shown = seen_path(search, place);
    put(separator);
    put(shown);
    separator = "; ";
    std::free(shown);
  }
  put("\n");
}

// The target's line: its name and path, whatever became of it.
void put_target(const walk& w) {
  const dll& d = w.dlls.items[0];
  char* shown = shown_path(w.target);
  char machine[16];
  put_shown(d.name);
  put(" => ");
  put(shown);
  put(" (");
  if (usable(d)) {
    put(pe_machine_name(d.image.image.machine, machine));
  } else if (d.path != nullptr) {
    put("unreadable: ");
    put(d.image.refusal);
  } else {
    put("not found");
  }
  put(")\n");
  std::free(shown);
}

// A DLL's line: its name, where it was found or why not, its notes and its importers.
void put_dll(const walk& w, const dll& d) {
  put("  ");
  put_shown(d.name);
  put(" => ");
  if (d.api_set && d.api_host != nullptr) {
    put("API set of ");
    put_shown(d.api_host);
  } else if (d.path != nullptr) {
    char* path = seen_path(*w.search, d.path);
    put(path);
    std::free(path);
  } else if (last_path_component(d.name) != d.name) {
    // A name with a path is not looked for in the search order.
    put("not found");
  } else {
    put("not found in the search order");
  }
  put_notes(d);
  for (std::size_t i = 0; i < d.importers.count; ++i) {
    put(i == 0 ? " <- " : ", ");
    put_shown(w.dlls.items[d.importers.items[i]].name);
  }
  put("\n");
}

void put_list(const walk& w, const dll_notes& notes) {
  std::size_t found = 0, not_found = 0, unreadable = 0;
  for (std::size_t n = 0; n < w.dlls.count; ++n) {
    const dll& d = w.dlls.items[n];
    if (n == 0) {
      put_target(w);
    } else {
      put_dll(w, d);
      if ((d.api_set && d.api_host != nullptr) || usable(d)) {
        ++found;
      } else if (d.path == nullptr || d.directory) {
        ++not_found;
      } else {
        ++unreadable;
      }
    }
    const list<char*>* lines = n < notes.count ? &notes.items[n] : nullptr;
    for (std::size_t line = 0; lines != nullptr && line < lines->count; ++line) {
      put("    ");
      put_shown(lines->items[line]);
      put("\n");
    }
  }
  put_search_order(*w.search);
  char* missing = missing_directories(*w.search, "note: ", "\n");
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

}  // namespace

bool list_dlls(const char* target, const dll_search& search, std::FILE* out) {
  walk w = {};
  dll_notes notes = {};
  walk_dlls(&w, target, search, {blocker_kind::none, /* delay_loads */ true, &notes});
  list_stream = out;
  put_list(w, notes);
  release_walk(&w);
  return !w.incomplete;
}
