// Where the loader looks for a target's DLLs, as the system and this process tell it, and why a
// program could not be started, as far as its file tells.
#pragma once

#include <cstddef>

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
  // Where the system's directories are not at hand (a build on a host that is not Windows):
  // whether Windows provides the DLL `name` (API sets included), which is then taken as the
  // system directory's; null: the directories tell.
  bool (*system_provides)(const char* name);
  // The system directory as the program names it, where `system` is only this process's way to
  // it: "C:\Windows\system32" for a 64-bit program of a 32-bit process, which reads it as
  // "C:\Windows\Sysnative". Null: `system`.
  const char* system_seen;
  // This process's system directory as this process names it ("C:\Windows\system32"): a path
  // that the program names there is read at `system`, where the program's own are. Null: none.
  const char* own_system;
};

// For each configured directory of `search` that does not exist, once, "<before>the configured
// directory <it, as it is written> does not exist<after>": a fresh text, null when all of them
// exist.
char* missing_directories(const dll_search& search, const char* before, const char* after);

// `path` (or a ";"-separated list) as the program sees it and a list shows it: shown_path, with
// the system directory as the program names it. A fresh string.
char* seen_path(const dll_search& search, const char* path);

// The file at `path`, a path that the program names, where this process reads it: in `system`
// when the path lies in this process's own system directory, which WOW64 would otherwise turn
// to the directory of the other width. A fresh string.
char* program_file(const dll_search& search, const char* path);

// Fills *search with the search of the target at `target` when it is started from here: its
// directory, the system's directories for its machine, this process's current directory and PATH,
// and its activation context; `configured` as dll_search has it. Fill and release it in pairs.
void fill_dll_search(dll_search* search, const char* target, const char* configured);
void release_dll_search(dll_search* search);

// Why the program at `program` could not be started, as far as its file tells: there is none (or
// its path is too long for Windows), a directory stands there, it is not executable, no Windows
// program, a DLL, or one for a machine other than those of Windows on x86. A fresh text, or null
// when the file looks like a program that starts.
char* why_not_started(const char* program);
