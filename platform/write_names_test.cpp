// The names a file Orvelt makes is written under and the retries of a held file, as tables:
// most of the facts (a sharing violation, a name past MAX_PATH, \\.\C:\) Wine cannot give.
#include "platform/write_names.h"

#include <gtest/gtest.h>

#include "platform/files.h"

namespace orvelt {
namespace {

using namespace std::chrono_literals;

TEST(TriesAgain, AHeldFileForTwoSecondsAndNothingElse) {
  using enum FileFault;
  const struct {
    FileFault fault;
    std::chrono::milliseconds waited;
    bool again;
  } cases[] = {
      {Held, 0ms, true},       {Held, 1999ms, true}, {Held, 2000ms, false},
      {Held, 60000ms, false},  {Denied, 0ms, true},  {Denied, 1950ms, true},
      {Denied, 2000ms, false}, {Other, 0ms, false},  // a missing folder, a full disk: waiting mends
                                                     // nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(triesAgain(c.fault, c.waited), c.again)
        << static_cast<int>(c.fault) << " " << c.waited.count();
  }
}

TEST(HeldOpenReason, NamesTheFileAndWhatElseAccessDeniedMayBe) {
  for (const bool replacing : {true, false}) {
    EXPECT_EQ(heldOpenReason(FileFault::Held, "pc.bak", "in use (error 32)", replacing),
              "another program holds 'pc.bak' open (tried for 2 s): in use (error 32)");
  }
  EXPECT_EQ(heldOpenReason(FileFault::Denied, "C:\\x\\pc.bak", "Access is denied (error 5)", true),
            "another program holds 'C:\\x\\pc.bak' open, or this account may not replace it "
            "(tried for 2 s): Access is denied (error 5)");
  EXPECT_EQ(heldOpenReason(FileFault::Denied, "run.log", "Access is denied (error 5)", false),
            "another program holds 'run.log' open, or this account may not write it (tried for "
            "2 s): Access is denied (error 5)");
}

TEST(FreshFileLeaf, IsShortWhateverTheDraw) {
  EXPECT_EQ(freshFileLeaf(0), ".orvelt-00000000.tmp");
  EXPECT_EQ(freshFileLeaf(0x0badf00du), ".orvelt-0badf00d.tmp");
  EXPECT_EQ(freshFileLeaf(0xffffffffu), ".orvelt-ffffffff.tmp");
  // Never a table a merge would read, never longer than a short name needs.
  EXPECT_FALSE(isTableFileName(freshFileLeaf(0x12345678u)));
  EXPECT_EQ(freshFileLeaf(0x12345678u).size(), 20u);
}

TEST(FreshFileShown, StandsInTheDestinationsFolder) {
  const struct {
    const char* destination;
    bool windows;
    const char* shown;
  } cases[] = {
      {"pc.bak", false, ".orvelt-1.tmp"},
      {"/var/backups/pc.bak", false, "/var/backups/.orvelt-1.tmp"},
      {"rows\\pc.csv", false, ".orvelt-1.tmp"},  // a backslash is a name's byte on the host
      {"rows\\pc.csv", true, "rows\\.orvelt-1.tmp"},
      {"rows/pc.csv", true, "rows/.orvelt-1.tmp"},
      {"\\\\server\\share\\pc.csv", true, "\\\\server\\share\\.orvelt-1.tmp"},
      {"C:pc.bak", true, "C:.orvelt-1.tmp"},
      {"C:\\pc.bak", true, "C:\\.orvelt-1.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(freshFileShown(c.destination, ".orvelt-1.tmp", c.windows), c.shown) << c.destination;
  }
}

TEST(NeedsLongForm, FromCreateDirectorysLimitOn) {
  EXPECT_FALSE(needsLongForm(0));
  EXPECT_FALSE(needsLongForm(kLongPathFrom - 1));
  EXPECT_TRUE(needsLongForm(kLongPathFrom));
  EXPECT_TRUE(needsLongForm(300));
  EXPECT_TRUE(needsLongForm(32767));
}

TEST(LastComponentTooLong, PastTwoHundredAndFiftyFiveUnits) {
  const std::wstring longest(255, L'n');
  const struct {
    std::wstring path;
    bool tooLong;
  } cases[] = {
      {L"C:\\x\\" + longest, false},
      {L"C:\\x\\" + longest + L"n", true},
      {L"C:/x/" + longest + L"n", true},
      {longest, false},
      {longest + L"n", true},
      // A long folder with a short name, and a long component above a short one.
      {L"C:\\" + std::wstring(300, L'd') + L"\\pc.bak", false},
      {L"\\\\?\\C:\\" + longest + L"\\" + longest, false},
      {L"C:\\x\\", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lastComponentTooLong(c.path), c.tooLong) << c.path.size();
}

TEST(IsWindowsDevicePath, ADriveOrVolumePathUnderTheDeviceNamespaceIsAFile) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"\\\\.\\CON", true},
      {"\\\\.\\NUL", true},
      {"\\\\.\\COM1", true},
      {"\\\\.\\pipe\\orvelt", true},
      {"\\\\.\\C:", true},  // the raw volume itself
      {"\\\\.\\Volume{4c1b02c1-d990-11dc-99ae-806e6f6e6963}", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"\\\\.\\GLOBALROOT\\Device\\Null", true},
      {"\\\\.\\UNC\\", true},
      {"\\\\.\\C:\\ProgramData\\Orvelt\\pc.bak", false},
      {"\\\\.\\c:/ProgramData/pc.bak", false},
      {"\\\\.\\C:\\", false},  // the root folder
      {"\\\\.\\Volume{4c1b02c1-d990-11dc-99ae-806e6f6e6963}\\Orvelt\\pc.bak", false},
      {"\\\\.\\volume{4c1b02c1-d990-11dc-99ae-806e6f6e6963}\\pc.bak", false},
      {"\\\\.\\HarddiskVolume3\\Orvelt\\pc.bak", false},
      {"\\\\.\\HarddiskVolumeX\\pc.bak", true},
      {"\\\\.\\UNC\\server\\share\\pc.bak", false},
      {"\\\\?\\C:\\pc.bak", false},
      {"C:\\ProgramData\\pc.bak", false},
      {"\\\\server\\share\\pc.bak", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWindowsDevicePath(c.path), c.device) << c.path;
}

TEST(IsDescriptorName, TheProcesssOwnDescriptorsByTheirFinalFolder) {
  const struct {
    const char* folder;
    const char* leaf;
    bool descriptor;
  } cases[] = {
      {"/dev", "stdout", true},
      {"/dev", "stderr", true},
      {"/dev", "stdin", true},
      {"/dev", "null", false},  // a device, decided by what it is, not by this
      {"/dev", "stdout2", false},
      {"/dev/fd", "1", true},
      {"/proc/self/fd", "2", true},
      {"/proc/thread-self/fd", "2", true},
      {"/proc/4242/fd", "1", true},  // /dev/fd with its links followed
      {"/proc/4242/task/4243/fd", "1", true},
      {"/proc/4242/task/x/fd", "1", false},
      {"/proc/42421/fd", "1", false},  // another process
      {"/proc/4243/fd", "1", false},
      {"/proc/4242/fd", "x", false},
      {"/proc/4242/fd", "", false},
      {"/dev/shm", "stdout", false},
      {"/dev/shm", "1", false},
      {"/tmp", "stdout", false},
      {"/tmp/dev/fd", "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDescriptorName(c.folder, c.leaf, "/proc/4242"), c.descriptor)
        << c.folder << " " << c.leaf;
  }
  EXPECT_FALSE(isDescriptorName("/proc/4242/fd", "1", ""));
}

}  // namespace
}  // namespace orvelt
