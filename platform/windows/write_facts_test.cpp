// The owner facts as Windows (here Wine) gathers them of real folders. Wine keeps no owner
// but the running account's (it accepts another and drops it) and has no reparse points: what
// it can show is that the calls succeed at any length, that a run's own folders are judged
// its own, and that the final path of what it opens matches the folder checked, so that an
// elevated write on C: goes on.
#include "platform/windows/write_facts.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/elevation.h"
#include "platform/windows/test_folders.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

// A fresh folder on C:, whose volume keeps ACLs (the scratch space's may not).
class WindowsWriteFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = L"C:\\orvelt-facts-" + wideFromUtf8(test);
    testing::removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  }
  void TearDown() override { testing::removeTree(folder_); }
  std::wstring folder_;
};

TEST_F(WindowsWriteFacts, EachLevelOfAPathOnCIsTheRunningAccountsAndTheFinalPathIsTheFolder) {
  // 300 characters and more: GetVolumePathNameW in the long form, every level opened so.
  std::wstring folder = folder_ + L"\\Ablage \u00E9 \u20AC";
  std::vector<std::wstring> levels{L"C:\\", folder_, folder};
  while (folder.size() < 300) {
    folder += L"\\" + std::wstring(60, L'd');
    levels.push_back(folder);
  }
  for (size_t i = 2; i < levels.size(); ++i) {
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + levels[i]).c_str(), nullptr));
  }
  EXPECT_EQ(driveKindOf(folder + L"\\pc.log"), DriveKind::Fixed);
  const WriteFacts facts = gatherWriteFacts(folder + L"\\pc.log");
  if (!processIsElevated().value_or(false)) GTEST_SKIP() << "the facts are gathered elevated";
  EXPECT_EQ(facts.drive, DriveKind::Fixed);
  EXPECT_TRUE(facts.persistentAcls);
  ASSERT_EQ(facts.levels.size(), levels.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(facts.levels[i].shown, ansiFromWideAsCommandLine(levels[i]));
    EXPECT_NE(facts.levels[i].owner, Owner::Unknown) << facts.levels[i].why;
    EXPECT_NE(facts.levels[i].owner, Owner::SomeoneElse) << facts.levels[i].ownerName;
    EXPECT_FALSE(facts.levels[i].reparsePoint);
  }
  EXPECT_TRUE(facts.folderFound);
  EXPECT_TRUE(facts.reachedOwner == Owner::RunningAccount || facts.reachedOwner == Owner::Trusted);
  // Wine tells no final path much longer than MAX_PATH; the owners above then stand for it.
  const WriteJudgement judged = judgeWrite(facts);
  EXPECT_FALSE(judged.confirmFinalPath);
  EXPECT_TRUE(landedInCheckedFolder(facts, judged, std::nullopt));
  const WriteFacts shortFolder = gatherWriteFacts(levels[2] + L"\\pc.log");
  ASSERT_TRUE(shortFolder.folderFinalPath.has_value());
  EXPECT_EQ(_wcsicmp(wideFromUtf8(*shortFolder.folderFinalPath).c_str(),
                     (L"\\\\?\\" + levels[2]).c_str()),
            0)
      << *shortFolder.folderFinalPath;
  EXPECT_FALSE(judgeWrite(facts).refused) << judgeWrite(facts).problem;

  // A missing folder ends the levels where the disk does.
  const WriteFacts missing = gatherWriteFacts(folder_ + L"\\none\\x\\pc.log");
  EXPECT_FALSE(missing.folderFound);
  ASSERT_EQ(missing.levels.size(), 2u);
  EXPECT_EQ(missing.levels.back().shown, ansiFromWideAsCommandLine(folder_));
}

TEST_F(WindowsWriteFacts, AnElevatedWriteAndLogOnCLandWhereTheyWereCheckedAndGoOn) {
  const std::string folder = utf8FromWide(folder_);
  Files& files = systemFiles();
  std::string problem;
  // Made by the write, then written: the final path of the fresh file is in the folder.
  const FileName backup{"pc.bak", folder + "\\new\\sub\\pc.bak"};
  ASSERT_EQ(writeWholeFile(files, backup, "image", true, problem), FileWrite::Written) << problem;
  // Past MAX_PATH, where Wine tells no final path: the owners above stand for it.
  std::string deep = folder + "\\deep";
  while (deep.size() < 300) deep += "\\" + std::string(60, 'd');
  ASSERT_EQ(writeWholeFile(files, {"pc.bak", deep + "\\pc.bak"}, "image", true, problem),
            FileWrite::Written)
      << problem;
  LogFile deepLog;
  ASSERT_EQ(deepLog.open(files, {"run.log", deep + "\\run.log"}, problem), LogFile::Open::Opened)
      << problem;
  deepLog.close();
  LogFile log;
  ASSERT_EQ(log.open(files, {"run.log", folder + "\\logs\\run.log"}, problem),
            LogFile::Open::Opened)
      << problem;
  log.close();
  // Again, the log now there: opened through its name and still the file at the name.
  ASSERT_EQ(log.open(files, {"run.log", folder + "\\logs\\run.log"}, problem),
            LogFile::Open::Opened)
      << problem;
}

}  // namespace
}  // namespace orvelt
