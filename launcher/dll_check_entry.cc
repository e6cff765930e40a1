// The DLL check's entry: the C runtime's own main, on every platform.
#include "launcher/dll_check.h"

int main(int argc, char** argv) { return dll_check_main(argc, argv); }
