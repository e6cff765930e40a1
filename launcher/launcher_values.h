// A launcher's values: the constants that every launcher shares, and its own, which a launcher
// compiled from its values file holds in its image and one made from the template reads from its
// file. The compiled ones are generated, one launcher_values.cc for each launcher, by
// cmake/launcher_encodings.cmake into <build>/generated/<launcher>/; the template's reader is
// template_values.cc.
#pragma once

// The label that names the launcher's source in its diagnostic lines (a launcher made from the
// template reads it from its file), and its name until main takes one from argv[0].
extern const char* const source_label;
extern const char default_program_name[];
extern const char wrapper_marker[];
extern const char library_dirs_variable[];
extern const char program_dirs_variable[];
extern const char option_prefix[];
extern const char dump_script_option[];
extern const char debug_option[];
extern const char dlls_option[];
extern const char version_banner[];

// What a launcher holds of its own beside its label, each field in the order of the table of
// fields (cmake/launcher_fields.cmake), which the generated definitions follow: its texts, the
// program it starts; and its largest values packed into one text (packed_text.h): the directory
// lists, lists_size bytes (program_dirs, a line feed, library_dirs), a line feed, and the wrapper
// script, script_size bytes. A start unpacks the lists alone; the script, which repeats them,
// packs smaller after them.
struct own_values {
  const char* target_program_file;
  const unsigned char* packed;
  unsigned lists_size;
  unsigned script_size;
};
extern const own_values* const launcher_own_values;

// Makes the launcher's own values and its source_label ready: nothing to do where they are
// compiled in; a launcher made from the template reads them from its own file, and without values
// that read back whole says so and ends. Called first, before any diagnostic line.
void read_launcher_values();
