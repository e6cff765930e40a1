// A target that imports the exports of qn_forwarder.dll that forward to other DLLs, without
// calling any: Wine starts it whatever the forwarders find, and logs what they do not. (Not the
// one that forwards to itself, which overflows the stack of Wine's loader.)
#include <cstdio>

extern "C" __declspec(dllimport) int qn_forward_present();
extern "C" __declspec(dllimport) int qn_forward_missing();
extern "C" __declspec(dllimport) int qn_forward_no_dll();

int main() {
  // Their addresses, kept, make the imports.
  static int (*volatile imports[])() = {qn_forward_present, qn_forward_missing, qn_forward_no_dll};
  std::printf("started with %d imports\n", static_cast<int>(sizeof imports / sizeof imports[0]));
  return 0;
}
