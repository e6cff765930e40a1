// The reading of a PE image: imports, delay-load imports and exports of PE32 and PE32+, and the
// refusal of every broken image, whole and cut at every length.
#include "loader/pe_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_fixtures.h"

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
    text += std::string(" ") + image.export_names[n];
  }
  if (image.export_function_count > 0) {
    text += ", ordinals " + std::to_string(image.export_base) + "-" +
            std::to_string(image.export_base + image.export_function_count - 1);
  }
  return text;
}

TEST(ReadPeImage, ReadableImages) {
  struct Case {
    const char* file;
    bool pe32_plus;
    const char* want;
  };
  const Case cases[] = {
      {"full64.dll", true,
       "libfoo.dll: foo_open foo_close #7 | KERNEL32.dll: ExitProcess | *libdelay.dll: "
       "delayed_call; exports alpha mid zeta, ordinals 1-5"},
      {"full32.dll", false,
       "libfoo.dll: foo_open #7 | *libdelay.dll: #3; exports alpha, ordinals 1-2"},
      // An old delay-load descriptor holds addresses, not relative ones.
      {"delay_addresses32.dll", false, "*libdelay.dll: x; exports"},
      {"nothing.dll", true, "; exports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<unsigned char> bytes = pe_fixture(c.file);
    pe_image image;
    ASSERT_TRUE(read_pe_image(bytes.data(), bytes.size(), &image));
    EXPECT_EQ(image.pe32_plus, c.pe32_plus);
    EXPECT_EQ(describe(image), c.want);
    release_pe_image(&image);
  }
}

TEST(ReadPeImage, Exports) {
  std::vector<unsigned char> bytes = pe_fixture("full64.dll");
  pe_image image;
  ASSERT_TRUE(read_pe_image(bytes.data(), bytes.size(), &image));
  struct Case {
    const char* name;
    unsigned ordinal;
    bool want;
  };
  const Case cases[] = {
      {"alpha", 0, true}, {"zeta", 0, true},  {"Alpha", 0, false}, {"alph", 0, false},
      {nullptr, 1, true}, {nullptr, 5, true}, {nullptr, 0, false}, {nullptr, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "#" + std::to_string(c.ordinal));
    EXPECT_EQ(pe_image_exports(image, {c.name, c.ordinal}), c.want);
  }
  release_pe_image(&image);
}

TEST(ReadPeImage, BrokenImagesAreRefused) {
  for (const char* file :
       {"broken_empty.dll", "broken_dos_only.dll", "broken_pe_offset_past_end.dll",
        "broken_signature.dll", "broken_magic.dll", "broken_optional_header_size.dll",
        "broken_section_count.dll", "broken_section_raw_pointer.dll", "broken_import_directory.dll",
        "broken_delay_directory.dll", "broken_export_directory.dll", "broken_truncated_tables.dll",
        "broken_truncated_headers.dll", "broken_import_name.dll", "broken_lookup_table.dll",
        "broken_export_name_count.dll", "broken_export_function_count.dll",
        "broken_unterminated_name.dll"}) {
    SCOPED_TRACE(file);
    std::vector<unsigned char> bytes = pe_fixture(file);
    pe_image image;
    EXPECT_FALSE(read_pe_image(bytes.data(), bytes.size(), &image));
  }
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
    std::size_t refused = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      std::vector<unsigned char> cut(whole.begin(), whole.begin() + length);
      if (!read_pe_image(cut.data(), cut.size(), &image)) {
        ++refused;
        continue;
      }
      EXPECT_EQ(describe(image), want) << "cut at " << length;
      release_pe_image(&image);
    }
    // Whatever cuts into the tables is refused: at least the headers and the tables' bytes.
    EXPECT_GT(refused, 0x200u);
  }
}

}  // namespace
