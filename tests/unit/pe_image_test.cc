// The reading of a PE image: imports, delay-load imports and exports of PE32 and PE32+, the
// loader's view of its sections, and the refusal of every broken image, whole and cut at every
// length.
#include "loader/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "pe_fixtures.h"
#include "take.h"

namespace {

// "libfoo.dll: foo_open #7 | *libdelay.dll: x" ("*" for a delay-loaded DLL), then the exports:
// "exports alpha mid zeta, ordinals 1-5".
std::string describe(const pe_image& image) {
  std::string text;
  for (std::size_t n = 0; n < image.import_count; ++n) {
    const pe_import& import = image.imports[n];
    text += std::string(n > 0 ? " | " : "") + (import.delayed ? "*" : "") + import.dll + ":";
    for (std::size_t e = 0; e < import.count; ++e) {
      const pe_entry& entry = image.entries[import.first + e];
      text += entry.name != nullptr ? " " + std::string(entry.name)
                                    : " #" + std::to_string(entry.ordinal);
    }
  }
  text += "; exports";
  for (std::size_t n = 0; n < image.export_name_count; ++n) {
    text += std::string(" ") + image.export_names[n].name;
  }
  if (image.export_function_count > 0) {
    text += ", ordinals " + std::to_string(image.export_base) + "-" +
            std::to_string(image.export_base + image.export_function_count - 1);
  }
  return text;
}

unsigned read32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<unsigned>(bytes[at + 3]) << 24;
}

