// The launcher's own work, which each platform's entry (entry_windows.cc, entry_posix.cc) calls.
#pragma once

// The launch, with the arguments as the C runtime split them; its result is the process's status.
int launcher_main(int argc, char** argv);
