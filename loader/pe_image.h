// The DLLs that a Windows image (PE32 or PE32+) imports and the entry points it exports, read
// from its bytes as the Windows loader maps them, with every offset and size checked against them.
#pragma once

#include <cstddef>

// The machines that an image names in its header.
constexpr unsigned pe_machine_i386 = 0x14C;
constexpr unsigned pe_machine_amd64 = 0x8664;
constexpr unsigned pe_machine_arm64 = 0xAA64;
constexpr unsigned pe_machine_arm = 0x1C4;

// One imported entry point: by name, with the hint at its place in the exporter's table of
// names, or by ordinal when `name` is null.
struct pe_entry {
  const char* name;
  unsigned ordinal;  // the hint, by name
};

// One imported DLL: its name and its entries, entries[first] up to entries[first + count - 1]
// of its image. A delay-loaded one is loaded when first called, not at the start.
struct pe_import {
  const char* dll;
  bool delayed;
  std::size_t first;
  std::size_t count;
};

// One exported name and the index of its function in the export table's functions.
struct pe_export_name {
  const char* name;
  std::size_t function;
};

// What an image says of its DLLs. The texts point into the image's bytes, which must stay as
// long as the image is used.
struct pe_image {
  const unsigned char* bytes;
  std::size_t size;
  unsigned machine;
  bool pe32_plus;
  // The headers and sections as the loader maps them: the headers first, then each section over
  // whatever an earlier one mapped; or, for a `flat` image, the file as it is.
  std::size_t section_table;
  unsigned section_count;
  unsigned long long headers_size;
  bool flat;
  // The import table's DLLs in their order, then the delay-load table's. As the loader reads
  // them: the import table ends at a descriptor without a name or an address table, and a DLL of
  // which nothing is imported is left out, as the loader skips it.
  pe_import* imports;
  std::size_t import_count;
  pe_entry* entries;
  std::size_t entry_count;
  // The exported names in the table's order, which the loader searches as if it were sorted.
  pe_export_name* export_names;
  std::size_t export_name_count;
  // The ordinal of the first exported function, and their addresses: 4 bytes each, 0 for a gap.
  unsigned export_base;
  const unsigned char* export_functions;
  std::size_t export_function_count;
  // The export directory's addresses: a function whose address lies there is a forwarder.
  unsigned long long export_start, export_end;
};

// The machine of the image in `bytes`, and with `is_dll` whether it is a DLL, from its headers
// alone: false when they are no PE headers. Cheap enough to ask of every copy of a DLL that a
// search meets.
bool read_pe_machine(const unsigned char* bytes, std::size_t size, unsigned* machine,
                     bool* is_dll = nullptr);

// Reads the `size` bytes of an image: false, with nothing to release, for what is no PE image,
// what the loader refuses to map (more than 96 sections, a section past the image's size or the
// file's end, a 64-bit machine in a 32-bit header or the reverse) and what is malformed anywhere
// in the tables it reads (imports, delay-load imports, exports). A truncated or corrupt file
// gives false, never a read outside the bytes, and every loop ends within the bytes' length.
bool read_pe_image(const unsigned char* bytes, std::size_t size, pe_image* image);

// Why the last call of read_pe_image or read_pe_machine refused an image, as a fresh text: which
// part, at which address (or offset in the file), and past which limit: "the import table at
// 0x3000 is not in the file", "a section at 0x2000 runs past 0x3000".
char* pe_refusal_text();

// Frees what read_pe_image allocated.
void release_pe_image(pe_image* image);

// What an image's exports hold for an entry point.
enum class pe_export { absent, present, forwarded };

// Looks `entry` up among the exports of `image` as the loader does: a name at its hint, else by
// a binary search of the names as the table keeps them (which misses a name of a table that is
// not sorted, as the loader's search does); an ordinal by its place. A forwarded one gives its
// forwarder's text in *forward: "OTHER.func" or "OTHER.#12", which names another DLL's export.
pe_export pe_find_export(const pe_image& image, const pe_entry& entry, const char** forward);

// Whether a process of `process_machine` maps an image of `image_machine`: a DLL only of the
// process's own machine. A new process (process_machine 0, as Windows on x86 starts one) runs a
// program for x86, 64- or 32-bit.
constexpr bool can_load(unsigned process_machine, unsigned image_machine) {
  return image_machine == process_machine ||
         (process_machine == 0 &&
          (image_machine == pe_machine_amd64 || image_machine == pe_machine_i386));
}

// "64-bit" for an AMD64 image, "32-bit" for an i386 one, "ARM64", "ARM", or "machine 0x1234":
// a constant or a text in `buffer`.
const char* pe_machine_name(unsigned machine, char (&buffer)[16]);
