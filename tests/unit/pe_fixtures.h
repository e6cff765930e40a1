// The small images that tests/e2e/pe.py writes for the tests into the folder QN_PE_FIXTURES.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// With QN_PE_FIXTURES unset, records a non-fatal failure and returns the bare name, so the open in
// pe_fixture fails and the test goes on with no bytes.
inline std::string pe_fixture_path(const std::string& name) {
  const char* folder = std::getenv("QN_PE_FIXTURES");
  if (folder == nullptr) {
    ADD_FAILURE() << "QN_PE_FIXTURES names no folder of images; run the tests with ctest";
    return name;
  }
  return std::string(folder) + "/" + name;
}

// Reads the whole file as bytes; a file that cannot be opened fails an expectation and gives an
// empty vector.
inline std::vector<unsigned char> pe_fixture(const std::string& name) {
  std::ifstream file(pe_fixture_path(name), std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}
