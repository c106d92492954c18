// Test support: a fresh, empty folder for the running test, in the unit tests' scratch
// space (ORVELT_TEST_SCRATCH, which only the unit tests define).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace orvelt::testing
