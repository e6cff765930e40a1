// A launcher's entry on POSIX: the C runtime's own, which hands the launcher its arguments.
#include "launcher/main.h"

int main(int argc, char** argv) { return launcher_main(argc, argv); }
