# A launcher's values: what a values file may set, the constants that every launcher shares,
# and the reading of one file (the file-name defaults, the folder's defaults.cmake, then the
# file), every field checked, so that a broken file stops with its name and the field's. Read by
# generate_launcher_values.cmake, in a process of its own, so that a values file is judged alike
# wherever it is named and can touch nothing of a project; a folder of values files asks for the
# name of its defaults here too. The same checks serve quenlo_add_launcher(... FOR ...), whose
# values come from the project itself.

set_property(GLOBAL PROPERTY quenlo_module_dir "${CMAKE_CURRENT_LIST_DIR}")

# What varies between launchers: the fields of a values file.
set(_quenlo_fields target_program_file source_label library_dirs program_dirs notinst_deplibs
    subsystem)
# What else a values file may set.
set(_quenlo_flags launcher_for_tests_only)
# The constants of every launcher, here and nowhere else; the version is the project's.
set(_quenlo_constants default_program_name wrapper_marker library_dirs_variable
    program_dirs_variable option_prefix dump_script_option debug_option dlls_option version_banner)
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
# What a folder of values files may hold besides them: the values its launchers share.
set(_quenlo_folder_defaults defaults.cmake)
# The longest label that a launcher made from the template holds: its template keeps the label in
# a buffer of this size and one byte more (pack_launcher_values.cmake writes it).
set(_quenlo_label_limit 1023)

# The value as a string literal that C++ and JSON read alike.
function(_quenlo_string_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Stops with the file, the field and the problem; written to QUENLO_ERROR_FILE too, when it is
# set, for the configure step that started this process to say it again. For a launcher of
# quenlo_add_launcher(... FOR ...), which _quenlo_values_of_call names, the call and its keyword
# stand in for the file and the field.
function(_quenlo_refuse config field problem)
  if(DEFINED _quenlo_values_of_call)
    string(TOUPPER "${field}" keyword)
    set(text "${_quenlo_values_of_call}: ${keyword}: ${problem}")
  elseif(field STREQUAL "")
    set(text "values file ${config}: ${problem}")
  else()
    set(text "values file ${config}: field '${field}': ${problem}")
  endif()
  if(DEFINED QUENLO_ERROR_FILE)
    file(WRITE "${QUENLO_ERROR_FILE}" "${text}")
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

# A file name that Windows accepts and that a CMake target and a shell word carry as it is.
function(_quenlo_check_file_name config field value)
  if(NOT value MATCHES "^[A-Za-z0-9_.+-]+$")
    _quenlo_refuse("${config}" "${field}"
      "'${value}' is not a file name of letters, digits and . _ + - only")
  endif()
  if(value MATCHES "\\.$")
    _quenlo_refuse("${config}" "${field}" "'${value}' ends in a dot, which Windows drops")
  endif()
  string(TOUPPER "${value}" upper)
  if(upper MATCHES "^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\.|$)")
    _quenlo_refuse("${config}" "${field}" "'${value}' is a device name on Windows")
  endif()
endfunction()

# Printable ASCII with neither double quote nor backslash: what a C++ string literal and a line
# of the wrapper script hold as it is.
function(_quenlo_check_plain_text config field value)
  if("${value}" STREQUAL "")
    _quenlo_refuse("${config}" "${field}" "is empty")
  endif()
  if(NOT "${value}" MATCHES "^[ -~]*$")
    _quenlo_refuse("${config}" "${field}"
      "holds a newline, a control character or a non-ASCII byte")
  endif()
  if("${value}" MATCHES "[\"\\\\]")
    _quenlo_refuse("${config}" "${field}" "holds a double quote or a backslash")
  endif()
endfunction()

function(_quenlo_refuse_empty_entries config field value)
  if(value MATCHES "^;|;;|;$")
    _quenlo_refuse("${config}" "${field}" "holds an empty entry")
  endif()
endfunction()

# The library descriptions, joined with blanks inside single quotes on one line of the script:
# none or more entries, none empty, each printable ASCII without blanks, quotes or backslashes.
function(_quenlo_check_library_descriptions config field value)
  _quenlo_refuse_empty_entries("${config}" "${field}" "${value}")
  foreach(entry IN LISTS value)
    if(NOT entry MATCHES "^[!-~]+$" OR entry MATCHES "[\"'\\\\]")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is not a file name of \
printable ASCII without blanks, quotes or backslashes")
    endif()
  endforeach()
endfunction()

# A directory list: at least one entry, none empty. An entry holds any character that a Windows
# path holds, which is all but control characters and " < > | ? *; a ":" only as a drive's; and no
# ";", which separates PATH's entries. Bytes beyond ASCII are whole characters in UTF-8. An entry is
# - absolute: "/opt/lib", on the current drive, or "//server/share/lib" (UNC; "\" serves as "/");
# - drive-absolute: "C:/lib" or "C:\lib", a letter, ":" and a separator;
# - relative to the launcher's own directory: "./lib" or "../lib".
set(_quenlo_continuation "[89ab][0-9a-f]")
set(_quenlo_utf8_beyond_ascii "(c[2-9a-f]|d[0-9a-f])${_quenlo_continuation}|\
e0[ab][0-9a-f]${_quenlo_continuation}|\
(e[1-9a-c]|e[ef])${_quenlo_continuation}${_quenlo_continuation}|\
ed[89][0-9a-f]${_quenlo_continuation}|\
f0(9[0-9a-f]|[ab][0-9a-f])${_quenlo_continuation}${_quenlo_continuation}|\
f[1-3]${_quenlo_continuation}${_quenlo_continuation}${_quenlo_continuation}|\
f48[0-9a-f]${_quenlo_continuation}${_quenlo_continuation}")
function(_quenlo_check_directories config field value)
  if("${value}" STREQUAL "")
    if(DEFINED _quenlo_values_of_call)
      return()  # a program that needs no DLL of a directory of its own
    endif()
    _quenlo_refuse("${config}" "${field}" "is empty")
  endif()
  _quenlo_refuse_empty_entries("${config}" "${field}" "${value}")
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
               127 control)
  set(previous "")
  foreach(entry IN LISTS value)
    set(path "${entry}")
    if(entry MATCHES " ([A-Za-z]:)?[/\\\\]")
      # A blank before a separator ends a name, which Windows does not keep: two directories.
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is several directories in one \
string: give each directory an argument of its own, and quote only those that hold a blank")
    elseif(entry MATCHES "^[A-Za-z]:[/\\\\]")
      string(SUBSTRING "${entry}" 2 -1 path)
    elseif(entry MATCHES "^[A-Za-z]:")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is relative to the current \
