// The API sets of the system: the DLL that hosts an API set's functions, as the loader finds it
// in the schema that Windows 10 and later, and Wine, map into every process.
#pragma once

#include <cstddef>

// The host of the API set `name` ("api-ms-win-core-file-l1-1-0.dll", any case, ".dll" or not)
// for a DLL imported by `importer` (some API sets name another host for a few importers), from
// the schema of version 6 in the `size` bytes at `schema`: a fresh string ("kernelbase.dll");
// null when the schema holds no such API set or gives it no host, or is no schema of version 6.
char* api_set_host(const unsigned char* schema, std::size_t size, const char* name,
                   const char* importer);
