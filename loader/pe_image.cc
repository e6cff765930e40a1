// The DLLs that a Windows image imports and the entry points it exports, read from its bytes.
#include "loader/pe_image.h"

#include <cstdlib>
#include <cstring>

#include "loader/little_endian.h"
#include "loader/pe_headers.h"
#include "support/diagnostics.h"
#include "support/strings.h"

namespace {

using u64 = unsigned long long;

constexpr unsigned pe32_magic = 0x10B;
constexpr unsigned pe32_plus_magic = 0x20B;
constexpr std::size_t export_directory = 0;
constexpr std::size_t import_directory = 1;
constexpr std::size_t delay_import_directory = 13;
constexpr std::size_t file_header_size = 20;
constexpr std::size_t import_descriptor_size = 20;
constexpr std::size_t delay_descriptor_size = 32;
constexpr std::size_t export_directory_size = 40;
// A delay-load descriptor whose first attribute bit is clear holds addresses, not RVAs.
constexpr unsigned delay_rva_based = 1;
// What the loader maps an image with: pages, and the file read in sectors, and no more sections.
constexpr u64 page = 0x1000;
constexpr u64 sector = 0x200;
constexpr unsigned max_sections = 96;
// The file header's mark of a DLL.
constexpr unsigned image_file_dll = 0x2000;

// How a part of an image fails, after its address (or offset in the file): it is wrong there,
// it is not in the file, it has no end in the file, or it runs past a limit, which follows.
constexpr char is_wrong[] = "";
constexpr char not_in_file[] = " is not in the file";
constexpr char has_no_end[] = " has no end in the file";
constexpr char runs_past[] = " runs past 0x";

// Why the last image was refused: the part, its address, how it fails and the limit it passes.
struct refusal {
  const char* part;
  unsigned long long at;
  const char* how;
  unsigned long long limit;
} last_refusal;

// Records why an image is refused: `part` at `at` is wrong, or runs past `limit`; or the bytes of
// the table being read at `at` are not in the file, or have no end there. False, for the reader
// to return. Not inlined: a call is smaller than the four stores at each of the readers' many
// refusals.
[[gnu::noinline]] bool refuse(const char* how, const char* part, unsigned long long at,
                              unsigned long long limit) {
  last_refusal = {part, at, how, limit};
  return false;
}
bool refuse_at(const char* part, unsigned long long at) { return refuse(is_wrong, part, at, 0); }
bool refuse_past(const char* part, unsigned long long at, unsigned long long limit) {
  return refuse(runs_past, part, at, limit);
}

// The table that is being read, which a refusal of its bytes names.
const char* reading;

bool refuse_table(const char* how, unsigned long long at) { return refuse(how, reading, at, 0); }

// `length` bytes at `offset` lie inside `size`; written so that no sum can overflow.
bool fits(u64 offset, u64 length, u64 size) { return offset <= size && length <= size - offset; }

// `unit` is a power of two.
u64 round_up(u64 value, u64 unit) { return (value + unit - 1) & ~(unit - 1); }

bool is_64_bit_machine(unsigned machine) {
  return machine == pe_machine_amd64 || machine == pe_machine_arm64;
}

bool is_32_bit_machine(unsigned machine) {
  return machine == pe_machine_i386 || machine == pe_machine_arm;
}

// A block for `count` items of `size` bytes; never empty, so that no allocation asks for none.
void* array_of(std::size_t count, std::size_t size) {
  return alloc_or_die(count > 0 ? count * size : 1);
}

}  // namespace

