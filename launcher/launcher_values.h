// The per-launcher values compiled into each launcher: its values file and the shared constants.
// Their definitions are generated, one launcher_values.cc for each launcher, by
// cmake/generate_launcher_values.cmake into <build>/generated/<launcher>/.
#pragma once

// source_label and default_program_name, which the support routines read too.
#include "support/diagnostics.h"

extern const char wrapper_marker[];
extern const char library_dirs_variable[];
extern const char program_dirs_variable[];
extern const char target_program_file[];
extern const char option_prefix[];
extern const char dump_script_option[];
extern const char debug_option[];
extern const char dlls_option[];
extern const char version_banner[];
// The largest values, packed into one text (cmake/generate_launcher_values.cmake, unpack_text says
// how): the directory lists, directory_lists_size bytes (program_dirs, a line feed,
// library_dirs), a line feed, and the wrapper script, wrapper_script_size bytes. A start unpacks
// the lists alone; the script, which repeats them, packs smaller after them.
extern const unsigned char packed_values[];
extern const unsigned directory_lists_size;
extern const unsigned wrapper_script_size;
