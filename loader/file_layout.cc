// Where an executable's own bytes end in its file: a Windows image's or, for the host build, an
// ELF file's.
#include "loader/file_layout.h"

#include <cstring>

#include "loader/little_endian.h"
#include "loader/pe_headers.h"

namespace {

using u64 = unsigned long long;

constexpr unsigned elf_class_32 = 1;
constexpr unsigned elf_class_64 = 2;
constexpr unsigned elf_little_endian = 1;
// A section that takes no bytes of the file (.bss).
constexpr unsigned elf_no_bits = 8;

// `count` entries of `entry_size` bytes at `offset` lie inside `size`; written so that no sum or
// product can overflow, as both counts come from 16-bit fields.
bool table_fits(u64 offset, u64 count, u64 entry_size, u64 size) {
  return offset <= size && count * entry_size <= size - offset;
}

// A Windows image's own bytes end after its headers, the raw data of every section and its symbol
// table, if it has one; its security directory names the table of certificates.
bool read_pe_layout(const unsigned char* bytes, std::size_t size, file_layout* layout) {
  pe_headers headers;
  if (!read_headers(bytes, size, &headers)) return false;
  u64 end = headers.section_table + static_cast<u64>(headers.section_count) * section_header_size;
  if (headers.headers_size > end) end = headers.headers_size;
  for (unsigned n = 0; n < headers.section_count; ++n) {
    const unsigned char* section = bytes + headers.section_table + n * section_header_size;
    u64 raw_size = read32(section + 16), raw = read32(section + 20);
    if (raw_size != 0 && raw + raw_size > end) end = raw + raw_size;
  }
  // The symbol table, and the table of strings after it, which begins with its own size
  // (read_headers has seen the file header whole).
  const unsigned char* file_header = bytes + read32(bytes + 0x3C) + 4;
  u64 symbols = read32(file_header + 8), symbol_count = read32(file_header + 12);
  if (symbols != 0) {
    u64 strings = symbols + symbol_count * symbol_size;
    u64 strings_size = strings <= size && size - strings >= 4 ? read32(bytes + strings) : 4;
    if (strings + strings_size > end) end = strings + strings_size;
  }
  *layout = {end, 0, 0};
  if (certificate_directory < headers.directory_count) {
    const unsigned char* entry = bytes + headers.directories + 8 * certificate_directory;
    layout->certificates = read32(entry);
    layout->certificates_size = read32(entry + 4);
  }
  return true;
}

// An ELF file's own bytes end after its header, its two tables and the bytes of every segment
// and of every section that has any.
bool read_elf_layout(const unsigned char* bytes, std::size_t size, file_layout* layout) {
  if (size < 64 ||
      std::memcmp(bytes,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      bytes[5] != elf_little_endian) {
    return false;
  }
  bool wide = bytes[4] == elf_class_64;
  if (!wide && bytes[4] != elf_class_32) return false;
  auto word = [&](const unsigned char* at) -> u64 { return wide ? read64(at) : read32(at); };
  u64 header_size = wide ? 64 : 52;
  u64 segments = word(bytes + (wide ? 0x20 : 0x1C)), sections = word(bytes + (wide ? 0x28 : 0x20));
  const unsigned char* counts = bytes + (wide ? 0x36 : 0x2A);
  u64 segment_size = read16(counts), segment_count = read16(counts + 2);
  u64 section_size = read16(counts + 4), section_count = read16(counts + 6);
  if (segment_count == 0) segment_size = 0;
  if (section_count == 0) section_size = 0;
  if ((segment_count != 0 && segment_size < (wide ? 56u : 32u)) ||
      (section_count != 0 && section_size < (wide ? 64u : 40u)) ||
      !table_fits(segments, segment_count, segment_size, size) ||
      !table_fits(sections, section_count, section_size, size)) {
    return false;
  }
  u64 end = header_size;
  // Past the end of `length` bytes at `offset`, which no file reaches when the sum would wrap.
  auto extend = [&end](u64 offset, u64 length) {
    u64 last = length > ~0ull - offset ? ~0ull : offset + length;
    if (last > end) end = last;
  };
  extend(segments, segment_count * segment_size);
  extend(sections, section_count * section_size);
  for (u64 n = 0; n < segment_count; ++n) {
    const unsigned char* segment = bytes + segments + n * segment_size;
    extend(word(segment + (wide ? 8 : 4)), word(segment + (wide ? 0x20 : 0x10)));
  }
  for (u64 n = 0; n < section_count; ++n) {
    const unsigned char* section = bytes + sections + n * section_size;
    if (read32(section + 4) != elf_no_bits) {
      extend(word(section + (wide ? 0x18 : 0x10)), word(section + (wide ? 0x20 : 0x14)));
    }
  }
  *layout = {end, 0, 0};
  return true;
}

}  // namespace

bool read_file_layout(const unsigned char* bytes, std::size_t size, file_layout* layout) {
  *layout = {};
  return read_pe_layout(bytes, size, layout) || read_elf_layout(bytes, size, layout);
}
