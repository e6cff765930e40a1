// Path routines, the search for the launcher's own executable in a scratch directory, and the
// derivation of the target's paths.
#include "support/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "support/strings.h"
#include "take.h"
#include "test_values.h"

namespace {

// A component starts after the last '/' or '\\', or after a leading letter and colon; a digit
// before the colon is no drive, and a trailing separator or a bare drive leaves an empty
// component.
TEST(LastPathComponent, Cases) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"drive_and_backslashes", "D:\\dir\\prog.exe", "prog.exe"},
      {"drive_relative", "D:prog.exe", "prog.exe"},
      {"drive_only", "D:", ""},
      {"trailing_slash", "dir/", ""},
      {"mixed_separators", "a/b\\c", "c"},
      {"bare", "prog", "prog"},
      {"digit_is_no_drive", "1:prog", "1:prog"},
      {"root", "/", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* result = last_path_component(c.in);
    EXPECT_STREQ(result, c.want);
    // The result must point into the input, not at a copy: for "a/b\\c" (5 characters) and "c"
    // that is c.in + 4.
    EXPECT_EQ(result, c.in + std::strlen(c.in) - std::strlen(c.want));  // a position, no copy
  }
}

// Both paths put ".libs/" after the launcher's directory, with backslashes turned to '/'; entry0
// keeps the launcher's own name and program takes the target's last component, so
// "D:\\tree\\tool.exe" with "fyx.exe" gives "D:/tree/.libs/tool.exe" and "D:/tree/.libs/fyx.exe".
// A missing ".exe" is added, and the launcher's name counts as suffixed only with a lower-case
// ".exe".
TEST(DeriveTargetPaths, Cases) {
  struct Case {
    const char* name;
    const char* launcher;  // the resolved path of the launcher
    const char* target;    // target_program_file
    const char* entry0;
    const char* program;
  };
  const Case cases[] = {
      {"drive_and_backslashes", "D:\\tree\\bin\\fyx.exe", "fyx.exe", "D:/tree/bin/.libs/fyx.exe",
       "D:/tree/bin/.libs/fyx.exe"},
      {"root_and_slashes", "/tree/bin/fyx.exe", "fyx.exe", "/tree/bin/.libs/fyx.exe",
       "/tree/bin/.libs/fyx.exe"},
      {"mixed_separators", "D:/tree\\bin/fyx.exe", "fyx.exe", "D:/tree/bin/.libs/fyx.exe",
       "D:/tree/bin/.libs/fyx.exe"},
      {"drive_relative", "D:fyx.exe", "fyx.exe", "D:.libs/fyx.exe", "D:.libs/fyx.exe"},
      {"copied_under_another_name", "D:\\tree\\tool.exe", "fyx.exe", "D:/tree/.libs/tool.exe",
       "D:/tree/.libs/fyx.exe"},
      {"names_without_suffix", "/tree/tool", "fyx", "/tree/.libs/tool.exe", "/tree/.libs/fyx.exe"},
      // The target's suffix counts in any case; the launcher's only as written.
      {"upper_case_suffix", "/tree/TOOL.EXE", "FYX.EXE", "/tree/.libs/TOOL.EXE.exe",
       "/tree/.libs/FYX.EXE"},
      {"mixed_case_suffix", "/tree/tool.exe", "Fyx.Exe", "/tree/.libs/tool.exe",
       "/tree/.libs/Fyx.Exe"},
      {"target_with_directory_part", "/tree/fyx.exe", "sub\\dir/fyx.exe", "/tree/.libs/fyx.exe",
       "/tree/.libs/fyx.exe"},
      {"dots_stay", "/a/../b/./fyx.exe", "fyx.exe", "/a/../b/./.libs/fyx.exe",
       "/a/../b/./.libs/fyx.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* entry0 = nullptr;
    char* program = nullptr;
    derive_target_paths(c.launcher, c.target, &entry0, &program);
    EXPECT_EQ(take(entry0), c.entry0);
    EXPECT_EQ(take(program), c.program);
  }
}

// Only entries that begin with "./" or "../" get the directory put in front, joined as written
// with no separator added, so the directory must end in one; absolute, drive and doubled-slash
// entries, and ones like ".x" or "a/../b", stay.
TEST(ResolveRelativeEntries, Cases) {
  struct Case {
    const char* name;
    const char* list;
    const char* directory;
    const char* want;
  };
  const Case cases[] = {
      {"none_relative_stays", "/a;//b/c;C:/x;D:\\y;", "D:\\t\\bin\\", "/a;//b/c;C:/x;D:\\y;"},
      {"parent_in_a_windows_directory", "../lib;/abs;", "D:\\t\\bin\\",
       "D:\\t\\bin\\..\\lib;/abs;"},
      {"current_and_parent_on_the_host", "./x/y;../../z;", "/tree/bin/",
       "/tree/bin/./x/y;/tree/bin/../../z;"},
      {"directory_with_slashes", "../lib;", "Z:/tree/bin/", "Z:/tree/bin/../lib;"},
      {"only_a_leading_dot_counts", ".x;a/../b;../;", "/t/", ".x;a/../b;/t/../;"},
      {"empty_list", "", "/t/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take(resolve_relative_entries(c.list, c.directory)), c.want);
  }
}

// A path that names no file comes back with the same text in new storage, and a null path gives
// null.
TEST(FollowLinks, PathThatNamesNothingIsAFreshCopy) {
  const char path[] = "D:/a/b.exe";
  char* resolved = follow_links(path);
  EXPECT_NE(resolved, path);
  EXPECT_EQ(take(resolved), path);
  EXPECT_EQ(follow_links(nullptr), nullptr);
}

// The verbatim prefix is removed in place: "\\\\?\\D:" keeps the drive path, "\\\\?\\UNC\\" turns
// into "\\\\", and the "\\\\.\\" device prefix stays, as does a plain UNC path.
TEST(DropVerbatimPrefix, Cases) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"drive", "\\\\?\\D:\\tree\\tool.exe", "D:\\tree\\tool.exe"},
      {"unc", "\\\\?\\UNC\\srv\\share\\tool.exe", "\\\\srv\\share\\tool.exe"},
      {"ordinary_stays", "D:\\tree\\tool.exe", "D:\\tree\\tool.exe"},
      {"unc_stays", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"device_namespace_stays", "\\\\.\\D:\\x", "\\\\.\\D:\\x"},
      {"prefix_alone", "\\\\?\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.in;
    // The routine shortens the text in place, so the check reads it as a C string up to its new
    // terminator rather than by the string's size.
    drop_verbatim_prefix(&text[0]);
    EXPECT_STREQ(text.c_str(), c.want);
  }
}

