// A shared library of the user's own project.
#ifdef _WIN32
#define QN_EXPORT __declspec(dllexport)
#else
#define QN_EXPORT
#endif

QN_EXPORT int mylib_answer() { return 7; }
