// The launcher's equivalent shell wrapper script, written on request.
#include "launcher/wrapper_script.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_values.h"
#include "support/strings.h"

bool write_wrapper_script(std::FILE* stream) {
  char* wrapper_script_text =
      unpack_text(wrapper_script_packed, wrapper_script_packed_size, wrapper_script_size);
  bool written =
      std::fwrite(wrapper_script_text, 1, wrapper_script_size, stream) == wrapper_script_size &&
      std::fflush(stream) == 0;
  std::free(wrapper_script_text);
  return written;
}