// A scratch directory that is also the current directory, with PATH under the test's control.
class SearchTest : public testing::Test {
 protected:
  // mkdtemp writes the created directory's name over the XXXXXX in the array. The old directory
  // and PATH are kept before chdir so TearDown can put them back, had_path_ telling an unset PATH
  // from an empty one.
  void SetUp() override {
    char pattern[] = "/tmp/qn-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    char* cwd = getcwd(nullptr, 0);
    old_cwd_ = cwd;
    std::free(cwd);
    if (const char* path = std::getenv("PATH")) old_path_ = path, had_path_ = true;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // With this name every trace line begins "t:", which the tests match.
    program_name = "t";
  }
  // The current directory goes back before remove_all, so the process no longer sits inside the
  // tree being removed.
  void TearDown() override {
    debug_enabled = false;
    program_name = test_default_name;
    if (had_path_)
      setenv("PATH", old_path_.c_str(), 1);
    else
      unsetenv("PATH");
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::filesystem::remove_all(root_);
  }

  // Creates root/relative (and its directories) with the given mode.
  std::string file(const std::string& relative, mode_t mode = 0755) {
    std::string path = root_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), mode);
    return path;
  }
  // mkdir makes one level only, so the parent must exist; an existing directory is left as it is.
  std::string dir(const std::string& relative) {
    std::string path = root_ + "/" + relative;
    mkdir(path.c_str(), 0755);
    return path;
  }

  // The candidates find_executable tried, in order, from its trace; with `running`, only that file
  // passes.
  std::vector<std::string> candidates_tried(const char* name, std::string* found,
                                            const platform_file_id* running = nullptr) {
    // Debug tracing makes check_executable print each candidate after the marker; stderr is
    // captured only around this one search.
    debug_enabled = true;
    testing::internal::CaptureStderr();
    *found = take(find_executable(name, running));
    std::string trace = testing::internal::GetCapturedStderr();
    debug_enabled = false;
    std::vector<std::string> candidates;
    const std::string marker = "(check_executable): ";
    // Each marker found yields the rest of its line; with no newline after it, end is npos and
    // substr takes the remainder.
    for (std::size_t at = 0; (at = trace.find(marker, at)) != std::string::npos;) {
      at += marker.size();
      std::size_t end = trace.find('\n', at);
      candidates.push_back(trace.substr(at, end - at));
    }
    return candidates;
  }

  std::string root_, old_cwd_, old_path_;
  bool had_path_ = false;
};

