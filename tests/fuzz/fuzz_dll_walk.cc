// Fuzzes the walk of a target's DLLs, their list and what keeps the target from loading, on files
// of arbitrary bytes: the input is a sequence of files, each its name, a NUL, its size in four
// bytes (little-endian) and its bytes. The first is the target; one named "api-sets" is the
// schema of the system's API sets. The files are written to a scratch directory, where every
// place of the search looks. The list must come out whole, its lines unbroken by any name.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "loader/dll_list.h"
#include "loader/dlls.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The scratch directory, made once, emptied for each input.
const std::string& scratch() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/qn-fuzz-dlls-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    return std::string(pattern);
  }();
  return directory;
}

void empty_scratch() {
  DIR* directory = opendir(scratch().c_str());
  check(directory != nullptr);
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') unlink((scratch() + "/" + entry->d_name).c_str());
  }
  closedir(directory);
}

struct file {
  std::string name;
  std::vector<unsigned char> bytes;
};

// The files of the input; a name keeps only what a file name of the scratch directory may hold.
std::vector<file> files_of(const std::uint8_t* data, std::size_t size) {
  std::vector<file> files;
  const std::uint8_t* end = data + size;
  while (data < end) {
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, end - data));
    if (nul == nullptr || end - nul < 5) break;
    file read;
    for (const std::uint8_t* c = data; c < nul && read.name.size() < 40; ++c) {
      if (*c != '/') read.name += static_cast<char>(*c);
    }
    std::uint32_t length;
    std::memcpy(&length, nul + 1, 4);
    const std::uint8_t* bytes = nul + 5;
    if (length > static_cast<std::size_t>(end - bytes))
      length = static_cast<std::uint32_t>(end - bytes);
    read.bytes.assign(bytes, bytes + length);
    data = bytes + length;
    if (read.name.empty() || read.name == "." || read.name == "..") continue;
    files.push_back(read);
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<file> files = files_of(data, size);
  if (files.empty()) return 0;
  empty_scratch();
  std::vector<unsigned char> api_sets;
  for (const file& each : files) {
    if (each.name == "api-sets") {
      api_sets = each.bytes;
      continue;
    }
    std::ofstream(scratch() + "/" + each.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(each.bytes.data()),
               static_cast<std::streamsize>(each.bytes.size()));
  }
  std::string target = scratch() + "/" + files.front().name;
  std::string path_list = scratch() + ";" + scratch() + "/nowhere";
  std::string configured = scratch() + ";" + scratch() + "/gone;";
  const char* place = scratch().c_str();
  dll_search search = {place,
                       place,
                       place,
                       place,
                       nullptr,
                       path_list.c_str(),
                       configured.c_str(),
                       nullptr,
                       api_sets.empty() ? nullptr : api_sets.data(),
                       api_sets.size()};

  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  check(out != nullptr);
  list_dlls(target.c_str(), search, out);
  std::fclose(out);
  // Lines of printable bytes, the last of them the summary.
  for (std::size_t n = 0; n < length; ++n) {
    unsigned char byte = static_cast<unsigned char>(text[n]);
    check(byte == '\n' || (byte >= 0x20 && byte != 0x7F));
  }
  check(length > 0 && text[length - 1] == '\n');
  std::string listing(text, length);
  check(listing.rfind("summary: DLLs ") == listing.rfind('\n', length - 2) + 1);
  std::free(text);
  for (int status : {static_cast<int>(0xC0000135), static_cast<int>(0xC0000139),
                     static_cast<int>(0xC0000138), static_cast<int>(0xC000007B)}) {
    std::free(find_load_blocker(target.c_str(), search, status));
  }
  return 0;
}
