// The values of a launcher made from the template (make-launcher.cmake): read from its own file.
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_values.h"
#include "platform/platform.h"
#include "support/diagnostic_lines.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The label until the values say theirs, which is at most as long as this text holds.
char label_text[1024] = "./.libs/qn-template.cc";
own_values values;

// The block of values that make-launcher.cmake appends to the template's file:
//   #quenlo-launcher-values 1\n<target>\n<label>\n<lists size> <script size>\n<lists>\n<script>
// Whatever follows it, a certificate table that signing appends among others, is not read. The
// image holds the line that begins it as this constant, with a NUL in place of its "#": the only
// place of the whole line in a launcher's file is the block's.
constexpr char values_header[] = "\0quenlo-launcher-values 1\n";
constexpr char values_header_first = '#';
constexpr std::size_t values_header_size = sizeof values_header - 1;

// The decimal number at *at, up to `end`, and past it; false for none, or one too large.
bool read_number(const char** at, const char* end, unsigned* number) {
  const char* p = *at;
  unsigned long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  if (p == *at) return false;
  *number = static_cast<unsigned>(value);
  *at = p;
  return true;
}

// The line at *at, up to `end`, as a fresh string, and past its line feed; null for none.
char* read_line(const char** at, const char* end) {
  const char* feed = static_cast<const char*>(std::memchr(*at, '\n', end - *at));
  if (feed == nullptr) return nullptr;
  std::size_t length = static_cast<std::size_t>(feed - *at);
  char* line = static_cast<char*>(alloc_or_die(length + 1));
  std::memcpy(line, *at, length);
  line[length] = '\0';
  *at = feed + 1;
  return line;
}

// Where the block begins in the `size` bytes at `bytes`, the last place of its header; null
// where there is none.
const char* find_block(const char* bytes, std::size_t size) {
  if (size < values_header_size) return nullptr;
  for (const char* at = bytes + size - values_header_size;; --at) {
    if (*at == values_header_first &&
        std::memcmp(at + 1, values_header + 1, values_header_size - 1) == 0) {
      return at;
    }
    if (at == bytes) return nullptr;
  }
}

// Reads the values of the launcher whose file holds `size` bytes at `bytes` into `values` and the
// label: null, or what is wrong.
const char* read_block(const char* bytes, std::size_t size) {
  const char* block = find_block(bytes, size);
  if (block == nullptr) return "holds no values";
  const char* at = block + values_header_size;
  const char* end = bytes + size;
  char* target = read_line(&at, end);
  char* label = read_line(&at, end);
  unsigned lists_size = 0, script_size = 0;
  bool sizes = read_number(&at, end, &lists_size) && at < end && *at++ == ' ' &&
               read_number(&at, end, &script_size) && at < end && *at++ == '\n';
  std::size_t text_size = static_cast<std::size_t>(lists_size) + 1 + script_size;
  if (target == nullptr || label == nullptr || *target == '\0' || !sizes ||
      std::strlen(label) >= sizeof label_text || static_cast<std::size_t>(end - at) < text_size ||
      at[lists_size] != '\n') {
    std::free(label);
    std::free(target);
    return "holds values that do not read back whole";
  }
  // The lists and the script as a packed text (packed_text.h) of literal runs, for the same
  // unpacking as a compiled launcher's.
  std::size_t runs = (text_size + 127) / 128;
  unsigned char* packed = static_cast<unsigned char*>(alloc_or_die(text_size + runs));
  unsigned char* out = packed;
  for (std::size_t from = 0; from < text_size; from += 128) {
    std::size_t count = text_size - from < 128 ? text_size - from : 128;
    *out++ = static_cast<unsigned char>(count - 1);
    std::memcpy(out, at + from, count);
    out += count;
  }
  std::strcpy(label_text, label);
  std::free(label);
  values = {target, packed, lists_size, script_size};
  return nullptr;
}

}  // namespace

extern const char* const source_label = label_text;
extern const own_values* const launcher_own_values = &values;

void read_launcher_values() {
  char* path = read_measured_path(platform_running_executable);
  std::size_t size = 0;
  const unsigned char* bytes = path != nullptr ? platform_map_file(path, &size) : nullptr;
  const char* problem = "cannot read its own file";
  if (bytes != nullptr) {
    problem = read_block(reinterpret_cast<const char*>(bytes), size);
    platform_unmap_file(bytes, size);
  }
  std::free(path);
  if (problem != nullptr) {
    fatal_error(source_label, line_values_unread,
                "this launcher %s: make it from the template with make-launcher.cmake and a values "
                "file",
                problem);
  }
}
