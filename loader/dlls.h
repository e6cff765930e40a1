// The walk through the DLLs that a target loads, by a model of the Windows loader's rules, and
// the first thing that keeps a target from starting. A model: what a program loads or changes in
// the search once it runs is not in its image, and is not seen.
#pragma once

#include <cstddef>

#include "loader/dll_search.h"
#include "loader/pe_image.h"

// The place for one more item at the end of an array of `count` items of `size` bytes, which
// *capacity holds: the array itself, or a copy in a block of twice the room when it is full.
void* grown_array(void* items, std::size_t count, std::size_t* capacity, std::size_t size);

// A growing array of `T`, of trivial items.
template <typename T>
struct list {
  T* items;
  std::size_t count, capacity;

  void add(const T& item) {
    items = static_cast<T*>(grown_array(items, count, &capacity, sizeof(T)));
    items[count++] = item;
  }
};

// What keeps a process from loading, by the status with which the loader ends it: a DLL (not
// found, unreadable, of another machine), an entry point or an ordinal; and the DLL of a
// forwarder, not found, which ends it as a DLL does but only once every imported DLL has loaded.
// `none` first, so that a walk that starts zeroed has none.
enum class blocker_kind { none, dll, entry, ordinal, forwarded_dll };

// An image mapped and read: unreadable when either fails, and then why (a fresh text).
struct mapped_image {
  const unsigned char* bytes;
  std::size_t size;
  bool readable;
  char* refusal;
  pe_image image;
};

// One DLL of the walk (the target first), met once under the name by which it was first
// imported.
struct dll {
  char* name;
  char* path;  // where it was found; null when it was not
  // Taken from the system directory before the search: a known DLL, or one that every process
  // has loaded first (loaded_first too). Its own imports are the system's business.
  bool known, loaded_first;
  bool api_set, redirected, directory;
  bool provided;  // by the system, as dll_search::system_provides says, with no file to read
  bool needed;    // by imports that a start loads
  bool walked;    // its imports that a start loads have been followed
  bool finished;  // and its delay-loaded ones too
  mapped_image image;
  list<std::size_t> importers;
  // The first copy of another machine, for a DLL that was not found.
  char* skipped;
  unsigned skipped_machine;
  // An API set's host, as the schema names it (null: none), and the DLL of it (0: none yet, as
  // the target, DLL 0, hosts no API set).
  char* api_host;
  std::size_t host;
};

// Why an API set that the schema does not name is not found: a blocker's reason, and a note of
// the list.
inline constexpr char lacking_api_set[] = "an API set that this system lacks";

// True for a DLL whose file was found and read.
bool usable(const dll& d);

// The lines that a list shows under its DLLs (shadowed:, skipped:, missing:), by the index of
// the DLL, each in the order met.
using dll_notes = list<list<char*>>;

// What the walk follows, and where it stops.
struct walk_rules {
  // The walk ends at the first blocker of this kind; none: it goes through everything.
  blocker_kind stop_at;
  // The delay-loaded imports are followed too, once what a start needs has been.
  bool delay_loads;
  // Where the notes go; null: none are written, and a search ends where the loader's does,
  // with no look at the copies that lose.
  dll_notes* notes;
};

// A name under which the walk finds a DLL: the one it was first imported by, and, for one
// imported by its path, its file's name, as the loader finds a loaded DLL by it.
struct dll_name {
  const char* name;
  std::size_t index;
};

// Where the walk stands in one image: its imports from `next` on; and the import through which
// it was reached, whose entry points are checked once its own DLLs have loaded, as the loader
// does.
struct frame {
  std::size_t index, next;
  std::size_t importer, import;
};

struct walk {
  walk_rules rules;
  const char* target;
  const dll_search* search;
  unsigned machine;  // the target's, which every DLL must have
  list<dll> dlls;
  list<dll_name> names;
  // Indexes of `names`, plus one, by the hash of the names, open addressing; 2 ** slot_bits.
  // The hash is keyed anew for each walk, so that no image can hold names chosen to share slots.
  std::size_t* slots;
  unsigned long long key;  // odd
  unsigned slot_bits;
  list<frame> stack;
  char* blockers[5];   // the first blocker of each kind, by blocker_kind (none: none)
  blocker_kind first;  // the kind of the first blocker of all
  bool incomplete;     // something that a start needs is missing
  bool done;           // the blocker that the rules stop at is found
  std::size_t missing_entries;
  std::size_t functions;  // exported by the images read
};

// Walks what the image at `target` loads, by `rules`, as the loader loads it: first
// what a start needs, then, where the rules ask, what the delay-loaded imports add.
void walk_dlls(walk* w, const char* target, const dll_search& search, const walk_rules& rules);
// Frees what the walk holds, the notes that it wrote included.
void release_walk(walk* w);

// Why the DLL `d` of the walk `w`, which it met and could not use, will not load, its file shown
// as the program sees it: "not found", "not found: <path> is a directory", "unreadable: <path>:
// <why>", "not found: an API set that this system lacks", "not found: <path> is 32-bit, and
// <program> is 64-bit". A fresh text.
char* why_unusable(const walk& w, const dll& d, const char* program);

// True when a process ended with `status` because the loader could not load it: a DLL not found
// (0xC0000135), an image of another machine or no image at all (0xC000007B), an entry point
// (0xC0000139) or an ordinal (0xC0000138) not found.
bool is_load_failure(int status);

// What kept the image at `target` from loading, for a process that ended with the load
// failure `status`: the first thing in the loader's order of the kind that the status names, or
// else the first of any kind, as a fresh text ("x.dll, imported by y.dll, is not found"), which
// says when a DLL is not found that configured directories do not exist; null when everything
// resolves. Names stand in it as the images give them: the diagnostic line that writes it escapes
// them. Delay-loaded DLLs are not entered, and the walk ends at that first thing.
char* find_load_blocker(const char* target, const dll_search& search, int status);
