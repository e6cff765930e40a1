// Fuzzes a launcher made from the template on arbitrary bytes after its image: the reading of
// its values and, when it takes them, whole launches from them as the launcher makes them: the
// environment set-up and the listing of the target's DLLs, traced, and the dump of the script.
// What reads back must be what the block holds, byte for byte; anything else is refused. Built
// for the host's width and, with -m32, for 32 bits, where a size that wraps would show.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/main.h"
#include "launcher/packed_text.h"
#include "launcher/template_values.cc"
#include "loader/little_endian.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A small 64-bit image whose own bytes end at 0x400: its headers and one section of 0x200 bytes.
constexpr std::size_t image_size = 0x400;
constexpr std::size_t optional_header = 0x58;
constexpr std::size_t certificate_entry = optional_header + 112 + 8 * 4;

void put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, unsigned value) {
  put16(at, value & 0xFFFF);
  put16(at + 2, value >> 16);
}

void write_image(unsigned char* image) {
  std::memset(image, 0, image_size);
  image[0] = 'M';
  image[1] = 'Z';
  put32(image + 0x3C, 0x40);
  std::memcpy(image + 0x40, "PE\0\0", 4);
  put16(image + 0x44, 0x8664);  // the machine
  put16(image + 0x46, 1);       // one section
  put16(image + 0x54, 240);     // the optional header's size
  unsigned char* optional = image + optional_header;
  put16(optional, 0x20B);
  put32(optional + 32, 0x1000);  // section alignment
  put32(optional + 36, 0x200);   // file alignment
  put32(optional + 56, 0x2000);  // the image's size
  put32(optional + 60, 0x200);   // the headers' size
  put32(optional + 108, 16);     // data directories
  unsigned char* section = optional + 240;
  std::memcpy(section, ".text", 5);
  put32(section + 8, 0x200);
  put32(section + 12, 0x1000);
  put32(section + 16, 0x200);
  put32(section + 20, 0x200);
}

// The decimal number at *at, as the block writes it, and past its line feed.
std::size_t number(const char** at) {
  char* end = nullptr;
  std::size_t value = static_cast<std::size_t>(std::strtoull(*at, &end, 10));
  *at = end + 1;
  return value;
}

// A launch of the launcher with the values read, with `args` after its own path.
int launch(const char* self, std::vector<const char*> args) {
  std::vector<char*> argv = {const_cast<char*>(self)};
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  debug_enabled = false;
  setenv("PATH", "/usr/bin:/bin", 1);
  return launcher_main(static_cast<int>(argv.size()) - 1, argv.data());
}

}  // namespace

// A launch keeps what it builds until the process ends, as a launcher does: no leak is looked for.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dump's script and the listing go nowhere; the trace goes to standard error, which the
  // test closes (-close_fd_mask=2) as libFuzzer keeps its own.
  check(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

// The input: two bytes, the size of a table of certificates that the image's headers name at the
// end of the file (none when 0 or larger than the rest), then the bytes after the image's own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t certificates = data[0] | data[1] << 8;
  std::size_t rest = size - 2;
  // A file of exactly its length, so that AddressSanitizer sees a read past its end.
  std::vector<unsigned char> file(image_size + rest);
  write_image(file.data());
  std::memcpy(file.data() + image_size, data + 2, rest);
  if (certificates != 0 && certificates <= rest) {
    put32(file.data() + certificate_entry, static_cast<unsigned>(file.size() - certificates));
    put32(file.data() + certificate_entry + 4, static_cast<unsigned>(certificates));
  }
  if (read_values_of_file(file.data(), file.size()) != nullptr) return 0;

  // The records after the header and the block's size: target, label, the two lists, the script.
  const char* at = reinterpret_cast<const char*>(file.data()) + image_size + block_header_size + 11;
  const char* texts[5];
  std::size_t sizes[5];
  for (int n = 0; n < 5; ++n) {
    sizes[n] = number(&at);
    texts[n] = at;
    at += sizes[n] + 1;
  }
  const own_values& read = *launcher_own_values;
  check(std::strlen(read.target_program_file) == sizes[0]);
  check(std::memcmp(read.target_program_file, texts[0], sizes[0]) == 0);
  check(std::strlen(source_label) == sizes[1] &&
        std::memcmp(source_label, texts[1], sizes[1]) == 0);
  check(read.lists_size == sizes[2] + 1 + sizes[3] && read.script_size == sizes[4]);
  std::size_t whole = static_cast<std::size_t>(read.lists_size) + 1 + read.script_size;
  char* all = unpack_text(read.packed, static_cast<unsigned>(whole));
  check(std::memcmp(all, texts[2], sizes[2]) == 0 && all[sizes[2]] == '\n');
  check(std::memcmp(all + sizes[2] + 1, texts[3], sizes[3]) == 0);
  check(std::memcmp(all + read.lists_size + 1, texts[4], sizes[4]) == 0 && all[whole] == '\0');
  std::free(all);

  char* self = read_measured_path(platform_running_executable);
  check(self != nullptr);
  check(launch(self, {"--qn-debug", "--qn-dlls", "a b"}) <= 2);
  check(launch(self, {"--qn-dlls"}) <= 2);
  check(launch(self, {"x", "--qn-dump-script"}) == 0);
  std::free(self);
  std::free(const_cast<char*>(read.target_program_file));
  std::free(const_cast<unsigned char*>(read.packed));
  values = {};
  return 0;
}
