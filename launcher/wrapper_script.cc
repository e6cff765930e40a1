// The launcher's equivalent shell wrapper script, written on request.
#include "launcher/wrapper_script.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_values.h"
#include "launcher/packed_text.h"

bool write_wrapper_script(std::FILE* stream) {
  const own_values& own = *launcher_own_values;
  // The packed text holds the lists, one separating byte, then the script, so all of it is
  // unpacked and the script starts past the lists and that byte.
  char* values = unpack_text(own.packed, own.lists_size + 1 + own.script_size);
  const char* wrapper_script_text = values + own.lists_size + 1;
  // A full count and a successful flush are both required, so an error still held in the stream's
  // buffer also yields false.
  bool written = std::fwrite(wrapper_script_text, 1, own.script_size, stream) == own.script_size &&
                 std::fflush(stream) == 0;
  std::free(values);
  return written;
}
