// The unpacking of a launcher's packed values: literal runs and copies, whole and cut short.
#include "launcher/packed_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

TEST(UnpackText, LiteralsAndCopies) {
  // The bytes of a packed text as the build writes them.
  auto packed = [](std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes) text += static_cast<char>(byte);
    return text;
  };
  // Far back: 300 literal bytes, then the first three again from 300 bytes behind.
  std::string far_text;
  for (int n = 0; n < 300; ++n) far_text += static_cast<char>('a' + n % 26);
  std::string far_packed;
  for (int from = 0; from < 300; from += 128) {
    int count = 300 - from < 128 ? 300 - from : 128;
    far_packed += static_cast<char>(count - 1);
    far_packed += far_text.substr(from, count);
  }
  far_packed += packed({0x80, 0x2C, 0x01});
  // The longest copy, 130 bytes, of a pair two bytes behind.
  std::string pairs;
  for (int n = 0; n < 66; ++n) pairs += "ab";
  struct Case {
    std::string packed;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {packed({0x02, 'a', 'b', 'c'}), "abc"},
      // A copy that overlaps what it writes repeats the byte before it.
      {packed({0x00, 'x', 0x82, 0x01, 0x00}), "xxxxxx"},
      {packed({0x03, 'a', 'b', 'c', 'd', 0x80, 0x04, 0x00, 0x00, '!'}), "abcdabc!"},
      {packed({0x01, 'a', 'b', 0xFF, 0x02, 0x00}), pairs},
      {far_packed, far_text + "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    // The whole text, and each beginning of it, which may end inside a run of either kind.
    for (std::size_t size = 0; size <= c.text.size(); ++size) {
      char* text = unpack_text(reinterpret_cast<const unsigned char*>(c.packed.data()),
                               static_cast<unsigned>(size));
      EXPECT_EQ(std::string(text, size + 1), c.text.substr(0, size) + '\0') << size;
      std::free(text);
    }
  }
}

}  // namespace
