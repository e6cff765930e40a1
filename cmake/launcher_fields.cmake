# The fields of a launcher's values, each once, and the constants that every launcher shares.

# _quenlo_field(<field> <default> <check> <keyword> <at run time> <in the script>): one row of
# the table below, into the caller's scope.
# - default: what a values file that leaves the field out gets, "<name>" standing for the
#   launcher's name; REQUIRED when it must set it.
# - check: _quenlo_check_<check> of launcher_checks.cmake.
# - keyword: the keyword of quenlo_add_launcher(... FOR ...) that gives it; "-" where the build
#   knows it (the program's file name, its label) or a FOR launcher has none.
# - at run time: how the launcher holds it, in the order of the rows: "label", the label of its
#   diagnostic lines; "text", a text of its own (own_values, launcher/launcher_values.h); "list",
#   a directory list among its packed lists; "-" for a field that the launcher does not read.
# - in the script: how the wrapper script's template takes it, as @<FIELD>@: "text" as it is,
#   "bare" and "quoted" as a directory list on a line of its own or inside double quotes, "words"
#   each entry after a blank; "-" for none.
macro(_quenlo_field field default check keyword run_time script)
  list(APPEND _quenlo_fields ${field})
  set(_quenlo_field_${field} "${default}" ${check} ${keyword} ${run_time} ${script})
endmacro()

# The table, into the caller's scope: _quenlo_fields, and _quenlo_field_<field> for each; a new
# field read at run time is a row here and the C++ that reads it. With it the names of the
# constants, the longest label, and the name of a folder's defaults. (A macro, not variables of
# the file: quenlo_add_launcher may be called in a directory that did not include this file.)
macro(_quenlo_field_table)
  set(_quenlo_fields "")
  #             field                   default               check            keyword   run time  script
  _quenlo_field(target_program_file     "<name>.exe"          program_file     -         text      text)
  _quenlo_field(source_label            "./.libs/qn-<name>.cc" label           -         label     -)
  _quenlo_field(program_dirs            REQUIRED              directories      PROGRAM_DIRS list   bare)
  _quenlo_field(library_dirs            REQUIRED              directories      LIBRARY_DIRS list   quoted)
  _quenlo_field(notinst_deplibs         ""                    descriptions     -         -         words)
  _quenlo_field(subsystem               console               subsystem        SUBSYSTEM -         -)
  _quenlo_field(launcher_for_tests_only FALSE                 flag             -         -         -)
  # The longest label that a launcher made from the template holds: its template keeps the label
  # in a buffer of this size and one byte more (launcher_encodings.cmake writes it).
  set(_quenlo_label_limit 1023)
  set(_quenlo_constants default_program_name wrapper_marker library_dirs_variable
      program_dirs_variable option_prefix dump_script_option debug_option dlls_option
      version_banner)
  # What a folder of values files may hold besides them: the values its launchers share.
  set(_quenlo_folder_defaults defaults.cmake)
endmacro()

# The constants of every launcher, here and nowhere else, into the caller's scope; the version is
# the project's.
macro(_quenlo_set_constants version)
  set(default_program_name "quenlo-wrapper")
  set(wrapper_marker "%%%MAGIC EXE variable%%%")
  set(library_dirs_variable "PATH")
  set(program_dirs_variable "PATH")
  set(option_prefix "--qn-")
  set(dump_script_option "${option_prefix}dump-script")
  set(debug_option "${option_prefix}debug")
  set(dlls_option "${option_prefix}dlls")
  set(version_banner "quenlo wrapper (ZUT quenlo) ${version}\n")
  # The wrapper script's own: the value that selects its install and execute modes.
  set(script_magic "%%%MAGIC variable%%%")
endmacro()
