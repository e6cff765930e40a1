// The little-endian fields of the images and tables that the loader reads.
#pragma once

#include <cstring>

// Every machine that the launcher runs on is little-endian too: a field is read as it lies.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are read in the machine's order");

inline unsigned read16(const unsigned char* p) {
  unsigned short value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline unsigned read32(const unsigned char* p) {
  unsigned value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline unsigned long long read64(const unsigned char* p) {
  unsigned long long value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
