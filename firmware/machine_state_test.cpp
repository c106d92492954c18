#include "firmware/machine_state.h"
#include "firmware/test_scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvelt {
namespace {

namespace fs = std::filesystem;

TEST(MachineState, PlacesAttributesAndBlocksAtTheirOffsets) {
  AreaImage area{};
  area[0] = 0x55;
  area[kBlock2Size - 1] = 0x7F;
  area[kBlock2Size] = 0x80;
  area[kAreaSize - 1] = 0xF7;
  const MachineState state = machineStateOf(3, 2, area);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 8), std::string("OSIM\x03\x02\0\0", 8));
  EXPECT_EQ(state[8], 0x55);
  EXPECT_EQ(state[135], 0x7F);
  EXPECT_EQ(state[136], 0x80);
  EXPECT_EQ(state[255], 0xF7);
  EXPECT_EQ(areaOf(state), area);
}

TEST(MachineState, FromBytesRefusesWhatIsNoMachine) {
  const MachineState machine = newMachineState();
  const std::string good(machine.begin(), machine.end());
  const struct {
    std::string bytes;
    const char* problem;
  } cases[] = {
      {good.substr(0, 255), "'f' holds 255 bytes, a machine holds 256"},
      {good + "x", "'f' holds 257 bytes, a machine holds 256"},
      {"", "'f' holds 0 bytes, a machine holds 256"},
      {"OSIX" + good.substr(4), "'f' does not begin with OSIM"},
  };
  for (const auto& c : cases) {
    MachineState state{};
    std::string problem;
    EXPECT_FALSE(machineStateFromBytes(c.bytes, "f", state, problem));
    EXPECT_EQ(problem, c.problem);
  }
  MachineState state{};
  std::string problem;
  EXPECT_TRUE(machineStateFromBytes(good, "f", state, problem));
  EXPECT_EQ(state, machine);
}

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
