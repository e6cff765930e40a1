# Cross build for 64-bit Windows with Debian's mingw-w64 against msvcrt.dll; tests run under Wine.
# Each compiler can be set otherwise on the command line (-DCMAKE_CXX_COMPILER=...). An installed
# quenlo package is found with -Dquenlo_DIR=<prefix>/lib/cmake/quenlo: a cross build looks for
# packages in the target's root only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Named with their thread model: the plain names are Debian alternatives, which installing its
# mingw-w64 meta-package points at the win32-thread compilers, and those make other bytes.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
endif()
if(NOT CMAKE_RC_COMPILER)
  set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine runs what this builds: CMake's emulator, and the tests' Wine (QUENLO_WINE).
find_program(QUENLO_WINE NAMES wine64 wine PATHS /usr/lib/wine
             DOC "Wine, which runs the Windows programs of the tests")
if(QUENLO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENLO_WINE})
endif()
