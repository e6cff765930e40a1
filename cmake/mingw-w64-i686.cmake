# Cross build for 32-bit Windows with Debian's mingw-w64 against msvcrt.dll; tests run under Wine's
# 32-bit side. Each compiler can be set otherwise on the command line (-DCMAKE_CXX_COMPILER=...).
set(quenlo_mingw_triplet i686-w64-mingw32)
# The win32-thread compilers, as the UCRT toolchain takes them: a launcher starts no thread of
# the C++ library's, so winpthread, which the posix-thread ones bring, serves nothing, and one
# i686 compiler, which setup installs, builds the launchers and the 64-bit build's 32-bit test
# programs alike. Named with their thread model for the same reason as the 64-bit ones.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
