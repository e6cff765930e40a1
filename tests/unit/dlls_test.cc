// The resolution of a program's DLLs in a scratch tree of small images: the loader's order,
// known DLLs and API sets, shadowed copies, missing entry points, delay-loaded DLLs and cycles.
#include "loader/dlls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pe_fixtures.h"
#include "take.h"

namespace {

// A tree of the places the loader searches, each a folder of the root: app (the program's own),
// sys, win, cwd, p1 and p2 (PATH, in that order).
class ResolveTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qn-dlls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* place : {"app", "sys", "win", "cwd", "p1", "p2"}) {
      std::filesystem::create_directory(root_ + "/" + place);
    }
    place("app.exe", "app/app.exe");
    place("kernel32.dll", "sys/KERNEL32.dll");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The fixture `image` at `where`, relative to the root.
  void place(const std::string& image, const std::string& where) {
    std::filesystem::copy_file(pe_fixture_path(image), root_ + "/" + where,
                               std::filesystem::copy_options::overwrite_existing);
  }

  struct Outcome {
    bool complete;
    std::string out;
    std::string problem;
  };

  Outcome resolve(const std::string& path = "%R/p1;%R/p2") {
    std::string app = root_ + "/app", sys = root_ + "/sys", win = root_ + "/win";
    std::string cwd = root_ + "/cwd", search_path = expand(path);
    dll_search search = {app.c_str(), sys.c_str(), win.c_str(), cwd.c_str(), search_path.c_str()};
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    char* problem = nullptr;
    Outcome outcome;
    outcome.complete = resolve_dlls((root_ + "/app/app.exe").c_str(), search, out, &problem);
    std::fclose(out);
    outcome.out = take(text);
    outcome.problem = take(problem);
    return outcome;
  }

  std::string expand(std::string text) {
    for (std::size_t at; (at = text.find("%R")) != std::string::npos;) text.replace(at, 2, root_);
    return text;
  }

  std::string root_;
};

TEST_F(ResolveTest, EverythingFound) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p2/libbar.dll");
  Outcome outcome = resolve();
  EXPECT_EQ(outcome.out, expand("app.exe => %R/app/app.exe\n"
                                "  libfoo.dll => %R/p1/libfoo.dll\n"
                                "    libbar.dll => %R/p2/libbar.dll\n"
                                "      libfoo.dll => %R/p1/libfoo.dll (see above)\n"
                                "  KERNEL32.dll => %R/sys/KERNEL32.dll (known DLL)\n"
                                "  api-ms-win-crt-runtime-l1-1-0.dll => API set\n"
                                "  libdelay.dll => not found (delay-loaded)\n"));
  // A delay-loaded DLL is not needed at the start.
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(outcome.problem, "<null>");
}

