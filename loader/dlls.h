// The DLLs that a target loads, resolved by a model of the Windows loader's rules: the list that
// --qn-dlls writes, and the first thing that keeps a target from starting. A model: what a
// program loads or changes in the search once it runs is not in its image, and is not seen.
#pragma once

#include <cstdio>

#include "platform/platform.h"

// Where the loader looks for a DLL, in its order (safe DLL search mode): the directory of the
// program, the system directory of the program's machine (SysWOW64 for a 32-bit program on 64-bit
// Windows), the 16-bit system directory, the Windows directory, the current directory, then each
// entry of `path_list` (";"-separated). A null or empty place is skipped.
struct dll_search {
  const char* application;
  const char* system;
  const char* system16;
  const char* windows;
  const char* current;
  const char* path_list;
  // The directories that the launcher puts in front of PATH (";"-separated), of which each that
  // does not exist is noted in the list; null for none.
  const char* configured;
  // The program's activation context, which redirects DLLs to side-by-side assemblies; null for
  // none.
  platform_activation* activation;
  // The system's API set schema (api_set_host), of api_sets_size bytes; null where there is
  // none, and API set names are then looked for as files.
  const unsigned char* api_sets;
  std::size_t api_sets_size;
};

// Writes to `out` the DLLs that the image at `target` loads, each once, in the order in which the
// loader meets them, with a summary; true when everything that a start needs is found and
// readable, entry points included (delay-loaded DLLs are not needed at the start):
//   <target's name> => <path> (<its width> | not found | unreadable)
//     <name> => <path> | not found in the search order | not found (a name with a path, or an
//               API set) | API set of <host> [(<notes>)]
//               <- <importer>, <importer>...
//       shadowed: <path>                 a copy later in the order, which loses
//       skipped: <path> (<its width>)    a copy of another machine, which the loader passes over
//       missing: <entry point> | #<ordinal> <- <importer> [(forwarded to <DLL>.<entry>)]
//   search order: <place>; <place>; ...  where a name without a path is looked for
//   note: the configured directory <path> does not exist
//   summary: DLLs <n>, found <n>, not found <n>, unreadable <n>, missing entry points <n>
// The notes are "delay-loaded" (needed only by delay-loaded imports), "known DLL", "side-by-side",
// "a directory", "unreadable" and "an API set that this system lacks". Names and paths have their
// control characters escaped ("\x0a"). Names of the loader's known DLLs come from the system
// directory and their own imports are not listed; an API set ("api-ms-*", "ext-ms-*") is hosted
// by the DLL that the system's schema names, whose exports its imports take; a name with a path
// is taken as that path, and a later import of its file's name takes the same DLL.
bool list_dlls(const char* target, const dll_search& search, std::FILE* out);

// True when a process ended with `status` because the loader could not load it: a DLL not found
// (0xC0000135), an image of another machine or no image at all (0xC000007B), an entry point
// (0xC0000139) or an ordinal (0xC0000138) not found.
bool is_load_failure(int status);

// What kept the image at `target` from loading, for a process that ended with the load failure
// `status`: the first thing in the loader's order of the kind that the status names, or else the
// first of any kind, as a fresh text ("x.dll, imported by y.dll, is not found"), which says when
// a DLL is not found that configured directories do not exist; null when everything resolves.
// Names stand in it as the images give them: the diagnostic line that writes it escapes them.
// Delay-loaded DLLs are not entered, and the walk ends at that first thing.
char* find_load_blocker(const char* target, const dll_search& search, int status);

// The search of the target at `target` when it is started from here: its directory, the
// system's directories for its machine, this process's current directory and PATH, and its
// activation context; `configured` as dll_search has it. Fill and release it in pairs.
dll_search target_dll_search(const char* target, const char* configured);
void release_dll_search(dll_search* search);

// Why the program at `program` could not be started, as far as its file tells: there is none (or
// its path is too long for Windows), a directory stands there, it is not executable, no Windows
// program, a DLL, or one for a machine other than those of Windows on x86. A fresh text, or null
// when the file looks like a program that starts.
char* why_not_started(const char* program);
