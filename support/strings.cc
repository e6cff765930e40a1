// NUL-terminated string helpers: copies, joins and suffixes.
#include "support/strings.h"

#include <cstdarg>
#include <cstring>

#include "platform/platform.h"
#include "support/diagnostic_lines.h"
#include "support/diagnostics.h"

// Null gives null; the size counts the terminator, so one copy brings the NUL along.
char* copy_string(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(alloc_or_die(size));
  std::memcpy(copy, text, size);
  return copy;
}

// Copies exactly `length` bytes, whether or not a NUL lies among them, then ends the copy with its
// own terminator.
char* copy_text(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(alloc_or_die(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Writes at most four bytes, so the caller's buffer needs four per input byte plus one. A newline
// (0x0A) gives "\x0a": 0x0A >> 4 is 0, 0x0A & 0xF is 10, which is "a".
char* put_escaped(char* out, char c) {
  if (!is_control(c)) {
    *out++ = c;
    return out;
  }
  unsigned char byte = static_cast<unsigned char>(c);
  *out++ = '\\';
  *out++ = 'x';
  *out++ = hex_digits[byte >> 4];
  *out++ = hex_digits[byte & 0xF];
  return out;
}

char* format_text(const char* format, ...) {
  va_list arguments, measuring;
  va_start(arguments, format);
  // The measuring call uses a copy because a va_list read by one call cannot be read again by
  // another.
  va_copy(measuring, arguments);
  std::size_t length = platform_format(nullptr, 0, format, measuring);
  va_end(measuring);
  char* text = static_cast<char*>(alloc_or_die(length + 1));
  platform_format(text, length + 1, format, arguments);
  va_end(arguments);
  return text;
}

// When `base` is null or "", this returns a copy of `addition`, which is null for a null
// `addition`. ("a;", "b", start) puts "b" first and "a;" second, giving "ba;".
char* join_strings(const char* base, const char* addition, join_at where) {
  if (base == nullptr || *base == '\0') return copy_string(addition);
  const char* first = where == join_at::end ? base : addition;
  const char* second = where == join_at::end ? addition : base;
  std::size_t first_length = std::strlen(first);
  std::size_t second_length = std::strlen(second);
  char* joined = static_cast<char*>(alloc_or_die(first_length + second_length + 1));
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the second copy brings the NUL
  std::memcpy(joined, first, first_length);
  std::memcpy(joined + first_length, second, second_length + 1);
  return joined;
}

bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) {
      return false;
    }
  }
  // True only when both texts ended together, so "ab" against "abc" gives false.
  return *a == *b;
}

void strip_suffix(char* text, const char* pattern) {
  if (text == nullptr) {
    platform_assert_failed("str != NULL", __func__, diagnostic_label, line_assert_text);
  }
  if (pattern == nullptr) {
    platform_assert_failed("pat != NULL", __func__, diagnostic_label, line_assert_pattern);
  }
  // Case counts here: "prog.exe" has length 8 and the pattern 4, so text[4] becomes the
  // terminator.
  if (ends_with(text, pattern)) text[std::strlen(text) - std::strlen(pattern)] = '\0';
}

bool starts_without_case(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    // Only `text` is lowered, so a prefix with capitals never matches. A shorter `text` stops at
    // its NUL, which differs from any prefix byte.
    if (ascii_lower(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(*prefix)) {
      return false;
    }
  }
  return true;
}

bool starts_with(const char* text, const char* prefix) {
  // strncmp stops at text's NUL, so a shorter text fails; an empty prefix always matches.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool ends_with(const char* text, const char* suffix) {
  std::size_t text_length = std::strlen(text);
  std::size_t suffix_length = std::strlen(suffix);
  // The length test comes first so that the subtraction cannot wrap below zero.
  return suffix_length <= text_length &&
         std::memcmp(text + text_length - suffix_length, suffix, suffix_length) == 0;
}
