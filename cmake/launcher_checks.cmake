# The checks of a launcher's values, one for each kind of field, with messages that name the
# values file (or the quenlo_add_launcher call) and the field.

# Refuses the values with the file, the field and the problem, which the caller then returns
# from; each caller of a function that may refuse returns too (_quenlo_return_if_refused), up to
# the command of the user's that says it (_quenlo_say_refusal), so that the message stands at the
# user's call and not in quenlo's own. For a launcher of quenlo_add_launcher(... FOR ...), which
# _quenlo_values_of_call names, the call and its keyword stand in for the file and the field. The
# first refusal is the one said.
function(_quenlo_refuse config field problem)
  if(DEFINED _quenlo_values_of_call)
    string(TOUPPER "${field}" keyword)
    set(text "${_quenlo_values_of_call}: ${keyword}: ${problem}")
    if(field STREQUAL "")
      set(text "${_quenlo_values_of_call}: ${problem}")
    endif()
  elseif(field STREQUAL "")
    set(text "values file ${config}: ${problem}")
  else()
    set(text "values file ${config}: field '${field}': ${problem}")
  endif()
  get_property(first GLOBAL PROPERTY _quenlo_refusal)
  if("${first}" STREQUAL "")
    set_property(GLOBAL PROPERTY _quenlo_refusal "${text}")
  endif()
endfunction()

# After a call that may have refused the values: returns from the caller if it did. (A macro
# without arguments: macro arguments would be read twice, backslashes and all.)
macro(_quenlo_return_if_refused)
  get_property(_quenlo_refused GLOBAL PROPERTY _quenlo_refusal)
  if(NOT "${_quenlo_refused}" STREQUAL "")
    return()
  endif()
endmacro()

# The refusal since the last call, into `out` (empty for none), and none from then on.
function(_quenlo_take_refusal out)
  get_property(refusal GLOBAL PROPERTY _quenlo_refusal)
  set_property(GLOBAL PROPERTY _quenlo_refusal "")
  set(${out} "${refusal}" PARENT_SCOPE)
endfunction()

# Why Windows cannot use `name` as the name of a file or directory, into `out`: it ends in a dot
# or a blank, which Windows drops, or it is a device's (COM¹ among them, whose digit is a
# superscript); empty when it can.
function(_quenlo_windows_name_problem out name)
  set(problem "")
  string(TOUPPER "${name}" upper)
  if(upper MATCHES "^(CON|PRN|AUX|NUL|(COM|LPT)([0-9]|¹|²|³)|CONIN\\$|CONOUT\\$) *(\\.|$)")
    set(problem "is a device name on Windows")
  elseif(name MATCHES "\\.$")
    set(problem "ends in a dot, which Windows drops")
  elseif(name MATCHES " $")
    set(problem "ends in a blank, which Windows drops")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# A file name that Windows accepts and that a CMake target and a shell word carry as it is.
function(_quenlo_check_file_name config field value)
  if(NOT value MATCHES "^[A-Za-z0-9_.+-]+$")
    _quenlo_refuse("${config}" "${field}"
      "'${value}' is not a file name of letters, digits and . _ + - only")
    return()
  endif()
  _quenlo_windows_name_problem(problem "${value}")
  if(NOT problem STREQUAL "")
    _quenlo_refuse("${config}" "${field}" "'${value}' ${problem}")
    return()
  endif()
endfunction()

# What a launcher starts: a Windows program, whose file name ends in .exe in any case. A batch
# file needs cmd.exe, which splits its line by rules of its own, and any other name would be
# looked for with ".exe" appended.
function(_quenlo_check_program_file config field value)
  _quenlo_check_file_name("${config}" "${field}" "${value}")
  _quenlo_return_if_refused()
  if(NOT value MATCHES "\\.[Ee][Xx][Ee]$")
    _quenlo_refuse("${config}" "${field}" "'${value}' does not end in .exe: a launcher starts a \
Windows program (.exe, in any case), not a batch file or a script, which need their interpreter \
and its quoting")
    return()
  endif()
endfunction()

# Printable ASCII with neither double quote nor backslash: what a C++ string literal and a line
# of the wrapper script hold as it is; and no longer than a launcher made from the template holds.
function(_quenlo_check_label config field value)
  if("${value}" STREQUAL "")
    _quenlo_refuse("${config}" "${field}" "is empty")
    return()
  endif()
  if(NOT "${value}" MATCHES "^[ -~]*$")
    _quenlo_refuse("${config}" "${field}"
      "holds a newline, a control character or a non-ASCII byte")
    return()
  endif()
  if("${value}" MATCHES "[\"\\\\]")
    _quenlo_refuse("${config}" "${field}" "holds a double quote or a backslash")
    return()
  endif()
  _quenlo_field_table()
  string(LENGTH "${value}" length)
  if(length GREATER _quenlo_label_limit)
    _quenlo_refuse("${config}" "${field}" "is ${length} characters long, and a launcher holds \
a label of at most ${_quenlo_label_limit}")
    return()
  endif()
endfunction()

function(_quenlo_refuse_empty_entries config field value)
  if(value MATCHES "^;|;;|;$")
    _quenlo_refuse("${config}" "${field}" "holds an empty entry")
    return()
  endif()
endfunction()

# The library descriptions, joined with blanks inside single quotes on one line of the script:
# none or more entries, none empty, each printable ASCII without blanks, quotes or backslashes.
function(_quenlo_check_descriptions config field value)
  _quenlo_refuse_empty_entries("${config}" "${field}" "${value}")
  _quenlo_return_if_refused()
  foreach(entry IN LISTS value)
    if(NOT entry MATCHES "^[!-~]+$" OR entry MATCHES "[\"'\\\\]")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is not a file name of \