// A regular file with any execute bit passes, so 0610 (group execute only) gives 1; directories,
// even ones named like a program, missing or empty paths and null give 0.
TEST_F(SearchTest, CheckExecutable) {
  struct Case {
    const char* name;
    std::string path;
    int want;
  };
  const Case cases[] = {
      {"executable_file", file("run.exe"), 1},
      {"owner_may_not_execute", file("group.exe", 0610), 1},
      {"plain_file", file("data.txt", 0644), 0},
      {"directory", dir("sub"), 0},
      {"directory_named_like_a_program", dir("sub.exe"), 0},
      {"missing", root_ + "/missing", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_executable(c.path.c_str()), c.want);
  }
  EXPECT_EQ(check_executable(nullptr), 0);
}

// A null path traces as "(null)" and an empty one as "(empty)", one line each.
TEST_F(SearchTest, CheckExecutableTracesAbsentAndEmpty) {
  debug_enabled = true;
  testing::internal::CaptureStderr();
  check_executable(nullptr);
  check_executable("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("t:") + test_label + ":369: (check_executable): (null)\n" +
                "t:" + test_label + ":369: (check_executable): (empty)\n");
}

// Neither name reaches check_executable: the one trace line comes from find_executable itself.
TEST_F(SearchTest, AbsentOrEmptyNameGivesNothingAfterOneTraceLine) {
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    debug_enabled = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_executable(name, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("t:") + test_label +
                  ":414: (find_executable): " + (name ? "(empty)" : "(null)") + "\n");
  }
}