directory of its drive, which a launcher cannot know: give a separator after the colon")
    elseif(NOT entry MATCHES "^([/\\\\]|\\.\\.?/)")
      set(hint "")
      if(NOT previous STREQUAL "")
        # Unquoted, a directory with a blank is two arguments.
        set(hint ": if '${previous} ${entry}' is one directory, quote it, \"${previous} ${entry}\"")
      endif()
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is neither absolute (/..., with a \
drive C:/...) nor relative to the launcher (./..., ../...)${hint}")
    endif()
    if(entry MATCHES "\\[[^]]*;")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a [ without its ]: CMake \
reads a list up to the next ] as one entry")
    elseif(entry MATCHES ";")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a ;, which separates the \
entries of PATH")
    elseif(entry MATCHES "[${control}]")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a control character")
    elseif(entry MATCHES "([\"<>|?*])")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds ${CMAKE_MATCH_1}, which no \
Windows path holds")
    elseif(path MATCHES ":")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a : other than its drive's")
    endif()
    # What is left once ASCII is gone must be whole UTF-8 characters, matched in hexadecimal.
    string(REGEX REPLACE "[ -~]" "" rest "${entry}")
    string(HEX "${rest}" rest)
    if(NOT rest MATCHES "^(${_quenlo_utf8_beyond_ascii})*$")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds bytes that are no UTF-8")
    endif()
    set(previous "${entry}")
  endforeach()
endfunction()

# An entry of a directory list as the wrapper script puts it into PATH, in two parts: what the
# shell expands, "$thisdir/" for one relative to the script's own directory ("../lib" ->
# "$thisdir/../lib"), and the path's own text with "/" for every "\", a drive's in the form of
# MSYS2's and Git's shells ("C:\a" -> "/c/a").
function(_quenlo_script_directory expanded text entry)
  set(prefix "")
  string(REPLACE "\\" "/" entry "${entry}")
  if(entry MATCHES "^([A-Za-z]):(.*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" drive)
    set(entry "/${drive}${CMAKE_MATCH_2}")
  elseif(entry MATCHES "^\\.\\.?/")
    set(prefix "$thisdir/")
  endif()
  set(${expanded} "${prefix}" PARENT_SCOPE)
  set(${text} "${entry}" PARENT_SCOPE)
endfunction()

