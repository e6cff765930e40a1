// The DLLs that a target loads, resolved as the Windows loader resolves them: the tree that
// --qn-dlls writes, and the first one that keeps a target from starting.
#pragma once

#include <cstdio>

// Where the loader looks for a DLL, in its order (safe DLL search mode): the directory of the
// program, the system directory, the Windows directory, the current directory, then each entry
// of PATH (";"-separated). A null or empty place is skipped.
struct dll_search {
  const char* application;
  const char* system;
  const char* windows;
  const char* current;
  const char* path;
};

// Resolves the DLLs of the image at `target` and of every DLL found, recursively, each name
// once: names of the loader's known DLLs from the system directory, API sets ("api-ms-*",
// "ext-ms-*") by the loader itself, any other in the order of `search`. Every import of an image
// is checked against the exports of the DLL that wins. When `out` is not null, writes the tree,
// one line a DLL, two blanks of indentation per level under its importer:
//   <name> => <path> | not found | API set  [(<notes>)]
// with the notes "delay-loaded", "known DLL", "unreadable" and "see above" (listed earlier,
// not repeated below), and under a DLL the lines "shadowed: <path>" (a copy later in the order,
// which loses) and "missing: <entry point>" or "missing: #<ordinal>" (an import the DLL lacks).
// The target's own line comes first, without indentation. True when everything that a start
// needs is found and readable, entry points included; delay-loaded DLLs are not needed at the
// start. With `problem`, *problem is the first thing that stops a start, as a fresh text ("x.dll,
// imported by y.dll, is not found"), or null.
bool resolve_dlls(const char* target, const dll_search& search, std::FILE* out, char** problem);

// resolve_dlls for the target at `target`, searched for in this process's environment (its
// PATH) and current directory and the system's directories, as when it is started from here.
bool resolve_target_dlls(const char* target, std::FILE* out, char** problem);
