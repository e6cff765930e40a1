// The launcher's equivalent shell wrapper script, written on request.
#include "launcher/wrapper_script.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_values.h"
#include "support/strings.h"

bool write_wrapper_script(std::FILE* stream) {
  char* values = unpack_text(packed_values, directory_lists_size + 1 + wrapper_script_size);
  const char* wrapper_script_text = values + directory_lists_size + 1;
  bool written =
      std::fwrite(wrapper_script_text, 1, wrapper_script_size, stream) == wrapper_script_size &&
      std::fflush(stream) == 0;
  std::free(values);
  return written;
}
