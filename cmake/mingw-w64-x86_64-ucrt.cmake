# Cross build for 64-bit Windows with Debian's mingw-w64 against the Universal CRT
# (ucrtbase.dll): the win32-thread compilers (the posix-thread ones link winpthread, which Debian
# builds for msvcrt), started through the wrappers in ucrt/, which give them UCRT's headers and
# import library.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/ucrt/x86_64-w64-mingw32-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/ucrt/x86_64-w64-mingw32-g++)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
