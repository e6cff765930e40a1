// Says its first argument through the C++ library, which a mingw-w64 program without
// -static-libstdc++ imports from the toolchain's DLLs (libstdc++-6.dll, libgcc_s_*.dll).
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string said = argc > 1 ? argv[1] : "";
  std::cout << "C++ " << said << std::endl;
  return 0;
}
