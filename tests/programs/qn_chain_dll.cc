// A DLL that imports qn_fixture.dll in its turn.
extern "C" __declspec(dllimport) int qn_fixture_value();

extern "C" __declspec(dllexport) int qn_chain_value() { return qn_fixture_value() + 1; }
