// NUL-terminated string helpers: copies, joins and suffixes.
#pragma once

#include <initializer_list>

// The suffix that the launcher's and the target's file names are made to end with.
constexpr char exe_suffix[] = ".exe";

// A fresh copy of `text`; null for null.
char* copy_string(const char* text);

// Where join_strings puts its addition.
enum class join_at { end, start };

// A fresh string: `addition` at the end or at the start of `base`, with no separator between;
// a copy of `addition` when base is null or "". ("a;", "b", join_at::start) -> "ba;".
char* join_strings(const char* base, const char* addition, join_at where);

// The digits of hexadecimal numbers as this system writes them: lower case.
inline constexpr char hex_digits[] = "0123456789abcdef";

// A fresh string of the parts one after the other: {"a", "", "bc"} -> "abc".
char* concat(std::initializer_list<const char*> parts);

// The first `size` bytes of the text that the build packed into `packed` (_quenlo_pack of
// cmake/generate_launcher_values.cmake): a fresh string. A byte below 0x80 is the count less one
// of the literal bytes that follow it; any other is a copy of (byte - 0x80 + 3) bytes from as far
// back in the text as the two bytes after it say, low byte first.
char* unpack_text(const unsigned char* packed, unsigned size);

// True when the texts are one, the case of ASCII letters aside, as Windows compares file names:
// ("KERNEL32.dll", "kernel32.DLL") -> true.
bool same_name(const char* a, const char* b);

// Cuts one trailing `pattern` off `text` in place: "prog.exe" -> "prog", "prog.EXE" unchanged.
void strip_suffix(char* text, const char* pattern);

// Byte for byte, so letter case matters.
bool starts_with(const char* text, const char* prefix);
bool ends_with(const char* text, const char* suffix);