# A directory list as the wrapper script's lines "PATH=<list>$PATH" (`bare`) and
# "PATH="<list>$PATH"" (`in_quotes`) hold it: each entry followed by ":", written as it is where
# the shell would read it as it is, and else in single quotes (a "'" as '\''), so that blanks,
# quotes, & ( ) $ ` ! # and the rest stay what they are, under bash and dash alike. An empty list
# is nothing, not an empty entry, which the shell would take for the current directory.
function(_quenlo_script_list bare in_quotes list)
  set(bare_entries "")
  set(quoted_entries "")
  foreach(entry IN LISTS list)
    _quenlo_script_directory(expanded text "${entry}")
    # Letters, digits, / . _ + , = - and bytes beyond ASCII need nothing.
    string(REGEX REPLACE "[A-Za-z0-9/._+,=-]" "" unsafe "${text}")
    string(HEX "${unsafe}" unsafe)
    if(unsafe MATCHES "^([89a-f].)*$")
      set(bare_entry "${expanded}${text}")
      set(quoted_entry "${bare_entry}")
    else()
      string(REPLACE "'" "'\\''" text "${text}")
      set(bare_entry "${expanded}'${text}'")
      set(quoted_entry "${expanded}\"'${text}'\"")
    endif()
    list(APPEND bare_entries "${bare_entry}")
    list(APPEND quoted_entries "${quoted_entry}")
  endforeach()
  list(TRANSFORM bare_entries APPEND ":")
  list(TRANSFORM quoted_entries APPEND ":")
  list(JOIN bare_entries "" bare_text)
  list(JOIN quoted_entries "" quoted_text)
  set(${bare} "${bare_text}" PARENT_SCOPE)
  set(${in_quotes} "${quoted_text}" PARENT_SCOPE)
endfunction()


