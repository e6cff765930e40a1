# Run by the build for a launcher of quenlo_add_launcher(... FOR ...), once generator expressions
# have given its values: checks them and writes its script and JSON (generate_launcher_values.cmake),
# then packs them into launcher_values.cc (pack_launcher_values.cmake), or, with LAUNCHER, writes
# the launcher there from the template launcher LAUNCHER_TEMPLATE. A refusal is said as the
# configure step says it, without CMake's call stack.
#   cmake -DVALUES_OF_CALL=<file> -DCALL=<call> -DNAME=<launcher> -DVERSION=<version>
#         -DTEMPLATE=<template> -DOUTPUT_DIR=<dir> [-DLAUNCHER=<file> -DLAUNCHER_TEMPLATE=<file>]
#         -P <this file>
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")
_quenlo_run_generator(refused "${OUTPUT_DIR}" "VALUES_OF_CALL=${VALUES_OF_CALL}" "CALL=${CALL}"
                      "NAME=${NAME}" "VERSION=${VERSION}" "TEMPLATE=${TEMPLATE}")
if(NOT refused STREQUAL "")
  message(FATAL_ERROR "${refused}")
endif()
if(DEFINED LAUNCHER)
  cmake_path(NORMAL_PATH LAUNCHER)
  _quenlo_assemble_launcher("${OUTPUT_DIR}" "${LAUNCHER_TEMPLATE}" "${LAUNCHER}")
else()
  include("${CMAKE_CURRENT_LIST_DIR}/pack_launcher_values.cmake")
endif()
