// The launcher's equivalent shell wrapper script, written on request.
#pragma once

#include <cstdio>

// Writes wrapper_script_text to `stream` as the build made it, unpacked and with no formatting,
// and flushes it: false, with errno set, when the text did not all reach the stream's file.
bool write_wrapper_script(std::FILE* stream);
