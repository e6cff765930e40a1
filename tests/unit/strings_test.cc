// The string helpers: copies, joins, suffixes, packed texts and their preconditions.
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "take.h"

namespace {

TEST(CopyString, FreshCopies) {
  EXPECT_EQ(copy_string(nullptr), nullptr);
  const char* texts[] = {"", "abc", "a b\\c"};
  for (const char* text : texts) {
    char* copy = copy_string(text);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    std::free(copy);
  }
}

TEST(StripSuffix, Cases) {
  struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    const char* want;
  };
  const Case cases[] = {
      {"suffix", "prog.exe", ".exe", "prog"},
      {"case_matters", "prog.EXE", ".exe", "prog.EXE"},
      {"pattern_longer", "exe", ".exe", "exe"},
      {"whole", ".exe", ".exe", ""},
      {"only_once", "x.exe.exe", ".exe", "x.exe"},
      {"empty_pattern", "prog", "", "prog"},
      {"directory_part", "D:/work/tool.exe", "tool.exe", "D:/work/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    strip_suffix(&text[0], c.pattern);
    EXPECT_STREQ(text.c_str(), c.want);
  }
}

TEST(StripSuffixDeathTest, AssertsItsArguments) {
  char text[] = "x";
  EXPECT_DEATH(strip_suffix(nullptr, ".exe"), "572.*str != NULL");
  EXPECT_DEATH(strip_suffix(text, nullptr), "573.*pat != NULL");
}

TEST(JoinStrings, Cases) {
  struct Case {
    const char* name;
    const char* base;
    const char* addition;
    join_at where;
    const char* want;
  };
  const Case cases[] = {
      {"absent_base", nullptr, "b", join_at::end, "b"},
      {"absent_base_prepend", nullptr, "b", join_at::start, "b"},
      {"empty_base", "", "b", join_at::start, "b"},
      {"append", "a", "b", join_at::end, "ab"},
      {"prepend", "a", "b", join_at::start, "ba"},
      {"prepend_list", "a;", "b", join_at::start, "ba;"},
      {"empty_addition", "a", "", join_at::end, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take(join_strings(c.base, c.addition, c.where)), c.want);
  }
  EXPECT_EQ(join_strings(nullptr, nullptr, join_at::end), nullptr);
}

TEST(StartsAndEndsWith, Cases) {
  struct Case {
    const char* text;
    const char* part;
    bool starts;
    bool ends;
  };
  const Case cases[] = {
      {"prog.exe", ".exe", false, true},
      {"--qn-debug", "--qn-", true, false},
      {"x", "", true, true},
      {"exe", ".exe", false, false},
      {"PROG.EXE", ".exe", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.part);
    EXPECT_EQ(starts_with(c.text, c.part), c.starts);
    EXPECT_EQ(ends_with(c.text, c.part), c.ends);
  }
}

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

TEST(FormatText, FreshTextOfAnyLength) {
  EXPECT_EQ(take(format_text("%s, imported by %s, is %u", "a.dll", "b.exe", 7u)),
            "a.dll, imported by b.exe, is 7");
  EXPECT_EQ(take(format_text("%s", "")), "");
  std::string long_text(5000, 'x');
  EXPECT_EQ(take(format_text("<%s>", long_text.c_str())), "<" + long_text + ">");
}

TEST(SameName, AsciiLettersWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"KERNEL32.dll", "kernel32.DLL", true},
      {"a.dll", "a.dl", false},
      {"a.dl", "a.dll", false},
      {"", "", true},
      {"[x]", "{x}", false},            // the bytes after the letters of each case are no letters
      {"\xC3\xA9", "\xC3\x89", false},  // é and É in UTF-8: only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(same_name(c.a, c.b), c.same);
  }
}

}  // namespace
