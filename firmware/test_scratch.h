// Test support: a fresh, empty folder for the running test, in the unit tests' scratch
// space (ORVELT_TEST_SCRATCH, which only the unit tests define), and a file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvelt::testing {

inline std::filesystem::path freshTestFolder(const std::string& prefix) {
  const std::filesystem::path folder =
      std::filesystem::path(ORVELT_TEST_SCRATCH) /
      (prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Empty when the file cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void putFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace orvelt::testing
