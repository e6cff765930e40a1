# Turns one values file into launcher_values.cc, the C++ definitions of its launcher's values,
# the constants and the wrapper script's text among them, and writes that text beside them as
# wrapper-script.sh and every value as launcher_values.json, which the configure step and the
# tests read. A broken values file stops it with the file and the field, also written to
# QUENLO_ERROR_FILE when that is given.
#   cmake -DVALUES=<values file> [-DNAME=<launcher>] -DVERSION=<version> -DTEMPLATE=<template>
#         -DOUTPUT_DIR=<dir> [-DQUENLO_ERROR_FILE=<file>] -P <this file>
# An empty NAME, as no NAME, names the launcher like the file.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")
_quenlo_load_values("${VALUES}" "${NAME}")
_quenlo_set_constants("${VERSION}")

# The bytes of `text` packed, as hexadecimal pairs, for the launcher's unpack(): a byte below 0x80
# is the count less one of the literal bytes that follow it; any other is a copy of (byte - 0x80
# + 3) bytes from as far back as the two bytes after it say (low byte first). Greedy: at each
# place the longest earlier match within the window, found by a binary search of its length.
function(_quenlo_pack out text)
  set(window 16384)
  string(LENGTH "${text}" length)
  set(packed "")
  set(at 0)
  set(literals 0)  # where the literals not yet written begin
  while(at LESS length)
    set(best 0)
    math(EXPR room "${length} - ${at}")
    if(room GREATER_EQUAL 3)
      math(EXPR start "${at} - ${window}")
      if(start LESS 0)
        set(start 0)
      endif()
      set(low 0)
      set(high ${room})
      if(high GREATER 130)
        set(high 130)
      endif()
      set(distance 0)
      # The longest prefix of the text at `at` that begins earlier, overlapping it or not.
      while(low LESS high)
        math(EXPR try "(${low} + ${high} + 1) / 2")
        if(try LESS 3)
          set(try 3)
        endif()
        math(EXPR span "${at} - ${start} + ${try} - 1")
        string(SUBSTRING "${text}" ${start} ${span} earlier)
        string(SUBSTRING "${text}" ${at} ${try} wanted)
        string(FIND "${earlier}" "${wanted}" found)
        if(found GREATER_EQUAL 0)
          set(low ${try})
          # A longer match begins no earlier than this one: the next search starts here.
          math(EXPR start "${start} + ${found}")
          math(EXPR distance "${at} - ${start}")
        elseif(try EQUAL 3)
          break()
        else()
          math(EXPR high "${try} - 1")
        endif()
      endwhile()
      if(low GREATER_EQUAL 3)
        set(best ${low})
      endif()
    endif()
    if(best GREATER_EQUAL 3 OR at EQUAL length)
      _quenlo_pack_literals(packed "${text}" ${literals} ${at})
      math(EXPR code "128 + ${best} - 3")
      math(EXPR low_byte "${distance} % 256")
      math(EXPR high_byte "${distance} / 256")
      foreach(byte ${code} ${low_byte} ${high_byte})
        math(EXPR hex "${byte}" OUTPUT_FORMAT HEXADECIMAL)
        string(SUBSTRING "${hex}" 2 -1 hex)
        string(LENGTH "${hex}" digits)
        if(digits EQUAL 1)
          set(hex "0${hex}")
        endif()
        string(APPEND packed "${hex}")
      endforeach()
      math(EXPR at "${at} + ${best}")
      set(literals ${at})
    else()
      math(EXPR at "${at} + 1")
    endif()
  endwhile()
  _quenlo_pack_literals(packed "${text}" ${literals} ${at})
  set(${out} "${packed}" PARENT_SCOPE)
endfunction()

