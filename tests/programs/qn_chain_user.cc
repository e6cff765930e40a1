// A target that imports qn_chain.dll, which imports qn_fixture.dll.
#include <cstdio>

extern "C" __declspec(dllimport) int qn_chain_value();

int main() {
  std::printf("qn_chain_value %d\n", qn_chain_value());
  return 0;
}
