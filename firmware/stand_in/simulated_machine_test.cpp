#include "firmware/stand_in/simulated_machine.h"
#include "firmware/test_scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvelt {
namespace {

namespace fs = std::filesystem;

class SimulatedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::freshTestFolder("machine");
    path_ = (folder_ / "state.bin").string();
  }

  std::string readFile() const {
    std::ifstream file(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  void writeFile(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  AccessResult invoke(FirmwareMethod method, std::vector<uint32_t>& words) {
    SimulatedMachine machine(path_, diagnostics_);
    return machine.invokeFirmwareMethod(method, words.data(), words.size());
  }

  fs::path folder_;
  std::string path_;
  std::ostringstream diagnostics_;
};

TEST_F(SimulatedMachineTest, AMissingFileIsANewMachineCreatedAtTheFirstWrite) {
  std::vector<uint32_t> attributes{2, 3};
  EXPECT_EQ(invoke(FirmwareMethod::GetBlockAttribute, attributes), AccessOk);
  EXPECT_EQ(attributes, (std::vector<uint32_t>{3, 3}));
  std::vector<uint32_t> read{0x0002, 0x7703};
  EXPECT_EQ(invoke(FirmwareMethod::ReadByte, read), AccessOk);
  EXPECT_EQ(read, (std::vector<uint32_t>{0, 0}));
  EXPECT_FALSE(fs::exists(path_));

  std::vector<uint32_t> write{0x55000002, 0xAA007703};
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, write), AccessOk);
  const std::string bytes = readFile();
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("OSIM\x03\x03\0\0", 8));
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 0x55);
  EXPECT_EQ(static_cast<uint8_t>(bytes[255]), 0xAA);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(SimulatedMachineTest, AnswersLikeFirmwareForEachAttribute) {
  struct Case {
    uint8_t attribute2, attribute3;
    FirmwareMethod method;
    uint32_t word;
    AccessResult result;
    uint32_t answer;
  };
  const Case cases[] = {
      {0x0B, 3, FirmwareMethod::GetBlockAttribute, 2, AccessOk, 0x0B},  // the whole byte
      {3, 2, FirmwareMethod::ReadByte, 0x0103, AccessOk, 0x66},
      {3, 1, FirmwareMethod::ReadByte, 0x0103, AccessBadReturn, kFirmwareRefused},
      {3, 2, FirmwareMethod::WriteByte, 0x77000003, AccessBadReturn, kFirmwareRefused},
      {2, 3, FirmwareMethod::WriteByte, 0x77000002, AccessBadReturn, kFirmwareRefused},
      {3, 3, FirmwareMethod::ReadByte, 0x7803, AccessBadReturn, kFirmwareRefused},  // offset 120
      {3, 3, FirmwareMethod::ReadByte, 0x8002, AccessBadReturn, kFirmwareRefused},  // offset 128
      {3, 3, FirmwareMethod::ReadByte, 0x0004, AccessBadReturn, kFirmwareRefused},  // block 4
      {3, 3, FirmwareMethod::GetBlockAttribute, 1, AccessBadReturn, kFirmwareRefused},
  };
  for (const Case& c : cases) {
    std::string state =
        std::string("OSIM") + char(c.attribute2) + char(c.attribute3) + std::string(250, '\0');
    state[136 + 1] = 0x66;
    writeFile(state);
    std::vector<uint32_t> words{c.word};
    EXPECT_EQ(invoke(c.method, words), c.result) << std::hex << c.word;
    EXPECT_EQ(words[0], c.answer) << std::hex << c.word;
    EXPECT_EQ(readFile(), state);
  }
}

TEST_F(SimulatedMachineTest, KeepsTheBytesWrittenBeforeAFailingCall) {
  writeFile(std::string("OSIM\x03\x02", 6) + std::string(250, '\0'));
  std::vector<uint32_t> words{0x11000002, 0x22000102, 0x33000003, 0x44000103};
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessBadReturn);
  const std::string bytes = readFile();
  EXPECT_EQ(bytes[8], 0x11);
  EXPECT_EQ(bytes[9], 0x22);
  EXPECT_EQ(bytes[136], 0);
  EXPECT_EQ(words[3], 0x44000103u);  // never sent
}

