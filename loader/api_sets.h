// The API sets of the system: the DLL that hosts an API set's functions, as the loader finds it
// in the schema that Windows 10 and later, and Wine, map into every process.
#pragma once

#include <cstddef>

#include "loader/little_endian.h"

// True for the name of an API set: "api-ms-*" or "ext-ms-*", any case.
bool is_api_set(const char* name);

// The part of the API set name `name` that a schema compares, as its length: without ".dll", up
// to its last hyphen ("api-ms-win-core-file-l1-2-4.dll" -> "api-ms-win-core-file-l1-2", 25); 0
// for a name without a hyphen.
std::size_t api_set_stem_length(const char* name);

// True for a schema of the one version that api_set_host reads (6, of Windows 10 and later),
// whose header of 28 bytes `size` holds. Older ones (2 of Windows 7, 4 of Windows 8.1) lay their
// tables out otherwise: with them, as without a schema, an API set is looked for as a file.
inline bool is_known_api_set_schema(const unsigned char* schema, std::size_t size) {
  return schema != nullptr && size >= 28 && read32(schema) == 6;
}

// The host of the API set `name` ("api-ms-win-core-file-l1-1-0.dll", any case, ".dll" or not)
// for a DLL imported by `importer` (some API sets name another host for a few importers), from
// the schema in the `size` bytes at `schema`, which is_known_api_set_schema accepts: a fresh
// string ("kernelbase.dll"); null when the schema holds no such API set or gives it no host.
char* api_set_host(const unsigned char* schema, std::size_t size, const char* name,
                   const char* importer);
