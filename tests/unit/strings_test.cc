// The string helpers: copies, joins, formatted texts, suffixes, names and their preconditions.
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "take.h"

namespace {

TEST(CopyString, FreshCopies) {
  // A null input gives a null result rather than an empty string.
  EXPECT_EQ(copy_string(nullptr), nullptr);
  const char* texts[] = {"", "abc", "a b\\c"};
  for (const char* text : texts) {
    char* copy = copy_string(text);
    // Even the empty text must come back as a separate allocation.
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
    // The text is cut in place in the std::string's buffer. Its size stays the same, and
    // EXPECT_STREQ reads only up to the terminator that strip_suffix writes. For x.exe.exe only
    // the last .exe goes, giving x.exe.
    strip_suffix(&text[0], c.pattern);
    EXPECT_STREQ(text.c_str(), c.want);
  }
}

TEST(StripSuffixDeathTest, AssertsItsArguments) {
  char text[] = "x";
  EXPECT_DEATH(strip_suffix(nullptr, ".exe"), "572.*str != NULL");
  // Each null argument must end the process with the message of its own assertion.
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
  // With both strings null the result is null, whereas a null base alone still yields the
  // addition.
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
    // An empty part counts as both a prefix and a suffix, and matching is case-sensitive.
    EXPECT_EQ(starts_with(c.text, c.part), c.starts);
    EXPECT_EQ(ends_with(c.text, c.part), c.ends);
  }
}

TEST(FormatText, FreshTextOfAnyLength) {
  EXPECT_EQ(take(format_text("%s, imported by %s, is %u", "a.dll", "b.exe", 7u)),
            "a.dll, imported by b.exe, is 7");
  EXPECT_EQ(take(format_text("%s", "")), "");
  std::string long_text(5000, 'x');
  // A 5000-byte argument checks that the result grows to fit rather than being cut to a fixed
  // size.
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
    // '[' and '{' are 0x5B and 0x7B, 0x20 apart like an ASCII letter pair, so folding must test
    // for letters and not just clear that bit.
    EXPECT_EQ(same_name(c.a, c.b), c.same);
  }
}

}  // namespace
