// The unpacking of a launcher's packed values.
#include "launcher/packed_text.h"

#include <cstring>

#include "support/diagnostics.h"

char* unpack_text(const unsigned char* packed, unsigned size) {
  char* text = static_cast<char*>(alloc_or_die(size + 1));
  char* out = text;
  for (char* end = text + size; out < end;) {
    unsigned code = *packed++;
    std::size_t count = code < 0x80 ? code + 1 : code - 0x80 + 3;
    // The text asked for may end inside a run.
    if (count > static_cast<std::size_t>(end - out)) count = static_cast<std::size_t>(end - out);
    if (code < 0x80) {
      std::memcpy(out, packed, count);
      out += count;
      packed += code + 1;
      continue;
    }
    std::size_t distance = packed[0] | packed[1] << 8;
    packed += 2;
    // Byte by byte: a copy may overlap what it writes.
    for (; count > 0; --count, ++out) *out = *(out - distance);
  }
  *out = '\0';
  return text;
}
