// A target that imports qn_fixture.dll, so it starts only where the loader's search finds it. It
// imports qn_fixture_new, which an older qn_fixture.dll lacks, without calling it: Wine starts a
// program whose import is missing and fails only at the call. QN_EXIT, when set, is its status
// before anything else (0xC0000139, for one, as the loader would end it with).
#include <cstdio>
#include <cstdlib>

extern "C" __declspec(dllimport) int qn_fixture_value();
extern "C" __declspec(dllimport) int qn_fixture_new();

int main() {
  if (const char* status = std::getenv("QN_EXIT")) {
    return static_cast<int>(std::strtoul(status, nullptr, 10));
  }
  // Its address, kept, makes the import; it is never called.
  static int (*volatile newer)() = qn_fixture_new;
  std::printf("qn_fixture_value %d\n", qn_fixture_value());
  return newer != nullptr ? 0 : 1;
}
