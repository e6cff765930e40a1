// The Windows C runtime's joining of argv into a command line, emulated.
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>

char* join_command_line(char* const* argv) {
  std::size_t size = 1;
  for (char* const* arg = argv; *arg != nullptr; ++arg) size += std::strlen(*arg) + 1;
  char* line = static_cast<char*>(std::malloc(size));
  if (line == nullptr) return nullptr;
  char* out = line;
  for (char* const* arg = argv; *arg != nullptr; ++arg) {
    if (arg != argv) *out++ = ' ';
    std::size_t length = std::strlen(*arg);
    std::memcpy(out, *arg, length);
    out += length;
  }
  *out = '\0';
  return line;
}
