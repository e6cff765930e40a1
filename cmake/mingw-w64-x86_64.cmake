# Cross build for 64-bit Windows with Debian's mingw-w64 against msvcrt.dll; tests run under Wine.
# Each compiler can be set otherwise on the command line (-DCMAKE_CXX_COMPILER=...).
set(quenlo_mingw_triplet x86_64-w64-mingw32)
# Named with their thread model: the plain names are Debian alternatives, which installing its
# mingw-w64 meta-package points at the win32-thread compilers, and those make other bytes.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
