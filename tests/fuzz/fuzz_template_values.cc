// Fuzzes what a launcher made from the template reads of its own file, on arbitrary bytes: the
// block of values that make-launcher.cmake appends, and the unpacking of the lists and the script
// that a start and a dump take from it. What reads back must be the text of the block, byte for
// byte; anything else is refused. The template's own reading is compiled in here, whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/packed_text.h"
#include "launcher/template_values.cc"

// What the support routines take from a launcher, which the template's values do not hold.
const char default_program_name[] = "quenlo-wrapper";

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's length, so that AddressSanitizer sees a read past its end.
  std::vector<char> bytes(data, data + size);
  if (read_block(bytes.data(), bytes.size()) != nullptr) return 0;
  const own_values& read = *launcher_own_values;
  check(*read.target_program_file != '\0');
  // The text after the sizes' line: the lists, a line feed, the script.
  const char* block = find_block(bytes.data(), bytes.size());
  const char* text =
      static_cast<const char*>(std::memchr(block, '\n', bytes.data() + size - block));
  for (int line = 0; line < 3; ++line) {
    text = static_cast<const char*>(std::memchr(text + 1, '\n', bytes.data() + size - text - 1));
  }
  ++text;
  std::size_t whole = static_cast<std::size_t>(read.lists_size) + 1 + read.script_size;
  char* lists = unpack_text(read.packed, read.lists_size);
  char* all = unpack_text(read.packed, static_cast<unsigned>(whole));
  check(std::memcmp(lists, text, read.lists_size) == 0 && lists[read.lists_size] == '\0');
  check(std::memcmp(all, text, whole) == 0 && all[whole] == '\0');
  std::free(all);
  std::free(lists);
  std::free(const_cast<char*>(read.target_program_file));
  std::free(const_cast<unsigned char*>(read.packed));
  return 0;
}
