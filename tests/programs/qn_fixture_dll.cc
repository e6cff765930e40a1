// A DLL for the environment and DLL tests: the value shows that the loader found this very file.
// Built once more as an older qn_fixture.dll, without qn_fixture_new (QN_FIXTURE_OLD), and as one
// that refuses to start (QN_FIXTURE_REFUSES), whose DllMain returns FALSE.
extern "C" __declspec(dllexport) int qn_fixture_value() { return 4711; }

#ifndef QN_FIXTURE_OLD
extern "C" __declspec(dllexport) int qn_fixture_new() { return 1; }
#endif

#ifdef QN_FIXTURE_REFUSES
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason != DLL_PROCESS_ATTACH;
}
#endif