# Appends to the variable `out` the bytes of `text` from `from` up to `to` as literal runs.
function(_quenlo_pack_literals out text from to)
  set(packed "${${out}}")
  while(from LESS to)
    math(EXPR count "${to} - ${from}")
    if(count GREATER 128)
      set(count 128)
    endif()
    string(SUBSTRING "${text}" ${from} ${count} run)
    string(HEX "${run}" run)
    math(EXPR code "${count} - 1" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${code}" 2 -1 code)
    string(LENGTH "${code}" digits)
    if(digits EQUAL 1)
      set(code "0${code}")
    endif()
    string(APPEND packed "${code}${run}")
    math(EXPR from "${from} + ${count}")
  endwhile()
  set(${out} "${packed}" PARENT_SCOPE)
endfunction()

function(_quenlo_write_if_changed path text)
  file(WRITE "${path}.tmp" "${text}")
  file(COPY_FILE "${path}.tmp" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.tmp")
endfunction()

# The script: the template with this launcher's values and the constants, in one pass, so that
# no value is read as a placeholder; the directory lists in ":" form.
string(REGEX REPLACE "\\.[Ee][Xx][Ee]$" "" PROGRAM_NAME "${target_program_file}")
set(TARGET_PROGRAM_FILE "${target_program_file}")
# Program directories go on the script's line that is written bare, library directories on the
# one in double quotes.
_quenlo_script_list(PROGRAM_DIRS unused "${program_dirs}")
_quenlo_script_list(unused LIBRARY_DIRS "${library_dirs}")
list(TRANSFORM notinst_deplibs PREPEND " ")
list(JOIN notinst_deplibs "" notinst_deplibs)
set(NOTINST_DEPLIBS "${notinst_deplibs}")
string(REGEX REPLACE "\n$" "" BANNER "${version_banner}")
set(OPTION_PREFIX "${option_prefix}")
set(DEBUG_OPTION "${debug_option}")
set(DUMP_SCRIPT_OPTION "${dump_script_option}")
set(SCRIPT_MAGIC "${script_magic}")
configure_file("${TEMPLATE}" "${OUTPUT_DIR}/wrapper-script.sh" @ONLY NEWLINE_STYLE UNIX)

foreach(list_field library_dirs program_dirs)
  list(JOIN ${list_field} ";" joined)
  set(${list_field} "${joined};")
endforeach()

cmake_path(GET VALUES FILENAME values_name)
# Definitions of what launcher/launcher_values.h and support/diagnostics.h declare, made extern
# here, so that the file needs neither header: it is compiled in a user's project too.
set(text "// Generated from ${values_name}; edit that file instead.\n")
_quenlo_string_literal(json_name "${launcher_name}")
set(json "{\"name\": ${json_name}, \"read\": []}")
# The files that the values came from, for the configure step to run again when one changes.
foreach(file IN ITEMS "${read_values_file}" "${read_folder_defaults}")
  if(NOT file STREQUAL "")
    _quenlo_string_literal(literal "${file}")
    string(JSON json SET "${json}" read 999999 "${literal}")
  endif()
endforeach()
if(launcher_for_tests_only)
  string(JSON json SET "${json}" launcher_for_tests_only true)
else()
  string(JSON json SET "${json}" launcher_for_tests_only false)
endif()
foreach(field IN LISTS _quenlo_fields _quenlo_constants)
  _quenlo_string_literal(literal "${${field}}")
  string(JSON json SET "${json}" "${field}" "${literal}")
  if(field MATCHES "^(notinst_deplibs|subsystem|program_dirs|library_dirs)$")
    continue()  # the script's or the link's alone, or packed below
  endif()
  set(attributes "")
  if(field STREQUAL "wrapper_marker")
    # Nothing reads the marker, yet it must stay in the image.
    set(attributes "[[gnu::used]] ")
  endif()
  string(APPEND text "${attributes}extern const char ${field}[] = ${literal};\n")
endforeach()

# The largest values packed into one text, as bytes (they may hold quotes, backslashes and bytes
# from 0x80 on): the directory lists, program_dirs and library_dirs with a line feed between
# them, a line feed, and the script, which refers back to the lists that it repeats. A launcher
# that names many directories holds a third of their bytes.
set(lists "${program_dirs}\n${library_dirs}")
file(READ "${OUTPUT_DIR}/wrapper-script.sh" script)
string(LENGTH "${lists}" lists_size)
string(LENGTH "${script}" script_size)
_quenlo_pack(packed "${lists}\n${script}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${packed}")
string(APPEND text "extern const unsigned char packed_values[] = {\n${bytes}};\n"
                   "extern const unsigned directory_lists_size = ${lists_size};\n"
                   "extern const unsigned wrapper_script_size = ${script_size};\n")

_quenlo_write_if_changed("${OUTPUT_DIR}/launcher_values.cc" "${text}")
_quenlo_write_if_changed("${OUTPUT_DIR}/launcher_values.json" "${json}\n")