printable ASCII without blanks, quotes or backslashes")
      return()
    endif()
  endforeach()
endfunction()

# A console program, or a GUI one for a GUI target: it opens no console of its own.
function(_quenlo_check_subsystem config field value)
  if(NOT value MATCHES "^(console|windows)$")
    _quenlo_refuse("${config}" "${field}" "'${value}' is neither console nor windows")
    return()
  endif()
endfunction()

# A yes or no of CMake's.
function(_quenlo_check_flag config field value)
  if(NOT value MATCHES "^(TRUE|FALSE|ON|OFF|YES|NO|1|0|true|false|on|off|yes|no)$")
    _quenlo_refuse("${config}" "${field}" "'${value}' is neither TRUE nor FALSE")
    return()
  endif()
endfunction()

# A directory list: at least one entry, none empty. An entry holds any character that a Windows
# path holds, which is all but control characters and " < > | ? *; a ":" only as a drive's; and no
# ";", which separates PATH's entries; and no name that Windows cannot use. Bytes beyond ASCII are
# whole characters in UTF-8. An entry is
# - absolute: "/opt/lib", on the current drive, or "//server/share/lib" (UNC; "\" serves as "/");
# - drive-absolute: "C:/lib" or "C:\lib", a letter, ":" and a separator;
# - relative to the launcher's own directory: "./lib" or "../lib".
# None at all, set(<field> "") in a values file, is a launcher's whose program needs no DLL or
# program of a directory of its own.
function(_quenlo_check_directories config field value)
  if("${value}" STREQUAL "")
    return()
  endif()
  _quenlo_refuse_empty_entries("${config}" "${field}" "${value}")
  _quenlo_return_if_refused()
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
               127 control)
  # A character of UTF-8 beyond ASCII, as its bytes in hexadecimal, each followed by a blank.
  set(continuation "[89ab][0-9a-f] ")
  set(utf8_beyond_ascii "(c[2-9a-f]|d[0-9a-f]) ${continuation}|e0 [ab][0-9a-f] ${continuation}|\
(e[1-9a-c]|e[ef]) ${continuation}${continuation}|ed [89][0-9a-f] ${continuation}|\
f0 (9[0-9a-f]|[ab][0-9a-f]) ${continuation}${continuation}|\
f[1-3] ${continuation}${continuation}${continuation}|f4 8[0-9a-f] ${continuation}${continuation}")
  set(previous "")
  foreach(entry IN LISTS value)
    set(path "${entry}")
    if(entry MATCHES " ([A-Za-z]:)?[/\\\\]")
      # A blank before a separator ends a name, which Windows does not keep: two directories.
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is several directories in one \
string: give each directory an argument of its own, and quote only those that hold a blank")
      return()
    elseif(entry MATCHES "^[A-Za-z]:[/\\\\]")
      string(SUBSTRING "${entry}" 2 -1 path)
    elseif(entry MATCHES "^[A-Za-z]:")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is relative to the current \
directory of its drive, which a launcher cannot know: give a separator after the colon")
      return()
    elseif(NOT entry MATCHES "^([/\\\\]|\\.\\.?/)")
      set(hint "")
      if(NOT previous STREQUAL "")
        # Unquoted, a directory with a blank is two arguments.
        set(hint ": if '${previous} ${entry}' is one directory, quote it, \"${previous} ${entry}\"")
      endif()
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' is neither absolute (/..., with a \
drive C:/...) nor relative to the launcher (./..., ../...)${hint}")
      return()
    endif()
    if(entry MATCHES "\\[[^]]*;")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a [ without its ]: CMake \
reads a list up to the next ] as one entry")
      return()
    elseif(entry MATCHES ";")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a ;, which separates the \
entries of PATH")
      return()
    elseif(entry MATCHES "[${control}]")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a control character")
      return()
    elseif(entry MATCHES "([\"<>|?*])")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds ${CMAKE_MATCH_1}, which no \
Windows path holds")
      return()
    elseif(path MATCHES ":")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds a : other than its drive's")
      return()
    endif()
    # Each name between separators, as a file's name is checked; "." and ".." are the path's. The
    # names are looked at one by one only where one of them is a device's or ends in a dot or a
    # blank.
    string(REPLACE "\\" "/" names "${path}/")
    string(TOUPPER "${names}" upper)
    if(NOT names MATCHES "( |[^/.]\\.+|/\\.\\.\\.+)/" AND
       NOT upper MATCHES "/(CON|PRN|AUX|NUL|(COM|LPT)([0-9]|¹|²|³)|CONIN\\$|CONOUT\\$) *(\\.[^/]*)?/")
      set(names "")
    endif()
    string(REPLACE "/" ";" names "${names}")
    foreach(name IN LISTS names)
      if(NOT name MATCHES "^(\\.\\.?)?$")
        _quenlo_windows_name_problem(problem "${name}")
        if(NOT problem STREQUAL "")
          _quenlo_refuse("${config}" "${field}" "entry '${entry}': '${name}' ${problem}")
          return()
        endif()
      endif()
    endforeach()
    # What is left once ASCII is gone must be whole UTF-8 characters: taken away one by one,
    # they leave nothing. (One match of the whole would recurse once a character.)
    string(REGEX REPLACE "[ -~]" "" rest "${entry}")
    string(HEX "${rest}" rest)
    string(REGEX REPLACE "(..)" "\\1 " rest "${rest}")
    string(REGEX REPLACE "${utf8_beyond_ascii}" "" rest "${rest}")
    if(NOT rest STREQUAL "")
      _quenlo_refuse("${config}" "${field}" "entry '${entry}' holds bytes that are no UTF-8")
      return()
    endif()
    set(previous "${entry}")
  endforeach()
endfunction()
