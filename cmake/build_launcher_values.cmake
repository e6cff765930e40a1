# What the build runs to make a launcher's values into what the launcher holds, one of:
# - the C++ source of a compiled launcher, launcher_values.cc, from the checked values in PACK:
#     cmake -DPACK=<folder> -P <this file>
# - the source of the template launchers' own, their constants and the room of their label:
#     cmake -DTEMPLATE_SOURCE=<file> -DVERSION=<version> -P <this file>
# - for a launcher of quenlo_add_launcher(... FOR ...), once generator expressions have given its
#   values: the values checked and written into OUTPUT_DIR, then packed into its source there, or,
#   with LAUNCHER, the launcher written there from the template launcher LAUNCHER_TEMPLATE, and
#   its wrapper script as SCRIPT (beside it, <name>.sh, unless named):
#     cmake -DVALUES_OF_CALL=<file> -DCALL=<call> -DNAME=<launcher> -DVERSION=<version>
#           -DTEMPLATE=<script template> -DOUTPUT_DIR=<folder>
#           [-DLAUNCHER=<file> -DLAUNCHER_TEMPLATE=<file> [-DSCRIPT=<file>]] -P <this file>
#   and the launcher's directories, one a line, into dll-check-dirs.txt there.
#   A refusal is said as the configure step says it.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")
if(DEFINED PACK)
  _quenlo_write_compiled_source("${PACK}")
  return()
elseif(DEFINED TEMPLATE_SOURCE)
  _quenlo_write_template_source("${TEMPLATE_SOURCE}" "${VERSION}")
  return()
endif()

_quenlo_values_of_call("${VALUES_OF_CALL}" "${NAME}" "${CALL}" values_)
_quenlo_take_refusal(refused)
if(NOT refused STREQUAL "")
  message(FATAL_ERROR "${refused}")
endif()
_quenlo_write_values(values_ "${OUTPUT_DIR}" "${VERSION}" "${TEMPLATE}")
# The directories that the launcher puts in front of PATH, in its order, for the DLL check that
# runs once the program links: one a line.
set(directories "")
foreach(directory IN LISTS values_library_dirs values_program_dirs)
  string(APPEND directories "${directory}\n")
endforeach()
file(WRITE "${OUTPUT_DIR}/dll-check-dirs.txt" "${directories}")
if(DEFINED LAUNCHER)
  cmake_path(NORMAL_PATH LAUNCHER)
  if(NOT DEFINED SCRIPT)
    cmake_path(GET LAUNCHER STEM LAST_ONLY SCRIPT)
    cmake_path(REPLACE_FILENAME LAUNCHER "${SCRIPT}.sh" OUTPUT_VARIABLE SCRIPT)
  endif()
  file(READ "${OUTPUT_DIR}/launcher_values.json" json)
  file(READ "${OUTPUT_DIR}/wrapper-script.sh" script)
  _quenlo_write_template_launcher("${LAUNCHER}" "${LAUNCHER_TEMPLATE}" "${json}" "${script}"
                                  "${SCRIPT}")
else()
  _quenlo_write_compiled_source("${OUTPUT_DIR}")
endif()
