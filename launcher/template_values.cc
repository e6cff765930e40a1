// The values of a launcher made from the template (make-launcher.cmake): read from its own file.
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_values.h"
#include "loader/file_layout.h"
#include "platform/platform.h"
#include "support/diagnostic_lines.h"
#include "support/diagnostics.h"
#include "support/paths.h"
#include "support/strings.h"

// The room for the label, as long as the table of fields lets a label be: the template's
// generated source defines it (cmake/launcher_encodings.cmake).
extern char template_label[];
extern const unsigned template_label_room;

namespace {

own_values values;
// The label until the values say theirs.
constexpr char template_own_label[] = "./.libs/qn-template.cc";

// The block of values that make-launcher.cmake appends to the template's file, where the bytes
// that its headers account for end (file_layout.h):
//   #quenlo-launcher-values 2\n<the block's size, 10 digits>\n
// then each value, as <its size>\n<its bytes>\n, in the order of the table of fields
// (cmake/launcher_fields.cmake): the target's file name, the label, program_dirs, library_dirs;
// then the wrapper script, the same way; then line feeds up to the block's size, at most 7. What
// follows the block must be the table of certificates that the image's headers name, or nothing:
// a signature covers everything else, so that what it covers is what runs, and bytes added after
// it change nothing that starts.
constexpr char block_header[] = "#quenlo-launcher-values 2\n";
constexpr std::size_t block_header_size = sizeof block_header - 1;

// The decimal number of at most ten digits at *at and the line feed after it, and past them;
// false for none. Ten digits fit in 64 bits on every width; the caller compares the number with
// what is left before it takes it for a size.
bool read_number(const char** at, const char* end, unsigned long long* number) {
  const char* p = *at;
  unsigned long long value = 0;
  std::size_t digits = 0;
  for (; p < end && digits < 10 && *p >= '0' && *p <= '9'; ++p, ++digits) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (digits == 0 || p == end || *p != '\n') return false;
  *number = value;
  *at = p + 1;
  return true;
}

// One value at *at: <its size>\n<its bytes>\n, with nothing read past `end`; its bytes in *text
// and *length, and past it.
bool read_record(const char** at, const char* end, const char** text, std::size_t* length) {
  const char* p = *at;
  unsigned long long size = 0;
  // One way to write each size: no zero before its digits. The bytes and their line feed fit in
  // what is left: compared, never summed.
  if (!read_number(&p, end, &size) || ((*at)[0] == '0' && (*at)[1] != '\n') ||
      size >= static_cast<unsigned long long>(end - p) || p[size] != '\n') {
    return false;
  }
  *text = p;
  *length = static_cast<std::size_t>(size);
  *at = p + size + 1;
  return true;
}

bool has_control(const char* text, std::size_t length) {
  for (std::size_t n = 0; n < length; ++n) {
    if (is_control(text[n])) return true;
  }
  return false;
}

// A text of one line at least a byte long: a file name, a label.
bool is_text(const char* text, std::size_t length) {
  return length > 0 && !has_control(text, length);
}

// A directory list: nothing, or entries that each end in ";", none of them empty, without a
// control character (a line feed would split the lists, a NUL cut them short).
bool is_directory_list(const char* text, std::size_t length) {
  if (length == 0) return true;
  if (text[0] == ';' || text[length - 1] != ';' || has_control(text, length)) return false;
  for (std::size_t n = 1; n < length; ++n) {
    if (text[n] == ';' && text[n - 1] == ';') return false;
  }
  return true;
}

// A fresh string of `length` bytes of `text`.
char* copy_text(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(alloc_or_die(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Reads the values of the launcher whose file holds `size` bytes at `bytes` into `values` and the
// label: null, or what is wrong. The same answer on every width: every size is compared with what
// is left, never added to a place.
const char* read_values_of_file(const unsigned char* bytes, std::size_t size) {
  file_layout layout;
  if (!read_file_layout(bytes, size, &layout) || layout.data_end > size) {
    return "holds values that do not read back whole";
  }
  // Where the values end: at the table of certificates, which must end the file, or at its end.
  unsigned long long values_end = size;
  if (layout.certificates_size != 0) {
    if (layout.certificates > size || layout.certificates_size != size - layout.certificates ||
        layout.certificates < layout.data_end) {
      return "holds bytes after its values";
    }
    values_end = layout.certificates;
  }
  if (values_end == layout.data_end) return "holds no values";
  const char* at = reinterpret_cast<const char*>(bytes) + layout.data_end;
  const char* end = reinterpret_cast<const char*>(bytes) + values_end;
  unsigned long long left = static_cast<unsigned long long>(end - at), block_size = 0;
  if (left < block_header_size || std::memcmp(at, block_header, block_header_size) != 0) {
    return "holds values that do not read back whole";
  }
  // The block's size, of exactly ten digits.
  const char* sized = at + block_header_size;
  if (!read_number(&sized, end, &block_size) || sized != at + block_header_size + 11 ||
      block_size > left) {
    return "holds values that do not read back whole";
  }
  if (block_size < left) return "holds bytes after its values";
  const char* target = nullptr;
  const char* label = nullptr;
  const char* program_dirs = nullptr;
  const char* library_dirs = nullptr;
  const char* script = nullptr;
  std::size_t target_size = 0, label_size = 0, program_size = 0, library_size = 0, script_size = 0;
  if (!read_record(&sized, end, &target, &target_size) ||
      !read_record(&sized, end, &label, &label_size) ||
      !read_record(&sized, end, &program_dirs, &program_size) ||
      !read_record(&sized, end, &library_dirs, &library_size) ||
      !read_record(&sized, end, &script, &script_size) || end - sized >= 8 ||
      !is_text(target, target_size) || !is_text(label, label_size) ||
      label_size >= template_label_room || !is_directory_list(program_dirs, program_size) ||
      !is_directory_list(library_dirs, library_size)) {
    return "holds values that do not read back whole";
  }
  for (const char* p = sized; p < end; ++p) {
    if (*p != '\n') return "holds values that do not read back whole";
  }
  // The lists, a line feed between and after them, and the script, as a packed text
  // (packed_text.h) of literal runs, for the same unpacking as a compiled launcher's. Each part
  // lies inside the block, so their sum is less than its size and wraps on no width.
  std::size_t lists_size = program_size + 1 + library_size;
  std::size_t text_size = lists_size + 1 + script_size;
  // At most 2 GiB, so that the runs below and the sizes of own_values fit on every width.
  if (text_size > 0x7FFFFFFF) return "holds values that do not read back whole";
  char* text = static_cast<char*>(alloc_or_die(text_size));
  std::memcpy(text, program_dirs, program_size);
  text[program_size] = '\n';
  std::memcpy(text + program_size + 1, library_dirs, library_size);
  text[lists_size] = '\n';
  std::memcpy(text + lists_size + 1, script, script_size);
  std::size_t runs = text_size / 128 + 1;
  unsigned char* packed = static_cast<unsigned char*>(alloc_or_die(text_size + runs));
  unsigned char* out = packed;
  for (std::size_t from = 0; from < text_size; from += 128) {
    std::size_t count = text_size - from < 128 ? text_size - from : 128;
    *out++ = static_cast<unsigned char>(count - 1);
    std::memcpy(out, text + from, count);
    out += count;
  }
  std::free(text);
  std::memcpy(template_label, label, label_size);
  template_label[label_size] = '\0';
  values = {copy_text(target, target_size), packed, static_cast<unsigned>(lists_size),
            static_cast<unsigned>(script_size)};
  return nullptr;
}

}  // namespace

extern const char* const source_label = template_label;
extern const own_values* const launcher_own_values = &values;

void read_launcher_values() {
  // Read once: a fuzzer gives the values of the bytes it makes before it starts a launch.
  if (values.packed != nullptr) return;
  std::memcpy(template_label, template_own_label, sizeof template_own_label);
  char* path = read_measured_path(platform_running_executable);
  std::size_t size = 0;
  const unsigned char* bytes = path != nullptr ? platform_map_file(path, &size) : nullptr;
  const char* problem = "cannot read its own file";
  if (bytes != nullptr) {
    problem = read_values_of_file(bytes, size);
    platform_unmap_file(bytes, size);
  }
  std::free(path);
  if (problem != nullptr) {
    fatal_error(line_values_unread,
                "this launcher %s: make it from the template with make-launcher.cmake and a values "
                "file",
                problem);
  }
}
