# Reads a values file (and its folder's defaults before it) in a process that does nothing else,
# watching every variable that they name and do not set themselves, and writes to OUTPUT as CMake:
# the fields as they left them (set again by that file), the other variables that they set or
# changed (_quenlo_strays), and those that they read (_quenlo_reads). A read of a variable that is
# no field of theirs gives, in this process, something else than it gave where the file was
# written: the project's variables are not set, and CMake's own mean other things. Nothing else
# runs here once the files are read, so that a watched variable meets no value of the checks'.
# Run by _quenlo_load_values alone.
#   cmake [-DFOLDER_DEFAULTS=<file>] -DVALUES=<file> -DDEFAULTS=<file> -DOUTPUT=<file>
#         -P <this file>
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")
include("${DEFAULTS}")

# Names that a file sets, and names that reading a file sets, are not watched: CMake runs a
# watch's command with the variable's value as CMake code, which a value with a backslash breaks.
set(_quenlo_watched "")
set(_quenlo_own "")
foreach(_quenlo_file IN ITEMS "${FOLDER_DEFAULTS}" "${VALUES}")
  if(_quenlo_file STREQUAL "")
    continue()
  endif()
  file(READ "${_quenlo_file}" _quenlo_text)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" _quenlo_names "${_quenlo_text}")
  list(APPEND _quenlo_watched ${_quenlo_names})
  string(REGEX MATCHALL "set[ \t]*\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" _quenlo_sets
         "${_quenlo_text}")
  list(TRANSFORM _quenlo_sets REPLACE "^set[ \t]*\\([ \t\r\n]*" "")
  list(APPEND _quenlo_own ${_quenlo_sets})
endforeach()
list(REMOVE_DUPLICATES _quenlo_watched)
list(REMOVE_ITEM _quenlo_watched ${_quenlo_fields} ${_quenlo_flags} ${_quenlo_own}
     CMAKE_CURRENT_LIST_DIR CMAKE_CURRENT_LIST_FILE)
list(FILTER _quenlo_watched EXCLUDE REGEX
     "^(_quenlo_|ARG[CNV]|ARGV[0-9]+$|CMAKE_MATCH_|CMAKE_CURRENT_|CMAKE_PARENT_LIST_FILE$)")

function(_quenlo_note_access _quenlo_variable _quenlo_access)
  get_property(_quenlo_reading GLOBAL PROPERTY _quenlo_reading)
  if(NOT _quenlo_reading)
  elseif(_quenlo_access MATCHES "READ|DEFINED")
    set_property(GLOBAL APPEND PROPERTY _quenlo_reads "${_quenlo_variable}")
  else()
    set_property(GLOBAL APPEND PROPERTY _quenlo_strays "${_quenlo_variable}")
  endif()
endfunction()

get_cmake_property(_quenlo_before VARIABLES)
foreach(_quenlo_variable IN LISTS _quenlo_before)
  set("_quenlo_was_${_quenlo_variable}" "${${_quenlo_variable}}")
endforeach()
foreach(_quenlo_variable IN LISTS _quenlo_watched)
  variable_watch("${_quenlo_variable}" _quenlo_note_access)
endforeach()
set_property(GLOBAL PROPERTY _quenlo_reading TRUE)
if(NOT "${FOLDER_DEFAULTS}" STREQUAL "")
  include("${FOLDER_DEFAULTS}")
endif()
include("${VALUES}")
set_property(GLOBAL PROPERTY _quenlo_reading FALSE)

# What the files set; the watched variables' changes are known to their watch.
get_cmake_property(_quenlo_after VARIABLES)
get_property(_quenlo_strays GLOBAL PROPERTY _quenlo_strays)
foreach(_quenlo_variable IN LISTS _quenlo_after)
  if(_quenlo_variable IN_LIST _quenlo_fields OR _quenlo_variable IN_LIST _quenlo_flags OR
     _quenlo_variable IN_LIST _quenlo_watched OR
     _quenlo_variable MATCHES "^(_quenlo_|CMAKE_CURRENT_LIST_|CMAKE_MATCH_)")
    continue()
  endif()
  if(NOT _quenlo_variable IN_LIST _quenlo_before OR
     NOT "${${_quenlo_variable}}" STREQUAL "${_quenlo_was_${_quenlo_variable}}")
    list(APPEND _quenlo_strays "${_quenlo_variable}")
  endif()
endforeach()
get_property(_quenlo_reads GLOBAL PROPERTY _quenlo_reads)
set(_quenlo_output "")
foreach(_quenlo_variable IN LISTS _quenlo_fields _quenlo_flags ITEMS _quenlo_strays _quenlo_reads)
  if(DEFINED ${_quenlo_variable})
    set(_quenlo_value "${${_quenlo_variable}}")
    string(REPLACE "\\" "\\\\" _quenlo_value "${_quenlo_value}")
    string(REPLACE "\"" "\\\"" _quenlo_value "${_quenlo_value}")
    string(REPLACE "$" "\\$" _quenlo_value "${_quenlo_value}")
    string(APPEND _quenlo_output "set(${_quenlo_variable} \"${_quenlo_value}\")\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${_quenlo_output}")