// An absolute name, with a leading '/' or a drive, is tried as written first; after that, a name
// holding a '/' is tried only under the current directory, and any other goes through each PATH
// entry in order and then the current directory, an empty entry also standing for it. Entries are
// used untrimmed with '/' appended, the first passing candidate ends the search, and a name not
// ending in lower-case ".exe" is tried plain and then suffixed at each place.
TEST_F(SearchTest, SearchOrder) {
  const std::string a = dir("a"), b = dir("b");
  struct Case {
    const char* name;
    std::vector<std::string> files;  // created before the search, relative to the root; "d/" a
                                     // directory, ":0644" a mode
    const char* path;                // PATH, with %A and %B for the two directories; null: unset
    const char* argv0;               // %R for the root
    std::string want;                // found path, %R for the root; "<null>" for none
    std::vector<std::string> tried;  // every candidate in order
  };
  const Case cases[] = {
      {"absolute_found", {"a/p.exe"}, "%B", "%R/a/p.exe", "%R/a/p.exe", {"%R/a/p.exe"}},
      {"first_path_entry_wins", {"a/p.exe", "b/p.exe"}, "%A;%B", "p.exe", "%A/p.exe", {"%A/p.exe"}},
      {"path_before_current_directory",
       {"b/p.exe", "p.exe"},
       "%A;%B",
       "p.exe",
       "%B/p.exe",
       {"%A/p.exe", "%B/p.exe"}},
      {"leading_empty_entry_is_current_directory",
       {"p.exe", "a/p.exe"},
       ";%A",
       "p.exe",
       "%R/p.exe",
       {"%R/p.exe"}},
      {"empty_entry_in_the_middle",
       {"b/p.exe"},
       "%A;;%B;",
       "p.exe",
       "%B/p.exe",
       {"%A/p.exe", "%R/p.exe", "%B/p.exe"}},
      {"path_unset", {"p.exe"}, nullptr, "p.exe", "%R/p.exe", {"%R/p.exe"}},
      {"path_empty", {"p.exe"}, "", "p.exe", "%R/p.exe", {"%R/p.exe"}},
      {"entries_used_as_written",
       {},
       " %A ;%B/",
       "p.exe",
       "<null>",
       {" %A /p.exe", "%B//p.exe", "%R/p.exe"}},
      {"slash_skips_path", {"a/p.exe"}, "%R", "a/p.exe", "%R/a/p.exe", {"%R/a/p.exe"}},
      {"backslash_does_not",
       {"a/sub\\p.exe"},
       "%B;%A",
       "sub\\p.exe",
       "%A/sub\\p.exe",
       {"%B/sub\\p.exe", "%A/sub\\p.exe"}},
      {"drive_absolute_found", {"D:/x/p.exe"}, "%A", "D:/x/p.exe", "D:/x/p.exe", {"D:/x/p.exe"}},
      {"drive_absolute_missing", {}, "%A", "D:/x/p.exe", "<null>", {"D:/x/p.exe", "%R/D:/x/p.exe"}},
      {"absolute_missing_goes_on",
       {},
       "%A",
       "/nowhere/p.exe",
       "<null>",
       {"/nowhere/p.exe", "%R//nowhere/p.exe"}},
      {"drive_backslashes_through_path",
       {},
       "%A",
       "D:\\x\\p.exe",
       "<null>",
       {"D:\\x\\p.exe", "%A/D:\\x\\p.exe", "%R/D:\\x\\p.exe"}},
      {"not_executable_is_skipped",
       {"a/p.exe:0644", "b/p.exe"},
       "%A;%B",
       "p.exe",
       "%B/p.exe",
       {"%A/p.exe", "%B/p.exe"}},
      // A name typed without ".exe": the suffixed candidate comes at the same place.
      {"missing_suffix_found_in_first_entry",
       {"a/p.exe", "b/p"},
       "%A;%B",
       "p",
       "%A/p.exe",
       {"%A/p", "%A/p.exe"}},
      {"missing_suffix_plain_name_first", {"a/p", "a/p.exe"}, "%A", "p", "%A/p", {"%A/p"}},
      {"missing_suffix_absolute",
       {"a/p.exe"},
       "%B",
       "%R/a/p",
       "%R/a/p.exe",
       {"%R/a/p", "%R/a/p.exe"}},
      {"missing_suffix_current_directory",
       {"p.exe"},
       "%A",
       "p",
       "%R/p.exe",
       {"%A/p", "%A/p.exe", "%R/p", "%R/p.exe"}},
      {"upper_case_suffix_gets_one_more_try",
       {},
       "",
       "p.EXE",
       "<null>",
       {"%R/p.EXE", "%R/p.EXE.exe"}},
      // A directory named like the program is passed over, whatever its execute bits.
      {"directory_in_earlier_entry",
       {"a/p.exe/", "b/p.exe"},
       "%A;%B",
       "p.exe",
       "%B/p.exe",
       {"%A/p.exe", "%B/p.exe"}},
      {"directory_without_suffix_in_earlier_entry",
       {"a/p/", "b/p.exe"},
       "%A;%B",
       "p",
       "%B/p.exe",
       {"%A/p", "%A/p.exe", "%B/p", "%B/p.exe"}},
      {"directory_without_suffix_in_current_directory",
       {"p/", "p.exe"},
       "%A",
       "p",
       "%R/p.exe",
       {"%A/p", "%A/p.exe", "%R/p", "%R/p.exe"}},
  };
  // Replaces each placeholder with its directory; the values hold no '%', so a replacement is
  // never expanded again.
  auto expand = [&](std::string text) {
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"%A", a}, {"%B", b}, {"%R", root_}}) {
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 2, value);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root is emptied between cases, so files from one case never satisfy the next, and a and
    // b are made again.
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      std::filesystem::remove_all(entry.path());
    }
    dir("a");
    dir("b");
    for (const std::string& spec : c.files) {
      // A mode is marked by ":0", not by any colon, so "D:/x/p.exe" is a plain file under a root
      // directory named "D:".
      std::size_t colon = spec.rfind(":0");
      if (spec.back() == '/') {
        std::filesystem::create_directories(root_ + "/" + spec);
      } else if (colon != std::string::npos) {
        // Base 8 reads "0644" as the octal mode, which has no execute bit.
        file(spec.substr(0, colon), std::strtoul(spec.c_str() + colon + 1, nullptr, 8));
      } else {
        file(spec);
      }
    }
    if (c.path != nullptr)
      setenv("PATH", expand(c.path).c_str(), 1);
    else
      unsetenv("PATH");
    std::string found;
    std::vector<std::string> tried = candidates_tried(expand(c.argv0).c_str(), &found);
    EXPECT_EQ(found, expand(c.want));
    std::vector<std::string> want_tried;
    for (const std::string& t : c.tried) want_tried.push_back(expand(t));
    EXPECT_EQ(tried, want_tried);
  }
}

