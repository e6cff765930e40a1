// The headers of a Windows image as the readers of this folder need them: pe_image.cc, and
// file_layout.cc, which only a template launcher calls.
#pragma once

#include <cstddef>

// Where the headers of an image put things.
struct pe_headers {
  const unsigned char* bytes;
  std::size_t size;
  unsigned machine;
  unsigned characteristics;
  bool pe32_plus;
  unsigned long long image_base;
  unsigned long long image_size;    // SizeOfImage
  unsigned long long headers_size;  // SizeOfHeaders
  unsigned long long section_alignment, file_alignment;
  std::size_t section_table;
  unsigned section_count;
  std::size_t directories;      // the offset of the data directories
  std::size_t directory_count;  // how many of them the headers hold
};

// Reads the headers of the `size` bytes of an image: false when they are no PE headers, or the
// file holds them, the section table included, not whole.
bool read_headers(const unsigned char* bytes, std::size_t size, pe_headers* headers);

// The sizes of a section's entry in the section table and of a symbol in the symbol table.
constexpr std::size_t section_header_size = 40;
constexpr std::size_t symbol_size = 18;
// The data directory of the table of certificates that a signature appends: its "address" is an
// offset in the file, as the table is not mapped.
constexpr std::size_t certificate_directory = 4;