bool read_headers(const unsigned char* bytes, std::size_t size, pe_headers* headers) {
  *headers = {};
  headers->bytes = bytes;
  headers->size = size;
  // Where the DOS header says that the PE header is, if there is a DOS header.
  bool dos = fits(0, 0x40, size) && bytes[0] == 'M' && bytes[1] == 'Z';
  u64 pe = dos ? read32(bytes + 0x3C) : 0;
  if (!dos || !fits(pe, 4 + file_header_size, size) || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) {
    return refuse_at("no PE header", pe);
  }
  const unsigned char* coff = bytes + pe + 4;
  headers->machine = read16(coff);
  headers->characteristics = read16(coff + 18);
  headers->section_count = read16(coff + 2);
  u64 optional_size = read16(coff + 16);
  u64 optional = pe + 4 + file_header_size;
  if (!fits(optional, optional_size, size) || optional_size < 2) {
    return refuse_past("the optional header", optional, size);
  }
  unsigned magic = read16(bytes + optional);
  headers->pe32_plus = magic == pe32_plus_magic;
  if (magic != pe32_magic && !headers->pe32_plus) {
    return refuse_at("no PE header", optional);
  }
  // The count of data directories, then the directories themselves.
  u64 count_at = headers->pe32_plus ? 108 : 92;
  if (optional_size < count_at + 4) {
    return refuse_past("the optional header", optional + count_at, optional + optional_size);
  }
  const unsigned char* fields = bytes + optional;
  headers->image_base = headers->pe32_plus ? read64(fields + 24) : read32(fields + 28);
  headers->section_alignment = read32(fields + 32);
  headers->file_alignment = read32(fields + 36);
  headers->image_size = read32(fields + 56);
  headers->headers_size = read32(fields + 60);
  u64 count = read32(fields + count_at);
  u64 room = (optional_size - count_at - 4) / 8;
  headers->directories = static_cast<std::size_t>(optional + count_at + 4);
  headers->directory_count = static_cast<std::size_t>(count < room ? count : room);
  u64 table = optional + optional_size;
  if (!fits(table, static_cast<u64>(headers->section_count) * section_header_size, size)) {
    return refuse_past("the section table", table, size);
  }
  headers->section_table = static_cast<std::size_t>(table);
  return true;
}

