# Cross build for 64-bit Windows with Debian's clang against msvcrt.dll, with the headers and
# libraries of Debian's mingw-w64: its C runtime's, and the C++ library of its gcc (the
# posix-thread build), which clang does not find by itself. Each compiler can be set otherwise on
# the command line (-DCMAKE_CXX_COMPILER=...).
set(quenlo_mingw_triplet x86_64-w64-mingw32)
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER clang)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER clang++)
endif()
set(CMAKE_C_COMPILER_TARGET ${quenlo_mingw_triplet})
set(CMAKE_CXX_COMPILER_TARGET ${quenlo_mingw_triplet})
# The newest gcc of the target's that Debian installed, /usr/lib/gcc/<triplet>/<version>-posix.
file(GLOB quenlo_gcc_dirs LIST_DIRECTORIES TRUE /usr/lib/gcc/${quenlo_mingw_triplet}/*-posix)
list(SORT quenlo_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET quenlo_gcc_dirs 0 quenlo_gcc_dir)
set(quenlo_cxx_headers ${quenlo_gcc_dir}/include/c++)
string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${quenlo_cxx_headers}"
       " -isystem ${quenlo_cxx_headers}/${quenlo_mingw_triplet}"
       " -isystem ${quenlo_cxx_headers}/backward")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -L${quenlo_gcc_dir}")
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
