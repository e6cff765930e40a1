# Checks one launcher's values and writes its wrapper script, wrapper-script.sh, and every value,
# the constants among them, as launcher_values.json, which the build packs into the launcher
# (pack_launcher_values.cmake) and the configure step and the tests read. The values are a values
# file's, or those that quenlo_add_launcher(... FOR ...) wrote (VALUES_OF_CALL; CALL is the call,
# for the messages). Broken values stop it with the file, or the call, and the field, also
# written to QUENLO_ERROR_FILE when that is given; CHECK_ONLY checks and writes nothing.
#   cmake (-DVALUES=<values file> [-DNAME=<launcher>] |
#          -DVALUES_OF_CALL=<file> -DCALL=<call> -DNAME=<launcher> [-DCHECK_ONLY=TRUE])
#         -DVERSION=<version> -DTEMPLATE=<template> -DOUTPUT_DIR=<dir>
#         [-DQUENLO_ERROR_FILE=<file>] -P <this file>
# An empty NAME, as no NAME, names the launcher of a values file like the file.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")
if(DEFINED VALUES_OF_CALL)
  set(_quenlo_values_of_call "${CALL}")
  _quenlo_load_values_of_call("${VALUES_OF_CALL}" "${NAME}")
else()
  _quenlo_load_values("${VALUES}" "${NAME}")
endif()
if(CHECK_ONLY)
  return()
endif()
_quenlo_set_constants("${VERSION}")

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

# As the launcher takes them: each entry followed by ";", and an empty list empty.
foreach(list_field library_dirs program_dirs)
  if(NOT "${${list_field}}" STREQUAL "")
    set(${list_field} "${${list_field}};")
  endif()
endforeach()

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
endforeach()
_quenlo_write_if_changed("${OUTPUT_DIR}/launcher_values.json" "${json}\n")
