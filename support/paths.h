// Path names with Windows rules ("/" and "\" separate, a drive prefix may lead), the search for
// the launcher's own executable and the paths a launch derives from where it was found.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "platform/platform.h"
#include "support/diagnostics.h"

// "/" and "\" alike.
inline bool is_separator(char c) { return c == '/' || c == '\\'; }

// A path that names its file without a search: "C:x", "C:\x", "\x", "/x".
bool is_path_name(const char* path);

// "D:\dir\prog.exe" -> "prog.exe"; "D:prog.exe" -> "prog.exe"; "D:" -> ""; "dir/" -> "";
// "1:prog" -> "1:prog". A position inside `path`, which must be present.
const char* last_path_component(const char* path);

// The end of the entry of a ";"-separated list that begins at `entry`: its ";" or the list's
// terminator. The next entry begins after a ";", and there is none after the terminator.
const char* list_entry_end(const char* entry);

// The entry after the one that ends at `end` (list_entry_end).
inline const char* next_list_entry(const char* end) { return *end == ';' ? end + 1 : end; }

// The directory part of `path`, with its last separator or drive prefix: "D:\t\a.exe" -> "D:\t\",
// "D:a.exe" -> "D:", "a.exe" -> "". A fresh string.
char* directory_of(const char* path);

// True when `path` names a regular file (no directory, no device), whatever its mode.
bool is_regular_file(const char* path);

// True when `path` names a directory.
bool is_directory(const char* path);

// "<directory>/<name>" from the first `length` bytes of `directory`, whatever separators it
// holds: ("D:\x;y", 4, "a.dll") -> "D:\x/a.dll". A fresh string.
char* join_path(const char* directory, std::size_t length, const char* name);

// `path` as it is shown: each separator as the platform's, without "." components or doubled
// separators (but the two that open a UNC path), each control character as "\xHH":
// "C:/a/./b//c" -> "C:\a\b\c". A fresh string. Names are shown as they are: what writes them
// escapes their control characters.
char* shown_path(const char* path);

// True when the two identities are those of one file.
bool same_file(const platform_file_id& a, const platform_file_id& b);

// True when `path` names a regular file whose status carries an execute bit (a directory does
// not count); null and "" give false without a query.
bool check_executable(const char* path);

// The path of an executable as found from the name it was started under: the name itself when
// absolute, then "<entry>/<name>" for each ";"-separated PATH entry (an empty entry is the current
// directory) when the name holds no "/", then "<current directory>/<name>". A name not ending in
// ".exe" is also tried with ".exe" appended at each place. With `running`, a candidate passes
// only when it is that file, whatever its spelling: another copy of the launcher that comes
// first in the order is passed over. Null when nothing passes.
char* find_executable(const char* name, const platform_file_id* running);

// The path of the file that is running, found from `name` by find_executable, so that the trace
// shows the search; when no candidate is that file (a caller that named the program freely), the
// path that the system gives of it. Null only when neither tells.
char* find_running_executable(const char* name);

// `path` with its symbolic links (and junctions) followed when they lead to another directory,
// so that what lies beside the real file is found: "/bin/tool" -> "/opt/tree/bin/tool" for a
// link to there. A path whose file lies in the directory it names comes back as given, byte for
// byte. A fresh string; null for null.
char* follow_links(const char* path);

// The directory of the file at `path` as it really is, every link on the way followed (its final
// path, without a "\\?\" prefix), with its last separator: "D:\tree\mybin\tool.exe", where mybin
// is a link to real\bin, -> "D:\tree\real\bin\". Where ".." leads from it is where it leads in
// the file system. As the path gives it when it cannot be told. A fresh string.
char* real_directory(const char* path);

// A path that a platform call writes and measures (platform.h), of any length: a fresh string,
// or null when the call tells none. A Windows path holds at most 32,767 UTF-16 units, three
// bytes each at most in UTF-8, so the buffer's growth ends well before the last size tried.
template <typename Call>
char* read_measured_path(Call call) {
  for (std::size_t size = 1024; size <= 256 * 1024; size *= 2) {
    char* buffer = static_cast<char*>(alloc_or_die(size));
    std::size_t length = call(buffer, size);
    if (length > 0 && length < size) return buffer;
    std::free(buffer);
    if (length == 0) return nullptr;
  }
  return nullptr;
}

// Turns the form of a Windows path that bypasses its path rules back into the ordinary one, in
// place: "\\?\D:\x" -> "D:\x"; "\\?\UNC\srv\share\x" -> "\\srv\share\x"; any other path stays.
void drop_verbatim_prefix(char* path);

// A directory list (";" after each entry) with each entry that begins with "./" or "../" taken
// from `directory`, the launcher's own with its last separator, written with that directory's
// separator: "../lib;/abs;C:/x;" in "D:\t\bin\" -> "D:\t\bin\..\lib;/abs;C:/x;". Every
// other entry stays as it is. A fresh string.
char* resolve_relative_entries(const char* list, const char* directory);

// What a launch derives from its launcher's resolved path: entry 0 of the target's argument
// vector, "<dir>.libs/<launcher's file name>", and the target, "<dir>.libs/<last component of
// target_program_file>", each file name made to end in ".exe" (the target's in any case of its
// letters, the launcher's as written) and every "\" turned into "/". "D:\tree\tool.exe" with
// "fyx.exe" -> "D:/tree/.libs/tool.exe" and "D:/tree/.libs/fyx.exe"; "D:\tree\TOOL.EXE" with
// "FYX.EXE" -> "D:/tree/.libs/TOOL.EXE.exe" and "D:/tree/.libs/FYX.EXE". Two fresh strings.
void derive_target_paths(const char* launcher_path, const char* target_program_file,
                         char** entry_zero, char** target_path);