// The first PATH ends in empty entries, which stand for the current directory, so it is read
// during the walk; the second has none, so it is read only for the last candidate, and the two
// failures come from different places.
TEST_F(SearchTest, CurrentDirectoryTooLongIsFatal) {
  // 260 UTF-16 units hold the current directory with its terminator, and an ASCII character is
  // one unit: go deeper than that.
  std::string deep = root_;
  // Components are added until the path reaches 300 characters, each made before the next because
  // mkdir creates a single level.
  while (deep.size() < 300) {
    deep += "/dddddddddddddddddddddddddddddddddddddddd";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  const std::string prefix = std::string("^t:") + test_label;
  setenv("PATH", "/nonexistent;;", 1);
  // EXPECT_EXIT runs the search in a child process, so its exit with code 1 and the text of ERANGE
  // ends only the child.
  EXPECT_EXIT(find_executable("p.exe", nullptr), testing::ExitedWithCode(1),
              prefix + ":468: FATAL: getcwd failed: Numerical result out of range\\.\n$");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EXIT(find_executable("p.exe", nullptr), testing::ExitedWithCode(1),
              prefix + ":494: FATAL: getcwd failed: Numerical result out of range\\.\n$");
  // A name found before the current directory is needed never reads it.
  file("a/p.exe");
  setenv("PATH", (root_ + "/a").c_str(), 1);
  EXPECT_EQ(take(find_executable("p.exe", nullptr)), root_ + "/a/p.exe");
}

// Given the running file's identity, only a candidate that is that same file passes, and the path
// returned keeps the candidate's spelling: the link in l names b/p.exe and comes back as %L/p.exe.
// An absolute name of another copy fails, its current-directory form names nothing, and the result
// is null.
TEST_F(SearchTest, OnlyTheRunningFilePasses) {
  // Copies of one program in two PATH directories and in the current directory, the running one
  // among them; a link to it names it too.
  const std::string a = dir("a"), b = dir("b");
  file("a/p.exe");
  file("b/p.exe");
  file("p.exe");
  dir("l");
  ASSERT_EQ(symlink((root_ + "/b/p.exe").c_str(), (root_ + "/l/p.exe").c_str()), 0);
  struct Case {
    const char* name;
    const char* running;  // relative to the root
    const char* path;     // %A, %B, %L for the directories
    const char* argv0;
    const char* want;  // %R for the root; "<null>" for none
  };
  const Case cases[] = {
      {"earlier_copy_on_path_passed_over", "p.exe", "%A;%B", "p.exe", "%R/p.exe"},
      {"first_copy_is_the_running_one", "a/p.exe", "%A;%B", "p.exe", "%A/p.exe"},
      {"later_copy_on_path", "b/p.exe", "%A;%B", "p.exe", "%B/p.exe"},
      {"through_a_link", "b/p.exe", "%A;%L", "p.exe", "%L/p.exe"},
      {"absolute_name_of_another_copy", "p.exe", "%B", "%A/p.exe", "<null>"},
      {"without_suffix", "b/p.exe", "%A;%B", "p", "%B/p.exe"},
      {"no_candidate_is_it", "a/p.exe", "%B", "q/p.exe", "<null>"},
  };
  auto expand = [&](std::string text) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"%A", a},
                              {"%B", b},
                              {"%L", root_ + "/l"},
                              {"%R", root_}}) {
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 2, value);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_file_id running;
    // The identity is read from the running copy's path; without it no case could pass, so the
    // test stops.
    ASSERT_TRUE(platform_file_identity((root_ + "/" + c.running).c_str(), &running));
    setenv("PATH", expand(c.path).c_str(), 1);
    std::string found;
    // The trace is dropped; only the found path is checked.
    candidates_tried(expand(c.argv0).c_str(), &found, &running);
    EXPECT_EQ(found, expand(c.want));
  }
}

