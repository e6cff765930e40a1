// The launcher's equivalent shell wrapper script, written on request.
#include "launcher/wrapper_script.h"

#include <cstring>

#include "launcher/launcher_values.h"

bool write_wrapper_script(std::FILE* stream) {
  std::size_t length = std::strlen(wrapper_script_text);
  return std::fwrite(wrapper_script_text, 1, length, stream) == length && std::fflush(stream) == 0;
}