namespace {

// An image whose sections are aligned within pages is mapped as its file, each byte at its own
// offset.
bool is_flat(const pe_headers& headers) { return headers.section_alignment % page != 0; }

// One section as the loader maps it: its addresses, where its data begins in the file and how
// much the loader reads there (`in_file`, whole sectors), of which `backed` bytes the file holds.
struct mapped_section {
  u64 start, end;
  u64 raw, file, in_file, backed;
};

// Section `n` of `image` as the loader maps it; the headers for n = 0, section 1 at n = 1.
mapped_section section_as_mapped(const pe_image& image, unsigned n) {
  if (image.flat) return {0, image.size, 0, 0, image.size, image.size};
  if (n == 0) {
    u64 in_file = image.headers_size < image.size ? image.headers_size : image.size;
    return {0, round_up(image.headers_size, page), 0, 0, in_file, in_file};
  }
  const unsigned char* section = image.bytes + image.section_table + (n - 1) * section_header_size;
  u64 virtual_size = read32(section + 8), start = read32(section + 12);
  u64 raw_size = read32(section + 16), raw = read32(section + 20);
  mapped_section mapped = {};
  mapped.start = start;
  mapped.end = start + round_up(virtual_size != 0 ? virtual_size : raw_size, page);
  mapped.raw = raw;
  // The loader reads whole sectors, from the one in which the data begins.
  mapped.file = raw & ~(sector - 1);
  mapped.in_file = raw == 0 ? 0 : round_up(raw_size + (raw - mapped.file), sector);
  u64 backed = mapped.in_file;
  if (backed > mapped.end - mapped.start) backed = mapped.end - mapped.start;
  if (mapped.file >= image.size) backed = 0;
  if (backed > image.size - mapped.file) backed = image.size - mapped.file;
  mapped.backed = backed;
  return mapped;
}

// What the loader refuses to map: a width that the machine does not have, too many sections,
// headers or a section past the image's size, a section's data past the file's end.
bool loader_maps(const pe_headers& headers, const pe_image& image) {
  if ((is_64_bit_machine(headers.machine) && !headers.pe32_plus) ||
      (is_32_bit_machine(headers.machine) && headers.pe32_plus)) {
    return refuse_at("a header of the wrong width", headers.section_table);
  }
  if (headers.section_count > max_sections) {
    return refuse_at("more than 96 sections", headers.section_table);
  }
  if (image.flat) {
    // Mapped as its file: each section must lie where the file holds it.
    static constexpr const char* misplaced = "a misplaced section";
    if (headers.file_alignment != headers.section_alignment) {
      return refuse_at(misplaced, headers.section_table);
    }
    for (unsigned n = 0; n < headers.section_count; ++n) {
      const unsigned char* section =
          headers.bytes + headers.section_table + n * section_header_size;
      if (read32(section + 12) != read32(section + 20)) {
        return refuse_at(misplaced, read32(section + 12));
      }
    }
    return true;
  }
  u64 image_end = round_up(headers.image_size, page);
  u64 table_end =
      headers.section_table + static_cast<u64>(headers.section_count) * section_header_size;
  if (table_end > image_end) {
    return refuse_past("the section table", headers.section_table, image_end);
  }
  for (unsigned n = 1; n <= headers.section_count; ++n) {
    mapped_section mapped = section_as_mapped(image, n);
    if (mapped.end > image_end) return refuse_past("a section", mapped.start, image_end);
    u64 length = mapped.end - mapped.start;
    if (mapped.in_file != 0 && length != 0 &&
        (mapped.raw >= headers.size ||
         mapped.file + (mapped.in_file < length ? mapped.in_file : length) >
             round_up(headers.size, sector))) {
      return refuse_past("a section's data", mapped.raw, headers.size);
    }
  }
  return true;
}

// The file offset of `length` bytes at the relative address `rva`, all of them read from the
// file by the one section (or the headers) that the loader mapped last over them; false when the
// loaded image has no such bytes. `room`, when asked for, is how many such bytes follow from
// there on. At most 96 sections: a lookup looks at each.
bool map_rva(const pe_image& image, u64 rva, u64 length, std::size_t* offset,
             std::size_t* room = nullptr) {
  for (unsigned n = image.flat ? 0 : image.section_count; n != static_cast<unsigned>(-1); --n) {
    mapped_section mapped = section_as_mapped(image, n);
    if (mapped.start <= rva && rva < mapped.end) {
      u64 inside = rva - mapped.start;
      if (inside >= mapped.backed || length > mapped.backed - inside) return false;
      *offset = static_cast<std::size_t>(mapped.file + inside);
      if (room != nullptr) *room = static_cast<std::size_t>(mapped.backed - inside);
      return true;
    }
    // A section mapped later over part of the bytes: they are not the file's bytes from here.
    if (mapped.start < rva + length && rva < mapped.end) return false;
  }
  return false;
}

// The NUL-terminated text at `rva`, which must end inside the bytes that its region reads.
bool map_text(const pe_image& image, u64 rva, const char** text) {
  std::size_t offset, room;
  if (!map_rva(image, rva, 1, &offset, &room)) return refuse_table(not_in_file, rva);
  if (std::memchr(image.bytes + offset, '\0', room) == nullptr) {
    return refuse_table(has_no_end, rva);
  }
  *text = reinterpret_cast<const char*>(image.bytes + offset);
  return true;
}

// The data directory `index`; an absent one, or one the headers have no room for, gives 0, 0.
void directory(const pe_headers& headers, std::size_t index, unsigned* rva, unsigned* size) {
  *rva = *size = 0;
  if (index >= headers.directory_count) return;
  const unsigned char* entry = headers.bytes + headers.directories + 8 * index;
  *rva = read32(entry);
  *size = read32(entry + 4);
  if (*rva == 0 || *size == 0) *rva = *size = 0;
}

// Reads one DLL's lookup table at `rva`, a thunk of 4 or 8 bytes per entry up to a zero one:
// counts the entries into *count, and stores them from `out` when it is not null.
bool read_lookup_table(const pe_image& image, u64 rva, pe_entry* out, std::size_t* count) {
  std::size_t width = image.pe32_plus ? 8 : 4;
  u64 ordinal_flag = image.pe32_plus ? 1ull << 63 : 1ull << 31;
  *count = 0;
  for (std::size_t n = 0; n <= image.size / width; ++n) {
    std::size_t offset;
    if (!map_rva(image, rva + n * width, width, &offset)) {
      return refuse_table(not_in_file, rva + n * width);
    }
    u64 thunk = image.pe32_plus ? read64(image.bytes + offset) : read32(image.bytes + offset);
    if (thunk == 0) return true;
    pe_entry entry = {nullptr, 0};
    if (thunk & ordinal_flag) {
      entry.ordinal = static_cast<unsigned>(thunk & 0xFFFF);
    } else if (!map_text(image, (thunk & 0x7FFFFFFF) + 2, &entry.name)) {  // after the hint
      return false;
    } else if (reinterpret_cast<const unsigned char*>(entry.name) - image.bytes >= 2) {
      // The two bytes before the name in the file; only a hint, which a lookup checks.
      entry.ordinal = read16(reinterpret_cast<const unsigned char*>(entry.name) - 2);
    }
    if (out != nullptr) out[n] = entry;
    ++*count;
  }
  return refuse_table(has_no_end, rva);
}

// Reads the import table (or, with `delayed`, the delay-load table): counts the DLLs and their
// entries, and with `fill` fills the image's arrays, which the counting pass sized.
bool read_import_table(const pe_headers& headers, pe_image* image, bool delayed, bool fill,
                       std::size_t* dlls, std::size_t* entries) {
  unsigned rva, size;
  directory(headers, delayed ? delay_import_directory : import_directory, &rva, &size);
  if (size == 0) return true;
  std::size_t width = delayed ? delay_descriptor_size : import_descriptor_size;
  reading = delayed ? "the delay-load table" : "the import table";
  for (std::size_t n = 0; n <= headers.size / width; ++n) {
    std::size_t offset;
    if (!map_rva(*image, static_cast<u64>(rva) + n * width, width, &offset)) {
      return refuse_table(not_in_file, static_cast<u64>(rva) + n * width);
    }
    const unsigned char* descriptor = headers.bytes + offset;
    u64 name, lookup;
    if (delayed) {
      name = read32(descriptor + 4);
      lookup = read32(descriptor + 16);
      if (name == 0) return true;
      if ((read32(descriptor) & delay_rva_based) == 0) {
        // Addresses of the loaded image: made relative to where it is meant to load.
        if (name < headers.image_base || (lookup != 0 && lookup < headers.image_base)) {
          return refuse_table(not_in_file, rva);
        }
        name -= headers.image_base;
        if (lookup != 0) lookup -= headers.image_base;
      }
    } else {
      // The loader ends the table at a descriptor without a name or an address table.
      name = read32(descriptor + 12);
      lookup = read32(descriptor + 16);
      if (name == 0 || lookup == 0) return true;
      if (read32(descriptor) != 0) lookup = read32(descriptor);  // the table that it copies
    }
    const char* dll;
    if (!map_text(*image, name, &dll)) return false;
    std::size_t count = 0;
    pe_entry* out = fill ? image->entries + *entries : nullptr;
    if (lookup != 0 && !read_lookup_table(*image, lookup, out, &count)) return false;
    // The loader skips a DLL of which nothing is imported, and never loads it.
    if (count == 0 && !delayed) continue;
    if (fill) image->imports[*dlls] = {dll, delayed, *entries, count};
    ++*dlls;
    *entries += count;
  }
  return refuse_table(has_no_end, rva);
}

// Reads the export table and its names, in the table's order.
bool read_export_table(const pe_headers& headers, pe_image* image) {
  unsigned rva, size;
  directory(headers, export_directory, &rva, &size);
  if (size == 0) return true;
  reading = "the export table";
  std::size_t offset;
  if (!map_rva(*image, rva, export_directory_size, &offset)) {
    return refuse_table(not_in_file, rva);
  }
  const unsigned char* exports = headers.bytes + offset;
  u64 function_count = read32(exports + 20), name_count = read32(exports + 24);
  std::size_t functions = 0, names = 0, ordinals = 0;
  // The addresses of its functions, of its names, and their ordinals: each in the file whole.
  const u64 counts[] = {function_count, name_count, name_count};
  std::size_t* offsets[] = {&functions, &names, &ordinals};
  for (std::size_t n = 0; n < 3; ++n) {
    u64 list = read32(exports + 28 + 4 * n);
    if (counts[n] > 0 && !map_rva(*image, list, (n == 2 ? 2 : 4) * counts[n], offsets[n])) {
      return refuse_table(not_in_file, list);
    }
  }
  image->export_names = static_cast<pe_export_name*>(
      array_of(static_cast<std::size_t>(name_count), sizeof(pe_export_name)));
  for (std::size_t n = 0; n < name_count; ++n) {
    pe_export_name& name = image->export_names[n];
    if (!map_text(*image, read32(headers.bytes + names + 4 * n), &name.name)) return false;
    name.function = read16(headers.bytes + ordinals + 2 * n);
    ++image->export_name_count;
  }
  image->export_base = read32(exports + 16);
  image->export_functions = function_count > 0 ? headers.bytes + functions : nullptr;
  image->export_function_count = static_cast<std::size_t>(function_count);
  image->export_start = rva;
  image->export_end = static_cast<u64>(rva) + size;
  return true;
}

}  // namespace

