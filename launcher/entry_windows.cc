// A launcher's entry point on Windows, in place of mingw-w64's start-up code: linked into
// launchers alone.
#include <cstdlib>

#include "launcher/main.h"
#include "platform/platform.h"

// The runtime's exit, which flushes the streams, with the launcher's result.
extern "C" void launcher_start() {
  int argc = 0;
  char** argv = nullptr;
  platform_start(&argc, &argv);
  std::exit(launcher_main(argc, argv));
}
