// Where an executable's own bytes end: a Windows image's and an ELF file's, whatever follows
// them, the table of certificates that a PE image names, and headers cut short.
#include "loader/file_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "pe_fixtures.h"

namespace {

std::vector<unsigned char> file_of(const char* path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

file_layout layout_of(const std::vector<unsigned char>& bytes) {
  file_layout layout{};
  EXPECT_TRUE(read_file_layout(bytes.data(), bytes.size(), &layout));
  return layout;
}

// The little-endian 32-bit field at `at`.
void put32(std::vector<unsigned char>* bytes, std::size_t at, unsigned value) {
  for (int n = 0; n < 4; ++n) (*bytes)[at + n] = static_cast<unsigned char>(value >> (8 * n));
}

unsigned get32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<unsigned>(bytes[at + 3]) << 24;
}

TEST(FileLayout, WhatFollowsAnImageIsNotItsOwn) {
  // A Windows image of each width, and this program, an ELF file: each is its own bytes to its
  // end, and stays so with bytes after it.
  for (std::vector<unsigned char> bytes :
       {pe_fixture("full64.dll"), pe_fixture("full32.dll"), file_of("/proc/self/exe")}) {
    file_layout whole = layout_of(bytes);
    EXPECT_EQ(whole.data_end, bytes.size());
    EXPECT_EQ(whole.certificates_size, 0u);
    bytes.resize(bytes.size() + 1000, 'x');
    EXPECT_EQ(layout_of(bytes).data_end, whole.data_end);
  }
}

TEST(FileLayout, TheCertificatesThatTheHeadersName) {
  std::vector<unsigned char> bytes = pe_fixture("full64.dll");
  std::size_t end = bytes.size();
  bytes.resize(end + 64, 0);
  // PE32+: the data directories begin 112 bytes into the optional header; the certificates'
  // is the fifth.
  std::size_t entry = get32(bytes, 0x3C) + 24 + 112 + 8 * 4;
  put32(&bytes, entry, static_cast<unsigned>(end));
  put32(&bytes, entry + 4, 64);
  file_layout layout = layout_of(bytes);
  EXPECT_EQ(layout.data_end, end);
  EXPECT_EQ(layout.certificates, end);
  EXPECT_EQ(layout.certificates_size, 64u);
}

TEST(FileLayout, HeadersCutShortOrNoneAtAll) {
  for (const std::vector<unsigned char>& bytes :
       {pe_fixture("full64.dll"), file_of("/proc/self/exe")}) {
    // Cut inside the headers, no layout; cut after them, one that says more than the file holds.
    for (std::size_t size = 0; size < 64; ++size) {
      file_layout layout{};
      EXPECT_FALSE(read_file_layout(bytes.data(), size, &layout)) << size;
    }
    file_layout layout{};
    std::size_t half = bytes.size() / 2;
    if (read_file_layout(bytes.data(), half, &layout)) EXPECT_GT(layout.data_end, half);
  }
  const unsigned char text[] = "#quenlo-launcher-values 2\n0000000064\n";
  file_layout layout{};
  EXPECT_FALSE(read_file_layout(text, sizeof text, &layout));
}

}  // namespace
