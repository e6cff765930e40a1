// The model of the loader in a scratch tree of small images: its order, known DLLs and API sets,
// shadowed copies and copies of another machine, directories in the way, names with paths,
// missing entry points and forwarders, delay-loaded DLLs, cycles and deep chains, the list and
// the first blocker of each kind.
#include "loader/dlls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loader/dll_list.h"
#include "pe_fixtures.h"
#include "take.h"

namespace {

constexpr int dll_not_found = static_cast<int>(0xC0000135);
constexpr int entry_point_not_found = static_cast<int>(0xC0000139);
constexpr int ordinal_not_found = static_cast<int>(0xC0000138);

// A tree of the places the loader searches, each a folder of the root: app (the program's own),
// sys, sys16, win, cwd, p1 and p2 (PATH, in that order); and the API sets of api_sets.bin, whose
// host ucrtbase.dll lies in sys.
class ResolveTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qn-dlls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* place : {"app", "sys", "sys16", "win", "cwd", "p1", "p2"}) {
      std::filesystem::create_directory(root_ + "/" + place);
    }
    place("app.exe", "app/app.exe");
    place("kernel32.dll", "sys/KERNEL32.dll");
    place("ucrtbase.dll", "sys/ucrtbase.dll");
    api_sets_ = pe_fixture("api_sets.bin");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The fixture `image` at `where`, relative to the root.
  void place(const std::string& image, const std::string& where) {
    std::filesystem::copy_file(pe_fixture_path(image), root_ + "/" + where,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The fixture `image` at `where`, with the name it imports in place of its placeholder.
  void place_importing(const std::string& image, const std::string& where,
                       const std::string& name) {
    std::vector<unsigned char> bytes = pe_fixture(image);
    std::string placeholder(250, 'q');
    placeholder += ".dll";
    auto at = std::search(bytes.begin(), bytes.end(), placeholder.begin(), placeholder.end());
    ASSERT_NE(at, bytes.end());
    ASSERT_LT(name.size(), placeholder.size());
    std::fill(at, at + placeholder.size(), 0);
    std::copy(name.begin(), name.end(), at);
    std::ofstream(root_ + "/" + where, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  dll_search search(const std::string& path_list, const char* configured = nullptr,
                    bool api_sets = true) {
    paths_ = {root_ + "/app", root_ + "/sys", root_ + "/sys16",
              root_ + "/win", root_ + "/cwd", expand(path_list)};
    return {paths_[0].c_str(),
            paths_[1].c_str(),
            paths_[2].c_str(),
            paths_[3].c_str(),
            paths_[4].c_str(),
            paths_[5].c_str(),
            configured,
            nullptr,
            api_sets ? api_sets_.data() : nullptr,
            api_sets ? api_sets_.size() : 0,
            /* system_provides */ nullptr,
            /* system_seen */ nullptr,
            /* own_system */ nullptr};
  }

  struct Outcome {
    bool complete;
    std::string out;
  };

  Outcome list(const std::string& path_list = "%R/p1;%R/p2", const char* configured = nullptr,
               const std::string& program = "app/app.exe") {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    Outcome outcome;
    outcome.complete =
        list_dlls((root_ + "/" + program).c_str(), search(path_list, configured), out);
    std::fclose(out);
    outcome.out = take(text);
    return outcome;
  }

  std::string blocker(int status, const std::string& path_list = "%R/p1;%R/p2",
                      const std::string& program = "app/app.exe") {
    return take(find_load_blocker((root_ + "/" + program).c_str(), search(path_list), status));
  }

  std::string expand(std::string text) {
    for (std::size_t at; (at = text.find("%R")) != std::string::npos;) text.replace(at, 2, root_);
    return text;
  }

  // The lines of `listing` from the one that begins with `start` up to the next one indented no
  // deeper than it.
  static std::string block(const std::string& listing, const std::string& start) {
    std::size_t from = listing.find(start);
    if (from == std::string::npos) return "<no line " + start + ">";
    std::size_t indent = start.find_first_not_of(' ');
    std::size_t end = listing.find('\n', from);
    while (end != std::string::npos && end + 1 < listing.size() &&
           listing.find_first_not_of(' ', end + 1) > end + 1 + indent) {
      end = listing.find('\n', end + 1);
    }
    return listing.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
  }

  std::string root_;
  std::vector<std::string> paths_;
  std::vector<unsigned char> api_sets_;
};

TEST_F(ResolveTest, EverythingFoundEachDllOnce) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p2/libbar.dll");
  Outcome outcome = list();
  EXPECT_EQ(
      outcome.out,
      expand("app.exe => %R/app/app.exe (64-bit)\n"
             "  libfoo.dll => %R/p1/libfoo.dll <- app.exe, libbar.dll\n"
             "  libbar.dll => %R/p2/libbar.dll <- libfoo.dll\n"
             "  KERNEL32.dll => %R/sys/KERNEL32.dll (known DLL) <- app.exe\n"
             "  api-ms-win-crt-runtime-l1-1-0.dll => API set of ucrtbase.dll <- app.exe\n"
             "  ucrtbase.dll => %R/sys/ucrtbase.dll <- api-ms-win-crt-runtime-l1-1-0.dll\n"
             "  libdelay.dll => not found in the search order (delay-loaded) <- app.exe\n"
             "search order: %R/app; %R/sys; %R/sys16; %R/win; %R/cwd; %R/p1;%R/p2\n"
             "summary: DLLs 6, found 5, not found 1, unreadable 0, missing entry points 0\n"));
  // A delay-loaded DLL is not needed at the start.
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(blocker(dll_not_found), "<null>");
}

TEST_F(ResolveTest, MissingDll) {
  place("libfoo.dll", "p1/libfoo.dll");
  Outcome outcome = list();
  EXPECT_NE(outcome.out.find("  libbar.dll => not found in the search order <- libfoo.dll\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(blocker(dll_not_found), "libbar.dll, imported by libfoo.dll, is not found");
}

TEST_F(ResolveTest, SearchOrder) {
  // The program's own folder, the system folder, the 16-bit system folder, the Windows folder, the
  // current one, then PATH; each later copy is shadowed, and a folder named twice counts once.
  struct Case {
    const char* name;
    std::vector<std::string> places;
    const char* path;
    std::string want;
  };
  const Case cases[] = {
      {"program_folder_first",
       {"app", "sys", "sys16", "win", "cwd", "p1"},
       "%R/p1",
       "  libbar.dll => %R/app/libbar.dll <- libfoo.dll\n"
       "    shadowed: %R/sys/libbar.dll\n    shadowed: %R/sys16/libbar.dll\n"
       "    shadowed: %R/win/libbar.dll\n    shadowed: %R/cwd/libbar.dll\n"
       "    shadowed: %R/p1/libbar.dll\n"},
      {"system_before_windows",
       {"win", "sys"},
       "%R/p1",
       "  libbar.dll => %R/sys/libbar.dll <- libfoo.dll\n"
       "    shadowed: %R/win/libbar.dll\n"},
      {"16_bit_system_between_system_and_windows",
       {"win", "sys16"},
       "%R/p1",
       "  libbar.dll => %R/sys16/libbar.dll <- libfoo.dll\n"
       "    shadowed: %R/win/libbar.dll\n"},
      {"current_before_path",
       {"p1", "cwd"},
       "%R/p1",
       "  libbar.dll => %R/cwd/libbar.dll <- libfoo.dll\n"
       "    shadowed: %R/p1/libbar.dll\n"},
      {"path_in_its_order",
       {"p1", "p2"},
       "%R/p2;%R/p1",
       "  libbar.dll => %R/p2/libbar.dll <- libfoo.dll\n"
       "    shadowed: %R/p1/libbar.dll\n"},
      {"same_folder_twice_and_written_otherwise",
       {"p1"},
       "%R/p1;;%R/p1/;%R/./p1",
       "  libbar.dll => %R/p1/libbar.dll <- libfoo.dll\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* place_name : {"app", "sys", "sys16", "win", "cwd", "p1", "p2"}) {
      std::filesystem::remove(root_ + "/" + place_name + "/libbar.dll");
    }
    for (const std::string& where : c.places) place("libbar.dll", where + "/libbar.dll");
    place("libfoo.dll", "app/libfoo.dll");
    Outcome outcome = list(c.path);
    EXPECT_EQ(block(outcome.out, "  libbar.dll => "), expand(c.want)) << outcome.out;
    EXPECT_TRUE(outcome.complete) << outcome.out;
  }
}

TEST_F(ResolveTest, ShadowingCopyThatLacksEntryPoints) {
  // An older libfoo.dll beside the program wins over the one on PATH, and lacks foo_close, which
  // the program imports, and the ordinal 3, which libbar.dll imports.
  place("libfoo_old.dll", "app/libfoo.dll");
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p2/libbar.dll");
  Outcome outcome = list();
  EXPECT_EQ(block(outcome.out, "  libfoo.dll => "),
            expand("  libfoo.dll => %R/app/libfoo.dll <- app.exe, libbar.dll\n"
                   "    shadowed: %R/p1/libfoo.dll\n"
                   "    missing: #3 <- libbar.dll\n"
                   "    missing: foo_close <- app.exe\n"));
  EXPECT_NE(outcome.out.find("missing entry points 2\n"), std::string::npos) << outcome.out;
  EXPECT_FALSE(outcome.complete);
  // The loader checks a DLL's own imports (libbar's ordinal) before its importer's; the status
  // says which kind of thing was missing.
  EXPECT_EQ(blocker(ordinal_not_found),
            expand("the ordinal 3, imported by libbar.dll, is missing from %R/app/libfoo.dll"));
  EXPECT_EQ(blocker(entry_point_not_found),
            expand("the entry point foo_close, imported by app.exe, is missing from "
                   "%R/app/libfoo.dll"));
  // A status of another kind gets the first blocker there is.
  EXPECT_EQ(blocker(dll_not_found),
            expand("the ordinal 3, imported by libbar.dll, is missing from %R/app/libfoo.dll"));
}

TEST_F(ResolveTest, KnownDllComesFromTheSystemFolderAndIsNotFollowed) {
  place("kernel32.dll", "app/KERNEL32.dll");
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  // A system KERNEL32.dll that lacks ExitProcess and imports a DLL that is nowhere: what it
  // imports is the system's business, what the program takes from it is not.
  place("libdelay.dll", "sys/KERNEL32.dll");
  Outcome outcome = list();
  EXPECT_EQ(block(outcome.out, "  KERNEL32.dll => "),
            expand("  KERNEL32.dll => %R/sys/KERNEL32.dll (known DLL) <- app.exe\n"
                   "    shadowed: %R/app/KERNEL32.dll\n"
                   "    missing: ExitProcess <- app.exe\n"));
  EXPECT_EQ(outcome.out.find("libmissing"), std::string::npos) << outcome.out;
}

TEST_F(ResolveTest, WhatADelayLoadedDllNeedsIsNotNeededAtTheStart) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  place("libdelay.dll", "p1/libdelay.dll");
  Outcome outcome = list();
  EXPECT_NE(outcome.out.find(expand("  libdelay.dll => %R/p1/libdelay.dll (delay-loaded) <- "
                                    "app.exe\n")),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("  libmissing.dll => not found in the search order (delay-loaded) <- "
                             "libdelay.dll\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(blocker(dll_not_found), "<null>");
}

TEST_F(ResolveTest, UnreadableImages) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("broken_truncated_tables.dll", "p1/libbar.dll");
  // An unreadable copy wins, as the loader stops at it.
  place("libbar.dll", "p2/libbar.dll");
  Outcome outcome = list();
  EXPECT_EQ(block(outcome.out, "  libbar.dll => "),
            expand("  libbar.dll => %R/p1/libbar.dll (unreadable: the delay-load table at 0x1200 "
                   "is not in the file) <- libfoo.dll\n"
                   "    shadowed: %R/p2/libbar.dll\n"));
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(blocker(dll_not_found),
            expand("libbar.dll, imported by libfoo.dll, is unreadable: %R/p1/libbar.dll: the "
                   "delay-load table at 0x1200 is not in the file"));
  // The program itself.
  place("broken_signature.dll", "app/app.exe");
  outcome = list();
  EXPECT_EQ(outcome.out,
            expand("app.exe => %R/app/app.exe (unreadable: no PE header at 0x40)\n"
                   "search order: %R/app; %R/sys; %R/sys16; %R/win; %R/cwd; %R/p1;%R/p2\n"
                   "summary: DLLs 0, found 0, not found 0, unreadable 0, missing entry points "
                   "0\n"));
  EXPECT_FALSE(outcome.complete);
  // A missing program is named with its path.
  std::filesystem::remove(root_ + "/app/app.exe");
  outcome = list();
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
            expand("app.exe => %R/app/app.exe (not found)\n"));
  EXPECT_EQ(blocker(dll_not_found), expand("%R/app/app.exe is not found"));
}

TEST_F(ResolveTest, CopiesOfAnotherMachineArePassedOver) {
  // A 32-bit program: the 64-bit libfoo.dll first on PATH is passed over for the 32-bit one.
  place("app32.exe", "app/app32.exe");
  place("kernel32.dll", "p1/libfoo.dll");
  place("libfoo32.dll", "p2/libfoo.dll");
  Outcome outcome = list("%R/p1;%R/p2", nullptr, "app/app32.exe");
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
            expand("app32.exe => %R/app/app32.exe (32-bit)\n"));
  EXPECT_EQ(block(outcome.out, "  libfoo.dll => "),
            expand("  libfoo.dll => %R/p2/libfoo.dll <- app32.exe\n"
                   "    skipped: %R/p1/libfoo.dll (64-bit)\n"));
  // The system's KERNEL32.dll is 64-bit here too: only the 32-bit one would do.
  EXPECT_EQ(block(outcome.out, "  KERNEL32.dll => "),
            expand("  KERNEL32.dll => not found in the search order <- app32.exe\n"
                   "    skipped: %R/sys/KERNEL32.dll (64-bit)\n"));
  // With only copies of the other width, the DLL is not found, and the line names one.
  std::filesystem::remove(root_ + "/p2/libfoo.dll");
  EXPECT_EQ(blocker(dll_not_found, "%R/p1;%R/p2", "app/app32.exe"),
            expand("libfoo.dll, imported by app32.exe, is not found: %R/p1/libfoo.dll is 64-bit, "
                   "and app32.exe is 32-bit"));
}

TEST_F(ResolveTest, DirectoryNamedLikeTheDllStopsTheSearch) {
  std::filesystem::create_directory(root_ + "/app/libfoo.dll");
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  Outcome outcome = list();
  EXPECT_EQ(block(outcome.out, "  libfoo.dll => "),
            expand("  libfoo.dll => %R/app/libfoo.dll (a directory) <- app.exe\n"
                   "    shadowed: %R/p1/libfoo.dll\n"));
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(blocker(dll_not_found),
            expand("libfoo.dll, imported by app.exe, is not found: %R/app/libfoo.dll is a "
                   "directory"));
}

TEST_F(ResolveTest, NamesWithAPath) {
  // An absolute name is that file, wherever the search would look; a relative one with a
  // separator is looked for under each place of the search, as it is written. A DLL loaded by
  // its path is the one that a later import of its file's name takes (libfoo.dll's here).
  std::filesystem::create_directory(root_ + "/elsewhere");
  place("libbar.dll", "elsewhere/libbar.dll");
  place("libbar.dll", "p1/libbar.dll");
  place("libfoo.dll", "p2/libfoo.dll");
  place_importing("app_placeholder.exe", "app/app.exe", root_ + "/elsewhere/libbar.dll");
  Outcome outcome = list();
  EXPECT_EQ(block(outcome.out, "  " + root_),
            expand("  %R/elsewhere/libbar.dll => %R/elsewhere/libbar.dll <- app.exe, libfoo.dll\n"
                   "    missing: x <- app.exe\n"));
  EXPECT_EQ(outcome.out.find("  libbar.dll"), std::string::npos) << outcome.out;
  std::filesystem::create_directory(root_ + "/p2/sub");
  place("libfoo.dll", "p2/sub/libfoo.dll");
  place_importing("app_placeholder.exe", "app/app.exe", "sub/libfoo.dll");
  EXPECT_EQ(block(list().out, "  sub/"),
            expand("  sub/libfoo.dll => %R/p2/sub/libfoo.dll <- app.exe, libbar.dll\n"
                   "    missing: x <- app.exe\n"));
  place_importing("app_placeholder.exe", "app/app.exe", root_ + "/nowhere/libbar.dll");
  EXPECT_EQ(blocker(dll_not_found),
            expand("%R/nowhere/libbar.dll, imported by app.exe, is not found"));
}

TEST_F(ResolveTest, Forwarders) {
  place("app_forwards.exe", "app/app.exe");
  place("libfwd.dll", "p1/libfwd.dll");
  place("libbar.dll", "p1/libbar.dll");
  place("libfoo.dll", "p1/libfoo.dll");
  Outcome outcome = list();
  // The DLL a forwarder names is loaded as if imported by the DLL that forwards.
  EXPECT_EQ(block(outcome.out, "  libfwd.dll => "),
            expand("  libfwd.dll => %R/p1/libfwd.dll <- app.exe\n"
                   "    missing: fwd_missing <- app.exe (forwarded to libbar.nothing)\n"
                   "    missing: fwd_no_dll <- app.exe (forwarded to libnone.x)\n"
                   "    missing: fwd_loop <- app.exe (forwarded to libfwd.fwd_loop)\n"));
  EXPECT_NE(
      outcome.out.find(expand("  libbar.dll => %R/p1/libbar.dll <- libfwd.dll, libfoo.dll\n")),
      std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("  libnone.dll => not found in the search order <- libfwd.dll\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(blocker(entry_point_not_found),
            expand("the entry point fwd_missing, imported by app.exe, is forwarded by "
                   "%R/p1/libfwd.dll to libbar.nothing, which is missing"));
  EXPECT_EQ(blocker(dll_not_found), "libnone.dll, imported by libfwd.dll, is not found");
}

TEST_F(ResolveTest, NamesAreWrittenWithTheirControlCharactersEscaped) {
  // In the list; the blocker's text is a diagnostic line's, which escapes it as it is written.
  place("app_line_feed.exe", "app/app.exe");
  Outcome outcome = list();
  EXPECT_NE(outcome.out.find(
                "  evil\\x0a\\x01name.dll\\x7f => not found in the search order <- app.exe\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(blocker(dll_not_found), "evil\n\x01name.dll\x7f, imported by app.exe, is not found");
}

TEST_F(ResolveTest, ConfiguredDirectoriesThatDoNotExistAreNoted) {
  place("libfoo.dll", "p1/libfoo.dll");
  place("libbar.dll", "p1/libbar.dll");
  std::string configured = expand("%R/p1;%R/gone/lib;%R/p1;%R/gone/lib;%R/gone/bin;");
  Outcome outcome = list("%R/p1", configured.c_str());
  std::string notes = outcome.out.substr(outcome.out.find("note: "));
  EXPECT_EQ(notes.substr(0, notes.find("summary: ")),
            expand("note: the configured directory %R/gone/lib does not exist\n"
                   "note: the configured directory %R/gone/bin does not exist\n"));
}

TEST_F(ResolveTest, ChainDeeperThanAnyStack) {
  // Each DLL imports the next; the last one's is missing. The walk holds its place in a list of
  // its own, not on the stack.
  constexpr int depth = 4000;
  std::filesystem::create_directory(root_ + "/chain");
  auto name = [](int n) { return "link" + std::to_string(n) + ".dll"; };
  place_importing("app_placeholder.exe", "app/app.exe", name(0));
  for (int n = 0; n < depth; ++n) {
    place_importing("link_placeholder.dll", "chain/" + name(n), name(n + 1));
  }
  std::string want = name(depth) + ", imported by " + name(depth - 1) + ", is not found";
  EXPECT_EQ(blocker(dll_not_found, "%R/chain"), want);
  Outcome outcome = list("%R/chain");
  EXPECT_FALSE(outcome.complete);
  EXPECT_NE(outcome.out.find("summary: DLLs 4001, found 4000, not found 1,"), std::string::npos)
      << outcome.out.substr(outcome.out.size() - 200);
}

}  // namespace
