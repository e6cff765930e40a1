# Run by cpack after it has written the ZIP: writes it again so that two builds of one commit
# give the same bytes, whoever packs it where, and writes SHA256SUMS beside it. The time of every
# entry is SOURCE_DATE_EPOCH when it is set, else the time of this project's commit. Whatever
# stops it removes the ZIP: none is left that could not be made reproducible.
function(_quenlo_refuse_package message)
  file(REMOVE ${CPACK_PACKAGE_FILES})
  message(FATAL_ERROR "${message}; no package was written")
endfunction()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  find_package(Git QUIET)
  if(Git_FOUND)
    # Only a checkout of this project itself: a source tree unpacked inside another repository
    # would take that one's commit.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CPACK_QUENLO_SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${CPACK_QUENLO_SOURCE_DIR}" source)
    if(NOT top STREQUAL "" AND EXISTS "${top}")
      file(REAL_PATH "${top}" top)
    endif()
    if(top STREQUAL source)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CPACK_QUENLO_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  _quenlo_refuse_package("neither SOURCE_DATE_EPOCH nor a git checkout of this project gives \
the package its time: set SOURCE_DATE_EPOCH")
endif()
if(NOT CPACK_QUENLO_PYTHON)
  _quenlo_refuse_package("packing needs Python 3, which the configure step did not find")
endif()
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_QUENLO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible_zip.py
                          ${package} ${epoch}
                  RESULT_VARIABLE failed)
  if(failed)
    _quenlo_refuse_package("could not write ${package} again")
  endif()
  file(SHA256 ${package} sum)
  cmake_path(GET package FILENAME name)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
# Where cpack puts the packages once this script has run.
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