bool read_pe_machine(const unsigned char* bytes, std::size_t size, unsigned* machine,
                     bool* is_dll) {
  pe_headers headers;
  if (!read_headers(bytes, size, &headers)) return false;
  *machine = headers.machine;
  if (is_dll != nullptr) *is_dll = (headers.characteristics & image_file_dll) != 0;
  return true;
}

bool read_pe_image(const unsigned char* bytes, std::size_t size, pe_image* image) {
  pe_headers headers;
  *image = {};
  if (!read_headers(bytes, size, &headers)) return false;
  image->bytes = bytes;
  image->size = size;
  image->machine = headers.machine;
  image->pe32_plus = headers.pe32_plus;
  image->section_table = headers.section_table;
  image->section_count = headers.section_count;
  image->headers_size = headers.headers_size;
  image->flat = is_flat(headers);
  if (!loader_maps(headers, *image)) {
    *image = {};
    return false;
  }
  // A first pass checks the import tables and counts, a second one fills arrays of those sizes.
  std::size_t dlls = 0, entries = 0;
  if (!read_import_table(headers, image, false, false, &dlls, &entries) ||
      !read_import_table(headers, image, true, false, &dlls, &entries) ||
      !read_export_table(headers, image)) {
    release_pe_image(image);
    return false;
  }
  image->imports = static_cast<pe_import*>(array_of(dlls, sizeof(pe_import)));
  image->entries = static_cast<pe_entry*>(array_of(entries, sizeof(pe_entry)));
  image->import_count = dlls;
  image->entry_count = entries;
  dlls = entries = 0;
  read_import_table(headers, image, false, true, &dlls, &entries);
  read_import_table(headers, image, true, true, &dlls, &entries);
  return true;
}

