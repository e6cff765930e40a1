// NUL-terminated string helpers: copies, joins, formatted texts, suffixes, names, escapes.
#pragma once

#include <cstddef>

// The suffix that the launcher's and the target's file names are made to end with.
constexpr char exe_suffix[] = ".exe";

// A fresh copy of `text`; null for null.
char* copy_string(const char* text);
// A fresh string of the first `length` bytes of `text`.
char* copy_text(const char* text, std::size_t length);

// The text that `format` (of printf) makes of the arguments after it: a fresh string.
char* format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where join_strings puts its addition.
enum class join_at { end, start };

// A fresh string: `addition` at the end or at the start of `base`, with no separator between;
// a copy of `addition` when base is null or "". ("a;", "b", join_at::start) -> "ba;".
char* join_strings(const char* base, const char* addition, join_at where);

// The digits of hexadecimal numbers as this system writes them: lower case.
inline constexpr char hex_digits[] = "0123456789abcdef";

// True for a control character: 0x01 to 0x1F, and 0x7F.
inline bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Writes `c` at `out`, a control character as "\x0a", so that no text shown on a line can break
// it; the end of what it wrote.
char* put_escaped(char* out, char c);

// `c` with an ASCII capital letter as its small one: Windows compares the names of files and DLLs
// without the case of their letters.
inline unsigned char ascii_lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// True when the texts are one, the case of ASCII letters aside, as Windows compares file names:
// ("KERNEL32.dll", "kernel32.DLL") -> true.
bool same_name(const char* a, const char* b);

// Cuts one trailing `pattern` off `text` in place: "prog.exe" -> "prog", "prog.EXE" unchanged.
void strip_suffix(char* text, const char* pattern);

// Byte for byte, so letter case matters.
bool starts_with(const char* text, const char* prefix);
// `prefix` in small letters, and `text` compared without the case of its ASCII letters:
// ("API-MS-win", "api-ms-") -> true.
bool starts_without_case(const char* text, const char* prefix);
bool ends_with(const char* text, const char* suffix);
