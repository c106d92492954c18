#include "firmware/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

TEST(SameFile, IsOneFileOnlyWhenBothIdentitiesAreKnownAndEqual) {
  const FileIdentity one{7, 42};
  const struct {
    std::optional<FileIdentity> a, b;
    bool same;
  } cases[] = {
      {one, one, true},
      {one, FileIdentity{7, 43}, false},
      {one, FileIdentity{8, 42}, false},  // the same index on another volume
      {one, std::nullopt, false},
      {std::nullopt, one, false},
      {std::nullopt, std::nullopt, false},  // two files that do not exist are not one
  };
  for (const auto& c : cases) EXPECT_EQ(sameFile(c.a, c.b), c.same);
}

// The identity comes from the file system, not the text of the path.
TEST(FileIdentity, IsTheSameForEveryNameOfOneFile) {
  namespace fs = std::filesystem;
  const fs::path folder = testing::freshTestFolder("identity");
  const fs::path file = folder / "a.bak";
  std::ofstream(file) << "x";
  std::ofstream(folder / "b.bak") << "x";
  const auto identity = fileIdentity(file.string());
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(fileIdentity((folder / "." / "a.bak").string()), identity);
  EXPECT_NE(fileIdentity((folder / "b.bak").string()), identity);
  EXPECT_FALSE(fileIdentity((folder / "missing.bak").string()).has_value());
#ifndef _WIN32
  std::error_code error;
  fs::create_symlink(file, folder / "link.bak", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(fileIdentity((folder / "link.bak").string()), identity);
  fs::create_hard_link(file, folder / "hard.bak", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(fileIdentity((folder / "hard.bak").string()), identity);
#endif
}

}  // namespace
}  // namespace orvelt
