// The DLLs that a Windows image (PE32 or PE32+) imports and the entry points it exports, read
// from its bytes with every offset and size checked against them.
#pragma once

#include <cstddef>

// One imported entry point: by name, or by ordinal when `name` is null.
struct pe_entry {
  const char* name;
  unsigned ordinal;
};

// One imported DLL: its name and its entries, entries[first] up to entries[first + count - 1]
// of its image. A delay-loaded one is loaded when first called, not at the start.
struct pe_import {
  const char* dll;
  bool delayed;
  std::size_t first;
  std::size_t count;
};

// What an image says of its DLLs. The texts point into the image's bytes, which must stay as
// long as the image is used.
struct pe_image {
  bool pe32_plus;
  // The import table's DLLs in their order, then the delay-load table's.
  pe_import* imports;
  std::size_t import_count;
  pe_entry* entries;
  std::size_t entry_count;
  const char** export_names;
  std::size_t export_name_count;
  // The ordinal of the first exported function, and their addresses: 4 bytes each, 0 for a gap.
  unsigned export_base;
  const unsigned char* export_functions;
  std::size_t export_function_count;
};

// Reads the `size` bytes of an image: false, with nothing to release, for what is no PE image or
// is malformed anywhere in the tables it reads (headers, sections, imports, delay-load imports,
// exports). A truncated or corrupt file gives false, never a read outside the bytes, and every
// loop ends within the bytes' length.
bool read_pe_image(const unsigned char* bytes, std::size_t size, pe_image* image);

// Frees what read_pe_image allocated.
void release_pe_image(pe_image* image);

// True when `image` exports `entry`: a name among its exported names, or the ordinal of a
// function it has (forwarded ones count).
bool pe_image_exports(const pe_image& image, const pe_entry& entry);