// When no candidate is the running file, find_running_executable gives the path of the running
// program itself.
TEST_F(SearchTest, RunningExecutableWhenNoCandidateIsIt) {
  // The running file here is the test program; a program of the same name elsewhere, and a name
  // that leads nowhere, give its path.
  char own[4096];
  // readlink writes no terminator, so one byte is kept free and the terminator is added after the
  // returned length.
  ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
  ASSERT_GT(length, 0);
  own[length] = '\0';
  const std::string base = last_path_component(own);
  file("a/" + base);
  setenv("PATH", (root_ + "/a").c_str(), 1);
  // A same-named file in PATH that is another file, a relative path with a directory part, and a
  // name found nowhere all fall back to the test program's own path.
  for (const std::string& name : {base, std::string("elsewhere/") + base, std::string("nothing")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(take(find_running_executable(name.c_str())), own);
  }
}

// follow_links changes a path only when its last component is a link leading into another
// directory; then the end of any chain comes back, a relative target resolved against the link's
// directory. Otherwise the spelling stays, dots and doubled slashes included, as for a missing
// file, a relative path, a link within its own directory or a file reached through a linked
// directory.
TEST_F(SearchTest, FollowLinks) {
  dir("real");
  dir("other");
  file("real/p.exe");
  file("other/tool-1.exe");
  auto link = [&](const std::string& target, const std::string& relative) {
    std::filesystem::create_directories(
        std::filesystem::path(root_ + "/" + relative).parent_path());
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + relative).c_str()), 0);
  };
  link(root_ + "/real/p.exe", "l/p.exe");
  link("../real/p.exe", "relative/p.exe");
  link(root_ + "/l/p.exe", "chain/p.exe");
  // This target lies in the link's own directory, so following it changes nothing.
  link("tool-1.exe", "other/tool.exe");
  // A link to a directory, not to a file: a file reached through it keeps the link's path.
  link(root_ + "/real", "dirlink");
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"no_link_keeps_its_spelling", root_ + "/real/./p.exe", root_ + "/real/./p.exe"},
      {"dots_and_doubled_slashes_stay", root_ + "//other/../real/p.exe",
       root_ + "//other/../real/p.exe"},
      {"relative_path_stays", "real/p.exe", "real/p.exe"},
      {"link_to_another_directory", root_ + "/l/p.exe", root_ + "/real/p.exe"},
      {"relative_link", root_ + "/relative/p.exe", root_ + "/real/p.exe"},
      {"chain_of_links", root_ + "/chain/p.exe", root_ + "/real/p.exe"},
      {"link_in_the_same_directory_changes_nothing", root_ + "/other/tool.exe",
       root_ + "/other/tool.exe"},
      {"linked_directory_has_the_same_neighbours", root_ + "/dirlink/p.exe",
       root_ + "/dirlink/p.exe"},
      {"missing", root_ + "/missing/p.exe", root_ + "/missing/p.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take(follow_links(c.path.c_str())), c.want);
  }
}

}  // namespace
