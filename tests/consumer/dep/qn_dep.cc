// A DLL of another project's, which a user's program imports.
#ifdef _WIN32
#define QN_EXPORT __declspec(dllexport)
#else
#define QN_EXPORT
#endif

QN_EXPORT int qn_dep_answer() { return 42; }
