// Fuzzes the reading of a Windows image with arbitrary bytes: whatever it reads must lie inside
// them, and every imported entry and exported name it gives must be a text inside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loader/pe_image.h"

namespace {

bool inside(const char* text, const std::vector<unsigned char>& bytes) {
  const char* start = reinterpret_cast<const char*>(bytes.data());
  return text >= start && text + std::strlen(text) < start + bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's length, so that AddressSanitizer sees a read past its end.
  std::vector<unsigned char> bytes(data, data + size);
  pe_image image;
  if (!read_pe_image(bytes.data(), bytes.size(), &image)) return 0;
  for (std::size_t n = 0; n < image.import_count; ++n) {
    const pe_import& import = image.imports[n];
    if (!inside(import.dll, bytes) || import.first + import.count > image.entry_count) std::abort();
    for (std::size_t e = import.first; e < import.first + import.count; ++e) {
      const pe_entry& entry = image.entries[e];
      if (entry.name != nullptr && !inside(entry.name, bytes)) std::abort();
      // Each entry is looked up in the image's own exports, as the resolution does; a
      // forwarder's text lies inside the bytes too.
      const char* forward = nullptr;
      if (pe_find_export(image, entry, &forward) == pe_export::forwarded &&
          !inside(forward, bytes)) {
        std::abort();
      }
    }
  }
  for (std::size_t n = 0; n < image.export_name_count; ++n) {
    const pe_export_name& name = image.export_names[n];
    if (!inside(name.name, bytes)) std::abort();
    // Each exported name through the search, whatever order the table kept.
    const char* forward = nullptr;
    if (pe_find_export(image, {name.name, 0}, &forward) == pe_export::forwarded &&
        !inside(forward, bytes)) {
      std::abort();
    }
  }
  release_pe_image(&image);
  return 0;
}