TEST_F(ResolveTest, MissingDllUnderItsImporter) {
  place("libfoo.dll", "p1/libfoo.dll");
  Outcome outcome = resolve();
  EXPECT_NE(outcome.out.find(expand("  libfoo.dll => %R/p1/libfoo.dll\n"
                                    "    libbar.dll => not found\n")),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(outcome.problem, "libbar.dll, imported by libfoo.dll, is not found");
}

TEST_F(ResolveTest, SearchOrder) {
  // The program's own folder, the system folder, the Windows folder, the current one, then PATH;
  // each later copy is shadowed, and a folder named twice counts once.
  struct Case {
    const char* name;
    std::vector<std::string> places;
    const char* path;
    std::string want;
  };
  const Case cases[] = {
      {"program_folder_first",
       {"app", "sys", "win", "cwd", "p1"},
       "%R/p1",
       "libbar.dll => %R/app/libbar.dll\n"
       "      shadowed: %R/sys/libbar.dll\n      shadowed: %R/win/libbar.dll\n"
       "      shadowed: %R/cwd/libbar.dll\n      shadowed: %R/p1/libbar.dll\n"},
      {"system_before_windows",
       {"win", "sys"},
       "%R/p1",
       "libbar.dll => %R/sys/libbar.dll\n"
       "      shadowed: %R/win/libbar.dll\n"},
      {"current_before_path",
       {"p1", "cwd"},
       "%R/p1",
       "libbar.dll => %R/cwd/libbar.dll\n"
       "      shadowed: %R/p1/libbar.dll\n"},
      {"path_in_its_order",
       {"p1", "p2"},
       "%R/p2;%R/p1",
       "libbar.dll => %R/p2/libbar.dll\n"
       "      shadowed: %R/p1/libbar.dll\n"},
      {"same_folder_twice", {"p1"}, "%R/p1;;%R/p1/;%R/p1", "libbar.dll => %R/p1/libbar.dll\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* place_name : {"app", "sys", "win", "cwd", "p1", "p2"}) {
      std::filesystem::remove(root_ + "/" + place_name + "/libbar.dll");
    }
    for (const std::string& where : c.places) place("libbar.dll", where + "/libbar.dll");
    place("libfoo.dll", "app/libfoo.dll");
    Outcome outcome = resolve(c.path);
    std::size_t line = outcome.out.find("    libbar.dll => ");
    ASSERT_NE(line, std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.substr(line + 4, expand(c.want).size()), expand(c.want));
    EXPECT_TRUE(outcome.complete) << outcome.out;
  }
}

TEST_F(ResolveTest, ShadowingCopyThatLacksEntryPoints) {
  // An older libfoo.dll beside the program wins over the one on PATH, and lacks foo_close, which
  // the program imports, and the ordinal 3, which libbar.dll imports.
  place("libfoo_old.dll", "app/libfoo.dll");
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p2/libbar.dll");
  Outcome outcome = resolve();
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find("  KERNEL32")),
            expand("app.exe => %R/app/app.exe\n"
                   "  libfoo.dll => %R/app/libfoo.dll\n"
                   "    shadowed: %R/p1/libfoo.dll\n"
                   "    missing: foo_close\n"
                   "    libbar.dll => %R/p2/libbar.dll\n"
                   "      libfoo.dll => %R/app/libfoo.dll (see above)\n"
                   "        missing: #3\n"));
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(outcome.problem, expand("the entry point foo_close, imported by app.exe, is missing "
                                    "from %R/app/libfoo.dll"));
}

TEST_F(ResolveTest, KnownDllComesFromTheSystemFolder) {
  place("kernel32.dll", "app/KERNEL32.dll");
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  Outcome outcome = resolve();
  EXPECT_NE(outcome.out.find(expand("  KERNEL32.dll => %R/sys/KERNEL32.dll (known DLL)\n"
                                    "    shadowed: %R/app/KERNEL32.dll\n")),
            std::string::npos)
      << outcome.out;
}

TEST_F(ResolveTest, WhatADelayLoadedDllNeedsIsNotNeededAtTheStart) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  place("libdelay.dll", "p1/libdelay.dll");
  Outcome outcome = resolve();
  EXPECT_NE(outcome.out.find(expand("  libdelay.dll => %R/p1/libdelay.dll (delay-loaded)\n"
                                    "    libmissing.dll => not found\n")),
            std::string::npos)
      << outcome.out;
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(outcome.problem, "<null>");
}

TEST_F(ResolveTest, UnreadableImages) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("broken_truncated_tables.dll", "p1/libbar.dll");
  Outcome outcome = resolve();
  EXPECT_NE(outcome.out.find(expand("    libbar.dll => %R/p1/libbar.dll (unreadable)\n")),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(outcome.problem, expand("libbar.dll, imported by libfoo.dll, is unreadable: "
                                    "%R/p1/libbar.dll"));
  // The program itself.
  place("broken_signature.dll", "app/app.exe");
  outcome = resolve();
  EXPECT_EQ(outcome.out, expand("app.exe => %R/app/app.exe (unreadable)\n"));
  EXPECT_FALSE(outcome.complete);
  std::filesystem::remove(root_ + "/app/app.exe");
  outcome = resolve();
  EXPECT_EQ(outcome.out, "app.exe => not found\n");
  EXPECT_EQ(outcome.problem, expand("%R/app/app.exe is not found"));
}

TEST_F(ResolveTest, WithoutOutputOnlyTheProblem) {
  place("libfoo_old.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  std::string app = root_ + "/app", path = root_ + "/p1";
  dll_search search = {app.c_str(), nullptr, "", nullptr, path.c_str()};
  char* problem = nullptr;
  EXPECT_FALSE(resolve_dlls((app + "/app.exe").c_str(), search, nullptr, &problem));
  EXPECT_EQ(take(problem), expand("the entry point foo_close, imported by app.exe, is missing from "
                                  "%R/p1/libfoo.dll"));
}

}  // namespace