# The line of `text` at which `offset` lies, 1 for the first.
function(_quenlo_line_at out text offset)
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX REPLACE "[^\n]" "" line_feeds "${before}")
  string(LENGTH "${line_feeds}" count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# Stops at a mistake that the text of the values file `config` shows before CMake reads it, where
# CMake would stop with a message of its own or read something else than was meant, and names
# the field that `offset` (in `text`) lies in and the line:
# - a backslash that begins an escape: in C:\deps\bin "\d" is none and stops CMake, in C:\new
#   "\n" is a line feed;
# - a ";" in a quoted argument, which CMake takes for the end of a list's entry.
# Bracket arguments and comments, where neither means anything, are passed over as CMake reads
# them. Only a text that holds a backslash or a ";" is read at all.
function(_quenlo_scan_values_text config text)
  if(NOT text MATCHES "[\\\\;]")
    return()
  endif()
  set(rest "${text}")
  set(offset 0)
  while(1)
    string(REGEX MATCH "^[^#\"[\\\\]+" plain "${rest}")
    string(LENGTH "${plain}" skip)
    if(skip GREATER 0)
      math(EXPR offset "${offset} + ${skip}")
      string(SUBSTRING "${rest}" ${skip} -1 rest)
    endif()
    if(rest STREQUAL "")
      break()
    endif()
    set(problem "")
    if(rest MATCHES "^#?\\[(=*)\\[")
      # A bracket argument or comment, to its closing bracket of as many "=".
      string(FIND "${rest}" "]${CMAKE_MATCH_1}]" end)
      if(end LESS 0)
        break()  # not closed: CMake's own message says so
      endif()
      string(LENGTH "]${CMAKE_MATCH_1}]" close)
      math(EXPR skip "${end} + ${close}")
    elseif(rest MATCHES "^#")
      string(FIND "${rest}" "\n" skip)
      if(skip LESS 0)
        break()
      endif()
    elseif(rest MATCHES "^\\[")
      set(skip 1)
    elseif(rest MATCHES "^\"([^\"\\\\]|\\\\.)*\"?")
      set(argument "${CMAKE_MATCH_0}")
      string(LENGTH "${argument}" skip)
      string(REGEX MATCHALL "\\\\." escapes "${argument}")
      foreach(one IN LISTS escapes)
        if(one MATCHES "^\\\\[A-Za-z0-9]")
          set(problem escape)
          set(escape "${one}")
          break()
        endif()
      endforeach()
      if(problem STREQUAL "" AND argument MATCHES ";")
        set(problem semicolon)
      endif()
    else()
      # A backslash outside quotes, in an argument that ends at a blank or a parenthesis.
      string(REGEX MATCH "^\\\\." escape "${rest}")
      string(LENGTH "${escape}" skip)
      if(escape MATCHES "^\\\\[A-Za-z0-9]")
        set(problem escape)
        string(SUBSTRING "${text}" 0 ${offset} before)
        string(REGEX MATCH "[^ \t\r\n()]*$" start "${before}")
        string(REGEX MATCH "^[^ \t\r\n()]*" end "${rest}")
        set(argument "${start}${end}")
      endif()
    endif()
    if(NOT problem STREQUAL "")
      _quenlo_line_at(line "${text}" ${offset})
      # The field that the argument sets, as far as the command before it says.
      string(SUBSTRING "${text}" 0 ${offset} before)
      string(REGEX MATCHALL "set[ \t]*\\([ \t\r\n]*[A-Za-z0-9_]+" commands "${before}")
      set(field "")
      if(commands)
        list(GET commands -1 command)
        string(REGEX REPLACE "^.*[( \t\r\n]" "" field "${command}")
      endif()
      if(problem STREQUAL "escape")
        string(REGEX REPLACE "^\"(.*)\"$" "\\1" inner "${argument}")
        string(REPLACE "\\" "/" forward "${inner}")
        _quenlo_refuse("${config}" "${field}" "${argument} (line ${line}) holds a backslash, \
with which CMake begins an escape (${escape}): write / in its place, ${forward}, or keep the \
backslashes in a bracket argument, [[${inner}]]")
      endif()
      _quenlo_refuse("${config}" "${field}" "${argument} (line ${line}) holds a ;, which makes it \
a list of several entries in CMake: give each directory an argument of its own")
    endif()
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    math(EXPR offset "${offset} + ${skip}")
  endwhile()
endfunction()

# Sets every field of the launcher that `config` describes, `launcher_name`, and the files read
# (read_values_file, read_folder_defaults: empty when there is none), in the caller's scope;
# stops when the file is broken. The launcher is named like the file unless `name` (not empty)
# names it. The files are read by read_values_file.cmake, in a process that does nothing else:
# a variable that they set and that is no field is refused, one that they change as well, and one
# that they read and that is no field of theirs too, as what it holds where they are read is not
# what it held where they were written. The process's files go beside QUENLO_ERROR_FILE, or into
# OUTPUT_DIR.
function(_quenlo_load_values config name)
  if(NOT name STREQUAL "")
    set(launcher_name "${name}")
    _quenlo_check_file_name("${config}" "(the launcher's name)" "${launcher_name}")
  else()
    cmake_path(GET config STEM LAST_ONLY launcher_name)
    _quenlo_check_file_name("${config}" "(the file's name)" "${launcher_name}")
  endif()
  cmake_path(REPLACE_FILENAME config "${_quenlo_folder_defaults}" OUTPUT_VARIABLE folder_defaults)
  set(read_folder_defaults "")
  if(EXISTS "${folder_defaults}")
    set(read_folder_defaults "${folder_defaults}")
  endif()
  # Each whole, whatever its path holds: a ";" would split a list of them.
  foreach(file IN ITEMS "${read_folder_defaults}" "${config}")
    if(file STREQUAL "")
      continue()
    endif()
    file(READ "${file}" text)
    _quenlo_scan_values_text("${file}" "${text}")
    if(text MATCHES "\\$(ENV|CACHE)\\{([^}]*)\\}")
      set(kind environment)
      if(CMAKE_MATCH_1 STREQUAL "CACHE")
        set(kind cache)
      endif()
      _quenlo_refuse("${file}" "" "it reads the ${kind} variable '${CMAKE_MATCH_2}', \
${_quenlo_unseen}")
    endif()
  endforeach()

  set(work "${OUTPUT_DIR}")
  if(DEFINED QUENLO_ERROR_FILE)
    cmake_path(GET QUENLO_ERROR_FILE PARENT_PATH work)
  endif()
  file(WRITE "${work}/values-defaults.cmake" "set(target_program_file [==[${launcher_name}.exe]==])
set(source_label [==[./.libs/qn-${launcher_name}.cc]==])
set(notinst_deplibs \"\")
set(subsystem console)
")
  _quenlo_run_script(failed output read_values_file.cmake "FOLDER_DEFAULTS=${read_folder_defaults}"
                     "VALUES=${config}" "DEFAULTS=${work}/values-defaults.cmake"
                     "OUTPUT=${work}/values-read.cmake")
  if(failed)
    # CMake's own, of a file that it cannot read, without the calls that read it.
    string(REGEX REPLACE "Call Stack \\(most recent call first\\):.*$" "" output "${output}")
    string(STRIP "${output}" output)
    _quenlo_refuse("${config}" "" "CMake cannot read it:\n${output}")
  endif()
  set(_quenlo_strays "")
  set(_quenlo_reads "")
  include("${work}/values-read.cmake")
  if(_quenlo_strays)
    list(GET _quenlo_strays 0 stray)
    _quenlo_refuse("${config}" "${stray}" "is not a field of a launcher")
  endif()
  if(_quenlo_reads)
    list(GET _quenlo_reads 0 read)
    _quenlo_refuse("${config}" "" "it reads the variable '${read}', ${_quenlo_unseen}")
  endif()
  foreach(field library_dirs program_dirs)
    if(NOT DEFINED ${field})
      _quenlo_refuse("${config}" "${field}" "is missing")
    endif()
  endforeach()
  _quenlo_check_values("${config}")
  set(read_values_file "${config}")
  foreach(variable IN LISTS _quenlo_fields _quenlo_flags
                   ITEMS launcher_name read_values_file read_folder_defaults)
    set(${variable} "${${variable}}" PARENT_SCOPE)
  endforeach()
endfunction()
# What a values file that reads a variable is told.
set(_quenlo_unseen "which a values file does not see: it is read by a cmake process of its own, \
where the project's variables are not set and CMake's own mean something else. Give the \
project's directories to quenlo_add_launcher(<launcher> FOR <program> LIBRARY_DIRS ... \
PROGRAM_DIRS ...), which takes its variables and generator expressions, or write the values file \
from them with configure_file(... @ONLY) and @VARIABLE@ in place of \${VARIABLE}")

# Checks the fields of a launcher in the caller's scope, from the values file `config`, or from
# the call that _quenlo_values_of_call names, where the build alone knows the target's file name
# and the label.
function(_quenlo_check_values config)
  if(DEFINED source_label)
    _quenlo_check_plain_text("${config}" source_label "${source_label}")
  endif()
  if(DEFINED target_program_file)
    _quenlo_check_file_name("${config}" target_program_file "${target_program_file}")
    # What a launcher starts is a Windows program: a batch file needs cmd.exe, which splits its
    # line by rules of its own, and any other name would be looked for with ".exe" appended.
    if(NOT target_program_file MATCHES "\\.[Ee][Xx][Ee]$")
      _quenlo_refuse("${config}" target_program_file "'${target_program_file}' does not end in \
.exe: a launcher starts a Windows program (.exe, in any case), not a batch file or a script, \
which need their interpreter and its quoting")
    endif()
  endif()
  foreach(field library_dirs program_dirs)
    _quenlo_check_directories("${config}" ${field} "${${field}}")
  endforeach()
  _quenlo_check_library_descriptions("${config}" notinst_deplibs "${notinst_deplibs}")
  # A console program, or a GUI one for a GUI target: it opens no console of its own.
  if(NOT subsystem MATCHES "^(console|windows)$")
    _quenlo_refuse("${config}" subsystem "'${subsystem}' is neither console nor windows")
  endif()
endfunction()

# Sets every field of a launcher of quenlo_add_launcher(... FOR ...) from `file`, which the call
# wrote, and `launcher_name` to `name`: its library directories after those of the DLLs that CMake
# knows the program needs (runtime_dlls), in CMake's order and each once. They are checked as a
# values file's, but that an empty list is none, and that the target's file name and the label
# are known to the build alone.
function(_quenlo_load_values_of_call file name)
  set(launcher_name "${name}")
  set(notinst_deplibs "")
  set(runtime_dlls "")
  include("${file}")
  set(directories "")
  foreach(dll IN LISTS runtime_dlls)
    cmake_path(GET dll PARENT_PATH directory)
    list(APPEND directories "${directory}")
  endforeach()
  list(REMOVE_DUPLICATES directories)
  set(library_dirs ${directories} ${library_dirs})
  _quenlo_check_values("${file}")
  set(read_values_file "${file}")
  set(read_folder_defaults "")
  foreach(variable IN LISTS _quenlo_fields ITEMS launcher_name read_values_file read_folder_defaults)
    set(${variable} "${${variable}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Runs generate_launcher_values.cmake in a cmake process of its own with the -D `definitions`
# (ARGN, each whole, whatever a path holds: a ";" would split it), writing into `output_dir`. What
# it refuses goes into `error` as it says it, without CMake's call stack; empty when it went well.
function(_quenlo_run_generator error output_dir)
  _quenlo_whole_arguments(definitions 2 ${ARGC} "")
  set(error_file "${output_dir}/refused.txt")
  file(REMOVE "${error_file}")
  _quenlo_run_script(failed output generate_launcher_values.cmake ${definitions}
                     "OUTPUT_DIR=${output_dir}" "QUENLO_ERROR_FILE=${error_file}")
  set(refused "")
  if(failed)
    if(EXISTS "${error_file}")
      file(READ "${error_file}" refused)
    else()
      # CMake's own, of a file that it cannot read: said without the calls that read it.
      string(REGEX REPLACE "Call Stack \\(most recent call first\\):.*$" "" refused "${output}")
      string(STRIP "${refused}" refused)
    endif()
  endif()
  set(${error} "${refused}" PARENT_SCOPE)
endfunction()

# Runs `script`, of this folder, in a cmake process of its own with the -D `definitions` (the
# arguments after `script`); whether it failed into `failed`, and what it wrote into `output`.
function(_quenlo_run_script failed output script)
  get_property(module_dir GLOBAL PROPERTY quenlo_module_dir)
  _quenlo_whole_arguments(definitions 3 ${ARGC} -D)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${definitions} -P "${module_dir}/${script}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${failed} ${result} PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# In a function whose argument count is `count`: `out` := its arguments from index `first` on,
# each after `prefix`, as a list that keeps each whole, a ";" of a path among them, for passing on
# with ${out}. (The list commands that rewrite a list would split them.)
macro(_quenlo_whole_arguments out first count prefix)
  set(${out} "")
  if(${count} GREATER ${first})
    math(EXPR _quenlo_last "${count} - 1")
    foreach(_quenlo_index RANGE ${first} ${_quenlo_last})
      string(REPLACE ";" "\\;" _quenlo_argument "${ARGV${_quenlo_index}}")
      list(APPEND ${out} "${prefix}${_quenlo_argument}")
    endforeach()
  endif()
endmacro()

# The block of values that a template launcher reads (launcher/template_values.cc), of the values
# that generate_launcher_values.cmake wrote into `generated`, into `out`:
#   #quenlo-launcher-values 2\n<the block's size, 10 digits>\n
# then each value that the launcher reads (its target, its label, program_dirs, library_dirs)
# and the wrapper script, each as
#   <its size>\n<its bytes>\n
# and up to 7 line feeds, so that the block, which begins at the byte `start` of the file, ends
# at a multiple of 8: a signature's table of certificates then follows it directly.
function(_quenlo_template_block out generated start)
  file(READ "${generated}/launcher_values.json" json)
  file(READ "${generated}/wrapper-script.sh" script)
  set(records "")
  foreach(field target_program_file source_label program_dirs library_dirs)
    string(JSON value GET "${json}" ${field})
    string(LENGTH "${value}" length)
    string(APPEND records "${length}\n${value}\n")
  endforeach()
  string(LENGTH "${script}" length)
  string(APPEND records "${length}\n${script}\n")
  set(header "#quenlo-launcher-values 2\n")
  string(LENGTH "${header}${records}" length)
  math(EXPR length "${length} + 11")
  math(EXPR padding "(8 - (${start} + ${length}) % 8) % 8")
  math(EXPR size "${length} + ${padding}")
  string(REPEAT "\n" ${padding} padding)
  string(LENGTH "${size}" digits)
  math(EXPR digits "10 - ${digits}")
  string(REPEAT "0" ${digits} zeros)
  set(${out} "${header}${zeros}${size}\n${records}${padding}" PARENT_SCOPE)
endfunction()

# Writes the launcher `output`: a copy of the template launcher `template` with the values that
# generate_launcher_values.cmake wrote into `generated` appended as launcher/template_values.cc
# reads them, and their wrapper script beside it as <launcher's name>.sh, as an install names it.
# The launcher appears whole or not at all.
function(_quenlo_assemble_launcher generated template output)
  file(SIZE "${template}" start)
  _quenlo_template_block(block "${generated}" ${start})
  file(COPY_FILE "${template}" "${output}.tmp")
  file(APPEND "${output}.tmp" "${block}")
  file(RENAME "${output}.tmp" "${output}")
  cmake_path(GET output PARENT_PATH folder)
  cmake_path(GET output FILENAME name)
  string(REGEX REPLACE "\\.[Ee][Xx][Ee]$" "" name "${name}")
  file(COPY_FILE "${generated}/wrapper-script.sh" "${folder}/${name}.sh")
  file(CHMOD "${folder}/${name}.sh" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