TEST(ReadPeImage, ReadableImages) {
  struct Case {
    const char* file;
    unsigned machine;
    const char* want;
  };
  const Case cases[] = {
      {"full64.dll", pe_machine_amd64,
       "libfoo.dll: foo_open foo_close #7 | KERNEL32.dll: ExitProcess | *libdelay.dll: "
       "delayed_call; exports alpha mid zeta, ordinals 1-5"},
      {"full32.dll", pe_machine_i386,
       "libfoo.dll: foo_open #7 | *libdelay.dll: #3; exports alpha, ordinals 1-2"},
      // An old delay-load descriptor holds addresses, not relative ones.
      {"delay_addresses32.dll", pe_machine_i386, "*libdelay.dll: x; exports"},
      {"nothing.dll", pe_machine_amd64, "; exports"},
      // Names that the table keeps out of order stay in its order, as the loader searches them.
      {"unsorted.dll", pe_machine_amd64, "; exports zeta alpha mid, ordinals 1-3"},
      {"arm64.dll", pe_machine_arm64, "; exports alpha, ordinals 1-1"},
      // Two sections at one address: the loader maps the later one over the earlier.
      {"overlap.dll", pe_machine_amd64, "libbar.dll: x; exports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<unsigned char> bytes = pe_fixture(c.file);
    pe_image image;
    ASSERT_TRUE(read_pe_image(bytes.data(), bytes.size(), &image));
    EXPECT_EQ(image.machine, c.machine);
    EXPECT_EQ(image.pe32_plus, c.machine != pe_machine_i386);
    EXPECT_EQ(describe(image), c.want);
    unsigned machine = 0;
    EXPECT_TRUE(read_pe_machine(bytes.data(), bytes.size(), &machine));
    EXPECT_EQ(machine, c.machine);
    release_pe_image(&image);
  }
}

TEST(ReadPeImage, Exports) {
  struct Case {
    const char* file;
    const char* name;
    unsigned ordinal;
    pe_export want;
    const char* forward;
  };
  const Case cases[] = {
      {"full64.dll", "alpha", 0, pe_export::present, nullptr},
      {"full64.dll", "zeta", 0, pe_export::present, nullptr},
      {"full64.dll", "Alpha", 0, pe_export::absent, nullptr},
      {"full64.dll", "alph", 0, pe_export::absent, nullptr},
      {"full64.dll", "zz", 0, pe_export::absent, nullptr},
      {"full64.dll", nullptr, 1, pe_export::present, nullptr},
      {"full64.dll", nullptr, 5, pe_export::present, nullptr},
      {"full64.dll", nullptr, 0, pe_export::absent, nullptr},
      {"full64.dll", nullptr, 6, pe_export::absent, nullptr},
      // A name is looked for at its hint (the ordinal of a name), then by the loader's binary
      // search of the table as it is: "zeta", "alpha", "mid" hides "zeta" from the search (which
      // meets "alpha", then "mid"), not from its hint.
      {"unsorted.dll", "zeta", 0, pe_export::present, nullptr},
      {"unsorted.dll", "zeta", 2, pe_export::absent, nullptr},
      {"unsorted.dll", "alpha", 0, pe_export::present, nullptr},
      {"unsorted.dll", "mid", 0, pe_export::present, nullptr},
      {"full64.dll", "zeta", 99, pe_export::present, nullptr},
      {"forwarders.dll", "alpha", 0, pe_export::present, nullptr},
      {"forwarders.dll", "beta", 0, pe_export::forwarded, "other.beta_impl"},
      {"forwarders.dll", "gamma", 0, pe_export::forwarded, "other.#3"},
      {"forwarders.dll", nullptr, 2, pe_export::forwarded, "other.beta_impl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " +
                 (c.name != nullptr ? c.name : "#" + std::to_string(c.ordinal)));
    std::vector<unsigned char> bytes = pe_fixture(c.file);
    pe_image image;
    ASSERT_TRUE(read_pe_image(bytes.data(), bytes.size(), &image));
    const char* forward = nullptr;
    EXPECT_EQ(pe_find_export(image, {c.name, c.ordinal}, &forward), c.want);
    EXPECT_STREQ(forward, c.forward);
    release_pe_image(&image);
  }
}

TEST(ReadPeImage, BrokenImagesAreRefusedWithWhereAndWhy) {
  // Each image, and why it is refused: the part, its address (an RVA, or an offset in the file
  // for the headers), and how it fails; the numbers that the fixtures set are named here.
  const struct {
    const char* file;
    const char* why;  // a regular expression of the whole text
  } cases[] = {
      {"broken_empty.dll", "no PE header at 0x0"},
      {"broken_dos_only.dll", "no PE header at 0x[0-9a-f]+"},
      {"broken_pe_offset_past_end.dll", "no PE header at 0xfffffff0"},
      {"broken_signature.dll", "no PE header at 0x[0-9a-f]+"},
      {"broken_magic.dll", "no PE header at 0x[0-9a-f]+"},
      {"broken_optional_header_size.dll",
       "the optional header at 0x[0-9a-f]+ runs past 0x[0-9a-f]+"},
      {"broken_section_count.dll", "the section table at 0x[0-9a-f]+ runs past 0x[0-9a-f]+"},
      {"broken_section_raw_pointer.dll", "a section's data at 0xffffff00 runs past 0x[0-9a-f]+"},
      {"broken_import_directory.dll", "the import table at 0x7ffffff0 is not in the file"},
      {"broken_delay_directory.dll", "the delay-load table at 0x10000 is not in the file"},
      {"broken_export_directory.dll", "the export table at 0xffffffff is not in the file"},
      {"broken_truncated_tables.dll", "the delay-load table at 0x[0-9a-f]+ is not in the file"},
      {"broken_truncated_headers.dll", "the section table at 0x[0-9a-f]+ runs past 0x[0-9a-f]+"},
      {"broken_import_name.dll", "the import table at 0xffffff00 is not in the file"},
      {"broken_lookup_table.dll", "the import table at 0xffff00 is not in the file"},
      {"broken_export_name_count.dll", "the export table at 0x[0-9a-f]+ is not in the file"},
      {"broken_export_function_count.dll", "the export table at 0x[0-9a-f]+ is not in the file"},
      // Every byte from the DLL's name on is "x": the descriptor after it reads 0x78787878.
      {"broken_unterminated_name.dll", "the import table at 0x78787878 is not in the file"},
      {"broken_too_many_sections.dll", "more than 96 sections at 0x[0-9a-f]+"},
      {"broken_section_past_image.dll", "a section at 0x[0-9a-f]+ runs past 0x[0-9a-f]+"},
      {"broken_machine_width.dll", "a header of the wrong width at 0x[0-9a-f]+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<unsigned char> bytes = pe_fixture(c.file);
    pe_image image;
    EXPECT_FALSE(read_pe_image(bytes.data(), bytes.size(), &image));
    std::string why = take(pe_refusal_text());
    EXPECT_TRUE(std::regex_match(why, std::regex(c.why))) << why;
  }
}

TEST(ReadPeImage, WhyOutlivesTheReader) {
  // An image mapped as its file whose sections are aligned otherwise in the file: refused, and
  // why still reads so after other images were read, whatever their reading left on the stack.
  std::vector<unsigned char> bytes = pe_fixture("full64.dll");
  std::size_t optional = bytes[0x3C] + 256u * bytes[0x3D] + 24;
  bytes[optional + 32] = 0x00;  // section alignment 0x200, within a page
  bytes[optional + 33] = 0x02;
  bytes[optional + 34] = bytes[optional + 35] = 0;
  bytes[optional + 36] = 0x00;  // file alignment 0x400
  bytes[optional + 37] = 0x04;
  bytes[optional + 38] = bytes[optional + 39] = 0;
  pe_image image;
  EXPECT_FALSE(read_pe_image(bytes.data(), bytes.size(), &image));
  std::vector<unsigned char> other = pe_fixture("full64.dll");
  ASSERT_TRUE(read_pe_image(other.data(), other.size(), &image));
  release_pe_image(&image);
  std::string why = take(pe_refusal_text());
  EXPECT_TRUE(std::regex_match(why, std::regex("a misplaced section at 0x[0-9a-f]+"))) << why;
}

TEST(ReadPeImage, EveryCutOfAnImage) {
  // Cut short anywhere, an image is refused, or read as a whole one is read: no cut gives a
  // table in part. Each cut lies in a buffer of exactly its length, so that the sanitizers and
  // valgrind see any read past it.
  for (const char* file : {"full64.dll", "full32.dll"}) {
    SCOPED_TRACE(file);
    std::vector<unsigned char> whole = pe_fixture(file);
    pe_image image;
    ASSERT_TRUE(read_pe_image(whole.data(), whole.size(), &image));
    const std::string want = describe(image);
    release_pe_image(&image);
    // Where the last of the tables ends in the file: the furthest end of a data directory, in
    // the one section, whose header says where it lies.
    bool pe32_plus = whole[0x58] == 0x0B && whole[0x59] == 0x02;
    std::size_t directories = 0x58 + (pe32_plus ? 112 : 96);
    std::size_t section = 0x58 + (pe32_plus ? 240 : 224);
    std::size_t tables_end = 0;
    for (std::size_t index = 0; index < 16; ++index) {
      unsigned rva = read32(whole, directories + 8 * index);
      unsigned size = read32(whole, directories + 8 * index + 4);
      if (rva == 0) continue;
      std::size_t end = rva - read32(whole, section + 12) + read32(whole, section + 20) + size;
      if (end > tables_end) tables_end = end;
    }
    ASSERT_GT(tables_end, 0u);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      std::vector<unsigned char> cut(whole.begin(), whole.begin() + length);
      if (!read_pe_image(cut.data(), cut.size(), &image)) continue;
      EXPECT_GE(length, tables_end) << "a cut into the tables is read";
      EXPECT_EQ(describe(image), want) << "cut at " << length;
      release_pe_image(&image);
    }
  }
}

TEST(PeMachineName, Names) {
  char buffer[16];
  EXPECT_STREQ(pe_machine_name(pe_machine_amd64, buffer), "64-bit");
  EXPECT_STREQ(pe_machine_name(pe_machine_i386, buffer), "32-bit");
  EXPECT_STREQ(pe_machine_name(pe_machine_arm64, buffer), "ARM64");
  EXPECT_STREQ(pe_machine_name(0x5064, buffer), "machine 0x5064");
}

}  // namespace
