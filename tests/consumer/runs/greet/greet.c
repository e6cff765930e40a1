/* The project's shared library: a number that only its DLL gives. */
#ifdef _WIN32
__declspec(dllexport)
#endif
int greet_number(void) { return 7; }