// Every call the firmware was asked, each attempt of a refused word too, over the machine's
// life; a step denied before ExecMethod made none.
TEST_F(SimulatedMachineTest, CountsEveryMethodCallItAnswered) {
  struct Case {
    const char* faults;
    FirmwareMethod method;
    std::vector<uint32_t> words;
    uint64_t calls;
  };
  const Case cases[] = {
      {"", FirmwareMethod::GetBlockAttribute, {2, 3}, 2},
      {"", FirmwareMethod::ReadByte, {0x0002, 0x0102, 0x7703}, 3},
      {"", FirmwareMethod::ReadByte, {}, 0},
      {"refuse-read", FirmwareMethod::ReadByte, {0x0002, 0x0102}, 10},  // stops at the first
      {"refuse-read", FirmwareMethod::GetBlockAttribute, {2, 3}, 2},
      {"", FirmwareMethod::ReadByte, {0x0004}, 10},  // no block 4
      {"deny-connect", FirmwareMethod::ReadByte, {0x0002}, 0},
      {"deny-query", FirmwareMethod::ReadByte, {0x0002}, 0},
      {"deny-exec", FirmwareMethod::ReadByte, {0x0002, 0x0102}, 1},
      {"deny-write", FirmwareMethod::WriteByte, {0x11000002}, 1},
      {"deny-write", FirmwareMethod::ReadByte, {0x0002}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    SimulatedMachine machine(path_, diagnostics_, c.faults);
    std::vector<uint32_t> words = c.words;
    machine.invokeFirmwareMethod(c.method, words.data(), words.size());
    EXPECT_EQ(machine.methodCalls(), c.calls);
    // A second invocation adds its own calls.
    words = c.words;
    machine.invokeFirmwareMethod(c.method, words.data(), words.size());
    EXPECT_EQ(machine.methodCalls(), 2 * c.calls);
  }
  std::ostringstream diagnostics;
  SimulatedMachine none("", diagnostics);
  uint32_t words[2] = {2, 3};
  none.invokeFirmwareMethod(FirmwareMethod::GetBlockAttribute, words, 2);
  EXPECT_EQ(none.methodCalls(), 0u);
}

TEST_F(SimulatedMachineTest, RefusesAFileThatIsNoMachineAndLeavesItAlone) {
  const std::string files[] = {std::string(255, '\0'), "OSIM" + std::string(253, '\0'),
                               "OSIX" + std::string(252, '\0'), ""};
  for (const std::string& content : files) {
    writeFile(content);
    diagnostics_.str("");
    std::vector<uint32_t> words{0x55000002};
    EXPECT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessFailed);
    EXPECT_EQ(readFile(), content);
    const std::string line = diagnostics_.str();
    EXPECT_EQ(line.rfind("orvelt: simulated firmware: ", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
}

TEST_F(SimulatedMachineTest, AFolderIsNoMachine) {
  path_ = folder_.string();
  for (FirmwareMethod method : {FirmwareMethod::GetBlockAttribute, FirmwareMethod::WriteByte}) {
    diagnostics_.str("");
    std::vector<uint32_t> words{2};
    EXPECT_EQ(invoke(method, words), AccessFailed);
    EXPECT_EQ(diagnostics_.str(), "orvelt: simulated firmware: '" + path_ + "' is not a file\n");
  }
  EXPECT_TRUE(fs::is_directory(folder_));
}

// The write replaces the file a link names, not the link, and keeps the file's mode.
TEST_F(SimulatedMachineTest, WritesThroughALinkAndKeepsThePermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "links and POSIX modes are the host build's";
#endif
  const fs::path real = folder_ / "real.bin";
  const fs::perms modes[] = {
      fs::perms::owner_read | fs::perms::owner_write,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read};
  for (const fs::perms mode : modes) {
    std::ofstream(real, std::ios::binary)
        << std::string(reinterpret_cast<const char*>(newMachineState().data()), 256);
    fs::permissions(real, mode);
    fs::remove(path_);
    fs::create_symlink("real.bin", path_);
    std::vector<uint32_t> words{0x77000002};
    ASSERT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessOk);
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, mode);
    std::ifstream file(real, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[kBlock2StateOffset]), 0x77);
    EXPECT_FALSE(fs::exists(real.string() + ".tmp"));
  }
}

// A link that names no file yet is a new machine; its first write creates that file.
TEST_F(SimulatedMachineTest, ADanglingLinkIsANewMachineCreatedBehindTheLink) {
#ifdef _WIN32
  GTEST_SKIP() << "links and POSIX modes are the host build's";
#endif
  fs::create_symlink("later.bin", path_);
  std::vector<uint32_t> words{0x12000002};
  ASSERT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessOk);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(readFile().substr(0, 9), std::string("OSIM\x03\x03\0\0\x12", 9));
}

TEST_F(SimulatedMachineTest, DoesNotCreateTheFolderOfTheFile) {
  path_ = (folder_ / "missing" / "state.bin").string();
  std::vector<uint32_t> words{0x55000002};
  EXPECT_EQ(invoke(FirmwareMethod::WriteByte, words), AccessFailed);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  EXPECT_NE(diagnostics_.str().find("orvelt: simulated firmware: "), std::string::npos);
}

TEST(SimulatedMachine, WithoutAStateFileHasNoProvider) {
  std::ostringstream diagnostics;
  SimulatedMachine machine("", diagnostics);
  uint32_t words[2] = {2, 3};
  EXPECT_EQ(machine.invokeFirmwareMethod(FirmwareMethod::GetBlockAttribute, words, 2),
            AccessClassMissing);
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(ParseSimulatedFaults, TakesACommaSeparatedListAndAByteNumberOf1To3Digits) {
  const struct {
    const char* text;
    bool ok;
    int misstoredByte;
  } cases[] = {
      {"", true, -1},
      {"refuse-read,deny-write", true, -1},
      {"misstore@0", true, 0},
      {"misstore@17,refuse-readback", true, 17},
      {"misstore@247", true, 247},
      {"misstore@007", true, 7},
      {"misstore@248", false, -1},
      {"misstore@0247", false, -1},
      {"misstore@", false, -1},
      {"misstore@-1", false, -1},
      {"misstore@1x", false, -1},
      {"misstore17", false, -1},
      {"misstore", false, -1},
      {"refuse-reads", false, -1},
  };
  for (const auto& c : cases) {
    SimulatedFaults faults;
    EXPECT_EQ(parseSimulatedFaults(c.text, faults), c.ok) << c.text;
    EXPECT_EQ(faults.misstoredByte, c.misstoredByte) << c.text;
  }
}

}  // namespace
}  // namespace orvelt
