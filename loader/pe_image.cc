// The DLLs that a Windows image imports and the entry points it exports, read from its bytes.
#include "loader/pe_image.h"

#include <cstdlib>
#include <cstring>

#include "support/diagnostics.h"

namespace {

using u64 = unsigned long long;

constexpr unsigned pe32_magic = 0x10B;
constexpr unsigned pe32_plus_magic = 0x20B;
constexpr std::size_t export_directory = 0;
constexpr std::size_t import_directory = 1;
constexpr std::size_t delay_import_directory = 13;
constexpr std::size_t section_header_size = 40;
constexpr std::size_t import_descriptor_size = 20;
constexpr std::size_t delay_descriptor_size = 32;
constexpr std::size_t export_directory_size = 40;
// A delay-load descriptor whose first attribute bit is clear holds addresses, not RVAs.
constexpr unsigned delay_rva_based = 1;

// What a reading needs: the bytes and where the headers put things.
struct image_bytes {
  const unsigned char* bytes;
  std::size_t size;
  bool pe32_plus;
  u64 image_base;
  std::size_t section_table;
  unsigned section_count;
  std::size_t directories;      // the offset of the data directories
  std::size_t directory_count;  // how many of them the headers hold
};

// `length` bytes at `offset` lie inside `size`; written so that no sum can overflow.
bool fits(u64 offset, u64 length, u64 size) { return offset <= size && length <= size - offset; }

unsigned read16(const unsigned char* p) { return p[0] | p[1] << 8; }

unsigned read32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

u64 read64(const unsigned char* p) { return read32(p) | static_cast<u64>(read32(p + 4)) << 32; }

// The file offset of `length` bytes at the relative address `rva`, all inside the file data of
// one section; false when no section holds them. Every address of the tables passes here.
// `room`, when asked for, is how many bytes from there on that section has in the file.
bool map_rva(const image_bytes& image, u64 rva, u64 length, std::size_t* offset,
             std::size_t* room = nullptr) {
  for (unsigned n = 0; n < image.section_count; ++n) {
    const unsigned char* header = image.bytes + image.section_table + n * section_header_size;
    u64 start = read32(header + 12), raw_size = read32(header + 16), raw = read32(header + 20);
    if (rva < start || rva - start >= raw_size) continue;
    u64 inside = rva - start;
    if (raw + inside > image.size) return false;
    u64 available = raw_size - inside;
    if (available > image.size - (raw + inside)) available = image.size - (raw + inside);
    if (length > available) return false;
    *offset = static_cast<std::size_t>(raw + inside);
    if (room != nullptr) *room = static_cast<std::size_t>(available);
    return true;
  }
  return false;
}

// The NUL-terminated text at `rva`, which must end inside its section's data and the file.
bool map_text(const image_bytes& image, u64 rva, const char** text) {
  std::size_t offset, room;
  if (!map_rva(image, rva, 1, &offset, &room) ||
      std::memchr(image.bytes + offset, '\0', room) == nullptr) {
    return false;
  }
  *text = reinterpret_cast<const char*>(image.bytes + offset);
  return true;
}

// The data directory `index`; an absent one, or one the headers have no room for, gives 0, 0.
void directory(const image_bytes& image, std::size_t index, unsigned* rva, unsigned* size) {
  *rva = *size = 0;
  if (index >= image.directory_count) return;
  const unsigned char* entry = image.bytes + image.directories + 8 * index;
  *rva = read32(entry);
  *size = read32(entry + 4);
  if (*rva == 0 || *size == 0) *rva = *size = 0;
}

bool read_headers(const unsigned char* bytes, std::size_t size, image_bytes* image) {
  image->bytes = bytes;
  image->size = size;
  if (!fits(0, 0x40, size) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  u64 pe = read32(bytes + 0x3C);
  if (!fits(pe, 4 + 20, size) || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) return false;
  const unsigned char* coff = bytes + pe + 4;
  image->section_count = read16(coff + 2);
  u64 optional_size = read16(coff + 16);
  u64 optional = pe + 4 + 20;
  if (!fits(optional, optional_size, size) || optional_size < 2) return false;
  unsigned magic = read16(bytes + optional);
  image->pe32_plus = magic == pe32_plus_magic;
  if (magic != pe32_magic && !image->pe32_plus) return false;
  // The count of data directories, then the directories themselves.
  u64 count_at = image->pe32_plus ? 108 : 92;
  if (optional_size < count_at + 4) return false;
  image->image_base =
      image->pe32_plus ? read64(bytes + optional + 24) : read32(bytes + optional + 28);
  u64 count = read32(bytes + optional + count_at);
  u64 room = (optional_size - count_at - 4) / 8;
  image->directories = static_cast<std::size_t>(optional + count_at + 4);
  image->directory_count = static_cast<std::size_t>(count < room ? count : room);
  u64 table = optional + optional_size;
  if (!fits(table, static_cast<u64>(image->section_count) * section_header_size, size)) {
    return false;
  }
  image->section_table = static_cast<std::size_t>(table);
  return true;
}

// Walks one DLL's lookup table at `rva`, a thunk of 4 or 8 bytes per entry up to a zero one:
// counts the entries into *count, and stores them from `out` when it is not null.
bool walk_entries(const image_bytes& image, u64 rva, pe_entry* out, std::size_t* count) {
  std::size_t width = image.pe32_plus ? 8 : 4;
  u64 ordinal_flag = image.pe32_plus ? 1ull << 63 : 1ull << 31;
  *count = 0;
  for (std::size_t n = 0; n <= image.size / width; ++n) {
    std::size_t offset;
    if (!map_rva(image, rva + n * width, width, &offset)) return false;
    u64 thunk = image.pe32_plus ? read64(image.bytes + offset) : read32(image.bytes + offset);
    if (thunk == 0) return true;
    pe_entry entry = {nullptr, 0};
    if (thunk & ordinal_flag) {
      entry.ordinal = static_cast<unsigned>(thunk & 0xFFFF);
    } else if (!map_text(image, (thunk & 0x7FFFFFFF) + 2, &entry.name)) {  // after the hint
      return false;
    }
    if (out != nullptr) out[n] = entry;
    ++*count;
  }
  return false;  // no end inside the file
}

// Walks the import table (or, with `delayed`, the delay-load table): counts the DLLs and their
// entries, and with `image` fills its arrays, which the counting pass sized.
bool walk_imports(const image_bytes& bytes, bool delayed, pe_image* image, std::size_t* dlls,
                  std::size_t* entries) {
  unsigned rva, size;
  directory(bytes, delayed ? delay_import_directory : import_directory, &rva, &size);
  if (size == 0) return true;
  std::size_t width = delayed ? delay_descriptor_size : import_descriptor_size;
  for (std::size_t n = 0; n <= bytes.size / width; ++n) {
    std::size_t offset;
    if (!map_rva(bytes, static_cast<u64>(rva) + n * width, width, &offset)) return false;
    const unsigned char* descriptor = bytes.bytes + offset;
    u64 name, lookup;
    if (delayed) {
      name = read32(descriptor + 4);
      lookup = read32(descriptor + 16);
      if (name == 0) return true;
      if ((read32(descriptor) & delay_rva_based) == 0) {
        // Addresses of the loaded image: made relative to where it is meant to load.
        if (name < bytes.image_base || (lookup != 0 && lookup < bytes.image_base)) return false;
        name -= bytes.image_base;
        if (lookup != 0) lookup -= bytes.image_base;
      }
    } else {
      name = read32(descriptor + 12);
      lookup = read32(descriptor);  // the lookup table, or the address table that copies it
      if (lookup == 0) lookup = read32(descriptor + 16);
      if (name == 0) return true;
    }
    const char* dll;
    if (!map_text(bytes, name, &dll)) return false;
    std::size_t count = 0;
    pe_entry* out = image != nullptr ? image->entries + *entries : nullptr;
    if (lookup != 0 && !walk_entries(bytes, lookup, out, &count)) return false;
    if (image != nullptr) image->imports[*dlls] = {dll, delayed, *entries, count};
    ++*dlls;
    *entries += count;
  }
  return false;  // no end inside the file
}

// Reads the export table, its exported names with it when `image` is not null.
bool walk_exports(const image_bytes& bytes, pe_image* image, std::size_t* names) {
  unsigned rva, size;
  *names = 0;
  directory(bytes, export_directory, &rva, &size);
  if (size == 0) return true;
  std::size_t offset;
  if (!map_rva(bytes, rva, export_directory_size, &offset)) return false;
  const unsigned char* table = bytes.bytes + offset;
  u64 function_count = read32(table + 20), name_count = read32(table + 24);
  std::size_t functions = 0, name_table = 0;
  if (function_count > 0 && !map_rva(bytes, read32(table + 28), 4 * function_count, &functions)) {
    return false;
  }
  if (name_count > 0 && !map_rva(bytes, read32(table + 32), 4 * name_count, &name_table)) {
    return false;
  }
  for (std::size_t n = 0; n < name_count; ++n) {
    const char* name;
    if (!map_text(bytes, read32(bytes.bytes + name_table + 4 * n), &name)) return false;
    if (image != nullptr) image->export_names[n] = name;
  }
  *names = static_cast<std::size_t>(name_count);
  if (image != nullptr) {
    image->export_base = read32(table + 16);
    image->export_functions = function_count > 0 ? bytes.bytes + functions : nullptr;
    image->export_function_count = static_cast<std::size_t>(function_count);
  }
  return true;
}

// A block for `count` items of `size` bytes; never empty, so that no allocation asks for none.
void* array_of(std::size_t count, std::size_t size) {
  return alloc_or_die(count > 0 ? count * size : 1);
}

}  // namespace

bool read_pe_image(const unsigned char* bytes, std::size_t size, pe_image* image) {
  image_bytes headers;
  if (!read_headers(bytes, size, &headers)) return false;
  // A first pass checks every table and counts, a second one fills arrays of those sizes.
  std::size_t dlls = 0, entries = 0, names = 0;
  if (!walk_imports(headers, false, nullptr, &dlls, &entries) ||
      !walk_imports(headers, true, nullptr, &dlls, &entries) ||
      !walk_exports(headers, nullptr, &names)) {
    return false;
  }
  *image = {};
  image->pe32_plus = headers.pe32_plus;
  image->imports = static_cast<pe_import*>(array_of(dlls, sizeof(pe_import)));
  image->entries = static_cast<pe_entry*>(array_of(entries, sizeof(pe_entry)));
  image->export_names = static_cast<const char**>(array_of(names, sizeof(const char*)));
  image->import_count = dlls;
  image->entry_count = entries;
  image->export_name_count = names;
  dlls = entries = 0;
  walk_imports(headers, false, image, &dlls, &entries);
  walk_imports(headers, true, image, &dlls, &entries);
  walk_exports(headers, image, &names);
  return true;
}

void release_pe_image(pe_image* image) {
  std::free(image->export_names);
  std::free(image->entries);
  std::free(image->imports);
  *image = {};
}

bool pe_image_exports(const pe_image& image, const pe_entry& entry) {
  if (entry.name == nullptr) {
    if (entry.ordinal < image.export_base) return false;
    std::size_t index = entry.ordinal - image.export_base;
    return index < image.export_function_count && read32(image.export_functions + 4 * index) != 0;
  }
  for (std::size_t n = 0; n < image.export_name_count; ++n) {
    if (std::strcmp(image.export_names[n], entry.name) == 0) return true;
  }
  return false;
}
