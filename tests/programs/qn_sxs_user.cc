// A target whose manifest depends on an assembly of its own, qn.private, which holds
// qn_sxs.dll in a folder beside it: the loader finds the DLL there through the program's
// activation context, and nowhere else.
#include <cstdio>

extern "C" __declspec(dllimport) int qn_fixture_value();

int main() {
  std::printf("qn_fixture_value %d\n", qn_fixture_value());
  return 0;
}
