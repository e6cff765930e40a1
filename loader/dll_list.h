// The list of the DLLs that a target loads, which --qn-dlls writes.
#pragma once

#include <cstdio>

#include "loader/dll_search.h"

// Writes to `out` the DLLs that the image at `target` loads, each once, in the order in
// which the loader meets them, with a summary; true when everything that a start needs is found
// and readable, entry points included (delay-loaded DLLs are not needed at the start):
//   <target's name> => <path> (<its width> | not found | unreadable)
//     <name> => <path> | not found in the search order | not found (a name with a path) |
//               API set of <host> [(<notes>)]
//               <- <importer>, <importer>...
//       shadowed: <path>                 a copy later in the order, which loses
//       skipped: <path> (<its width>)    a copy of another machine, which the loader passes over
//       missing: <entry point> | #<ordinal> <- <importer> [(forwarded to <DLL>.<entry>)]
//                [(delay-loaded)]          needed only by a delay-loaded import
//   search order: <place>; <place>; ...  where a name without a path is looked for
//   note: the configured directory <path> does not exist
//   summary: DLLs <n>, found <n>, not found <n>, unreadable <n>, missing entry points <n>
// The notes are "delay-loaded" (needed only by delay-loaded imports), "known DLL", "loaded first"
// (in every process before its imports), "side-by-side", "a directory", "unreadable" and "an API
// set that this system lacks". Names and paths have their control characters escaped ("\x0a").
// Names of the loader's known DLLs come from the system directory and their own imports are not
// listed; an API set ("api-ms-*", "ext-ms-*") is hosted by the DLL that the system's schema names,
// whose exports its imports take (one that the schema lacks is looked for as a file); a name with
// a path is taken as that path, completed as Windows completes it ("C:x.dll"), and a later import
// of its file's name takes the same DLL. Paths are shown as the target names them.
bool list_dlls(const char* target, const dll_search& search, std::FILE* out);
