// The stand-ins' machine files on the disk: read back as written, refused when they are no
// machine, and never left half-written.
#include "platform/stand_in/machine_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;

class MachineFileTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::freshTestFolder("machine-file"); }
  fs::path folder_;
};

constexpr Durability kDurabilities[] = {Durability::Synced, Durability::Unsynced};

TEST_F(MachineFileTest, ReadsWhatItWrote) {
  for (const Durability durability : kDurabilities) {
    MachineState written = newMachineState();
    written[200] = 0xC8;
    written[201] = durability == Durability::Synced ? 1 : 2;
    const std::string path = (folder_ / "pc042.bak").string();
    std::string problem;
    ASSERT_TRUE(writeMachineFile(path, written, problem, durability)) << problem;
    MachineState read{};
    ASSERT_EQ(readMachineFile(path, read, problem), MachineFileRead::Read) << problem;
    EXPECT_EQ(read, written);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
  }
}

TEST_F(MachineFileTest, RefusesAMissingFileAFolderAndALargeFile) {
  std::ofstream(folder_ / "large.bin", std::ios::binary) << std::string(100000, 'x');
  const struct {
    fs::path path;
    MachineFileRead result;
    std::string problem;
  } cases[] = {
      {folder_ / "missing.bin", MachineFileRead::Unreadable, "' does not exist"},
      {folder_, MachineFileRead::Unreadable, "' is not a file"},
      {folder_ / "large.bin", MachineFileRead::NotAnImage,
       "' holds 100000 bytes, a machine holds 256"},
  };
  for (const auto& c : cases) {
    MachineState state{};
    std::string problem;
    EXPECT_EQ(readMachineFile(c.path.string(), state, problem), c.result);
    // Appended one by one: GCC 12 warns falsely on the chained +.
    std::string expected = "'";
    expected += c.path.string();
    expected += c.problem;
    EXPECT_EQ(problem, expected);
  }
}

TEST_F(MachineFileTest, AFailedWriteLeavesTheOldFileWhole) {
  for (const Durability durability : kDurabilities) {
    const std::string path = (folder_ / "keep.bin").string();
    fs::remove_all(path + ".tmp");
    std::string problem;
    ASSERT_TRUE(writeMachineFile(path, newMachineState(), problem, durability));
    // A folder where the temporary file would go makes the write fail before the rename.
    fs::create_directory(path + ".tmp");
    MachineState changed = newMachineState();
    changed[8] = 0x99;
    EXPECT_FALSE(writeMachineFile(path, changed, problem, durability));
    EXPECT_EQ(problem, "cannot write '" + path + ".tmp'");
    MachineState read{};
    ASSERT_EQ(readMachineFile(path, read, problem), MachineFileRead::Read);
    EXPECT_EQ(read, newMachineState());
    EXPECT_TRUE(fs::is_directory(path + ".tmp"));  // not ours to remove
  }
}

}  // namespace
}  // namespace orvelt
