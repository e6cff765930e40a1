// A DLL for the environment and DLL tests: the value shows that the loader found this very file.
// Built once more as an older qn_fixture.dll, without qn_fixture_new (QN_FIXTURE_OLD).
extern "C" __declspec(dllexport) int qn_fixture_value() { return 4711; }

#ifndef QN_FIXTURE_OLD
extern "C" __declspec(dllexport) int qn_fixture_new() { return 1; }
#endif
