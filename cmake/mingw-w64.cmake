# What the mingw-w64 toolchain files share, for the target that `quenlo_mingw_triplet` names
# (x86_64-w64-mingw32, i686-w64-mingw32): Windows as the system, windres, the target's root for
# packages, and Wine to run what is built. An installed quenlo package is found with
# -Dquenlo_DIR=<prefix>/lib/cmake/quenlo: a cross build looks for packages in the target's root
# only.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${quenlo_mingw_triplet}")
if(NOT CMAKE_RC_COMPILER)
  set(CMAKE_RC_COMPILER ${quenlo_mingw_triplet}-windres)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${quenlo_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine runs what this builds (its 32-bit side a 32-bit program): CMake's emulator, and the tests'
# Wine (QUENLO_WINE).
find_program(QUENLO_WINE NAMES wine64 wine PATHS /usr/lib/wine
             DOC "Wine, which runs the Windows programs of the tests")
if(QUENLO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENLO_WINE})
endif()
