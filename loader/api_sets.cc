// The API sets of the system, read from the schema that the loader resolves them with.
#include "loader/api_sets.h"

#include <cstring>

#include "loader/little_endian.h"
#include "support/diagnostics.h"
#include "support/strings.h"

namespace {

// The schema of version 6: a header, `count` entries of 24 bytes from `entries`, each naming an
// API set (its name up to its last hyphen is what is compared) and its values of 20 bytes: a
// host, for the importer that a value names or, for the first one, for any other. Names are
// UTF-16 at offsets from the schema's start, their lengths in bytes.
constexpr std::size_t entry_size = 24, value_size = 20;

bool fits(unsigned long long offset, unsigned long long length, std::size_t size) {
  return offset <= size && length <= size - offset;
}

// True when the UTF-16 text of `units` units at `offset` is `text` (ASCII; `length` bytes of it),
// the case of letters aside.
bool same_text(const unsigned char* schema, std::size_t size, unsigned offset, unsigned units,
               const char* text, std::size_t length) {
  if (units != length || !fits(offset, 2ull * units, size)) return false;
  for (std::size_t n = 0; n < length; ++n) {
    const unsigned char* unit = schema + offset + 2 * n;
    if (unit[1] != 0 || ascii_lower(unit[0]) != ascii_lower(static_cast<unsigned char>(text[n]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_api_set(const char* name) {
  return starts_without_case(name, "api-ms-") || starts_without_case(name, "ext-ms-");
}

std::size_t api_set_stem_length(const char* name) {
  std::size_t length = std::strlen(name);
  if (length > 4 && same_name(name + length - 4, ".dll")) length -= 4;
  while (length > 0 && name[length - 1] != '-') --length;
  return length > 0 ? length - 1 : 0;
}

char* api_set_host(const unsigned char* schema, std::size_t size, const char* name,
                   const char* importer) {
  std::size_t hashed = api_set_stem_length(name);
  if (hashed == 0) return nullptr;
  unsigned count = read32(schema + 12), entries = read32(schema + 16);
  if (!fits(entries, static_cast<unsigned long long>(count) * entry_size, size)) return nullptr;
  for (unsigned n = 0; n < count; ++n) {
    const unsigned char* entry = schema + entries + n * entry_size;
    if (!same_text(schema, size, read32(entry + 4), read32(entry + 12) / 2, name, hashed)) {
      continue;
    }
    unsigned values = read32(entry + 16), value_count = read32(entry + 20);
    if (value_count == 0 ||
        !fits(values, static_cast<unsigned long long>(value_count) * value_size, size)) {
      return nullptr;
    }
    // The value for this importer, else the first.
    const unsigned char* chosen = schema + values;
    std::size_t importer_length = importer != nullptr ? std::strlen(importer) : 0;
    for (unsigned v = 1; v < value_count && importer != nullptr; ++v) {
      const unsigned char* value = schema + values + v * value_size;
      if (same_text(schema, size, read32(value + 4), read32(value + 8) / 2, importer,
                    importer_length)) {
        chosen = value;
      }
    }
    unsigned host = read32(chosen + 12), host_length = read32(chosen + 16) / 2;
    if (host_length == 0 || !fits(host, 2ull * host_length, size)) return nullptr;
    char* text = static_cast<char*>(alloc_or_die(host_length + 1));
    for (unsigned c = 0; c < host_length; ++c) {
      const unsigned char* unit = schema + host + 2 * std::size_t{c};
      text[c] = unit[1] == 0 && unit[0] != 0 ? static_cast<char>(unit[0]) : '?';
    }
    text[host_length] = '\0';
    return text;
  }
  return nullptr;
}