char* pe_refusal_text() {
  const refusal& last = last_refusal;
  // The limit only after runs_past: with no digits asked for, a limit of 0 writes none.
  return format_text("%s at 0x%llx%s%.*llx", last.part, last.at, last.how,
                     last.how == runs_past ? 1 : 0, last.limit);
}

void release_pe_image(pe_image* image) {
  std::free(image->export_names);
  std::free(image->entries);
  std::free(image->imports);
  *image = {};
}

pe_export pe_find_export(const pe_image& image, const pe_entry& entry, const char** forward) {
  std::size_t function;
  if (entry.name == nullptr) {
    if (entry.ordinal < image.export_base) return pe_export::absent;
    function = entry.ordinal - image.export_base;
  } else if (entry.ordinal < image.export_name_count &&
             std::strcmp(image.export_names[entry.ordinal].name, entry.name) == 0) {
    function = image.export_names[entry.ordinal].function;
  } else {
    // The loader's search, with its bounds and middles: it stops at the first name it meets
    // that matches, which in a table out of order is not every name there.
    long long low = 0, high = static_cast<long long>(image.export_name_count) - 1;
    for (;;) {
      if (low > high) return pe_export::absent;
      long long middle = (low + high) / 2;
      int order = std::strcmp(image.export_names[middle].name, entry.name);
      if (order == 0) {
        function = image.export_names[middle].function;
        break;
      }
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
  }
  if (function >= image.export_function_count) return pe_export::absent;
  u64 address = read32(image.export_functions + 4 * function);
  if (address == 0) return pe_export::absent;
  if (address < image.export_start || address >= image.export_end) return pe_export::present;
  // A forwarder whose text cannot be read forwards to nothing the loader could find.
  return map_text(image, address, forward) ? pe_export::forwarded : pe_export::absent;
}

const char* pe_machine_name(unsigned machine, char (&buffer)[16]) {
  // Each machine's name after its number, in 16 bytes.
  static constexpr struct {
    unsigned short machine;
    char name[7];
  } names[] = {{pe_machine_amd64, "64-bit"},
               {pe_machine_i386, "32-bit"},
               {pe_machine_arm64, "ARM64"},
               {pe_machine_arm, "ARM"}};
  for (const auto& known : names) {
    if (known.machine == machine) return known.name;
  }
  std::memcpy(buffer, "machine 0x", 10);
  for (int n = 0; n < 4; ++n) buffer[10 + n] = hex_digits[(machine >> (12 - 4 * n)) & 0xF];
  buffer[14] = '\0';
  return buffer;
}
