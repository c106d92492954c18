// Windows' files on the disk. What Wine cannot show the effect of (it drops the protection
// of a new folder and has no reparse points), it can show the calls succeed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/test_platform.h"
#include "firmware/test_scratch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/windows/files.h"
#include "platform/windows/test_folders.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;

// What Wine cannot show the effect of (it drops the protection of a new folder and has no
// reparse points), it can show the calls succeed: the protected folders, the exclusive
// fresh file, the rename that writes through, the log opened as itself and its lock.
using testing::namesIn;
using testing::removeTree;

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::absolute(testing::freshTestFolder("files")).make_preferred().string();
  }
  void TearDown() override { removeTree(fs::path(folder_).wstring()); }
  // "é ü €" and a name of 300 characters, in UTF-8 as the native names are.
  std::string longFolder() const {
    std::string folder = folder_ + "\\Ablage \xC3\xA9 \xC3\xBC \xE2\x82\xAC";
    while (folder.size() < 300) folder += "\\" + std::string(60, 'd');
    return folder;
  }
  std::string folder_;
  Files& files = systemFiles();
  std::string why;
};

TEST_F(WindowsFiles, AFileOrveltMakesIsWrittenWholeAnywhere) {
  const std::string path = longFolder() + "\\pc042 \xE2\x82\xAC.bak";
  const FileName name{"shown", path};
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, name, "first", true, problem), FileWrite::Written) << problem;
  ASSERT_EQ(writeWholeFile(files, name, "second", true, problem), FileWrite::Written) << problem;
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(files, name, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "second");
  const std::wstring wide = wideFromUtf8(path);
  EXPECT_EQ(namesIn(wide.substr(0, wide.rfind(L'\\'))),
            std::vector<std::wstring>{L"pc042 \u20AC.bak"})
      << "a fresh file was left beside it";
  // A file that an open for writing would be refused stays as it is.
  const std::wstring widePath = wideFromUtf8(path);
  ASSERT_TRUE(SetFileAttributesW((L"\\\\?\\" + widePath).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(writeWholeFile(files, name, "third", true, problem), FileWrite::CannotOpen);
  ASSERT_EQ(readWholeFile(files, name, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "second");
  SetFileAttributesW((L"\\\\?\\" + widePath).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(writeWholeFile(files, {"NUL", "NUL"}, "text", false, problem), FileWrite::Written);
  EXPECT_EQ(writeWholeFile(files, {"none", folder_ + "\\missing\\x.bak"}, "x", false, problem),
            FileWrite::CannotOpen);
}

TEST_F(WindowsFiles, AFolderAnywhereListsItsNamesAndTheirFiles) {
  const std::string folder = longFolder();
  const FileName table{"shown", folder + "\\PC \xE2\x82\xAC.csv"};
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, table, "SERIAL\r\n", true, problem), FileWrite::Written)
      << problem;
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wideFromUtf8(folder + "\\sub.csv")).c_str(), nullptr));
  std::vector<FolderEntry> entries;
  ASSERT_EQ(listFolder(files, {"rows", folder}, entries, problem), FolderRead::Read) << problem;
  sortInNameOrder(entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].leaf, "PC \xE2\x82\xAC.csv");
  EXPECT_EQ(entries[0].kind, FolderEntry::Kind::File);
  const FileName file = files.inFolder({"rows", folder}, entries[0].leaf);
  EXPECT_EQ(file.native, table.native);
  // Shown in the ANSI code page, as the command line's texts are.
  EXPECT_EQ(file.shown, "rows\\PC " + ansiFromWideAsCommandLine(L"\u20AC") + ".csv");
  EXPECT_EQ(entries[1].leaf, "sub.csv");
  EXPECT_EQ(entries[1].kind, FolderEntry::Kind::Folder);
  EXPECT_EQ(listFolder(files, table, entries, problem), FolderRead::NotAFolder);
  EXPECT_EQ(listFolder(files, {"gone", folder + "\\gone"}, entries, problem),
            FolderRead::CannotOpen);

  // One file by two names is one identity; its time is the one Windows keeps.
  const std::wstring first = L"\\\\?\\" + wideFromUtf8(table.native);
  const std::wstring second = L"\\\\?\\" + wideFromUtf8(folder + "\\other.csv");
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), first.c_str(), nullptr));
  FileBytes bytes;
  FileFacts read;
  ASSERT_EQ(readWholeFile(files, table, bytes, read, why), FileRead::Read);
  EXPECT_EQ(files.identity({"other", folder + "\\other.csv"}), read.identity);
  EXPECT_NE(files.identity({"folder", folder}), read.identity);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(first.c_str(), GetFileExInfoStandard, &data));
  const uint64_t written =
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(read.modified, nanosecondsFromFileTime(written));
}

// Names that differ in case, or in the form of the path, reach one file; at any length.
TEST_F(WindowsFiles, OneFileHasOneIdentityUnderEveryName) {
  const std::string path = longFolder() + "\\pc042.bak";
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, {"a", path}, "x", true, problem), FileWrite::Written) << problem;
  ASSERT_EQ(writeWholeFile(files, {"b", folder_ + "\\other.bak"}, "x", false, problem),
            FileWrite::Written);
  const auto identity = files.identity({"a", path});
  ASSERT_TRUE(identity.has_value());
  std::string upper = path;
  upper.replace(upper.size() - 9, 9, "PC042.BAK");
  std::string slashes = path;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  EXPECT_EQ(files.identity({"upper", upper}), identity);
  EXPECT_EQ(files.identity({"slashes", slashes}), identity);
  EXPECT_NE(files.identity({"other", folder_ + "\\other.bak"}), identity);
  EXPECT_FALSE(files.identity({"missing", folder_ + "\\missing.bak"}).has_value());
}

TEST_F(WindowsFiles, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  const std::string path = folder_ + "\\large.csv";
  { std::ofstream(path) << "x"; }
  fs::resize_file(path, kMaxInputFileSize + 1);
  FileBytes bytes;
  EXPECT_EQ(readWholeFile(files, {"large.csv", path}, bytes), FileRead::TooLarge);
  EXPECT_EQ(bytes.size(), 0u);
}

TEST_F(WindowsFiles, TheLogIsAppendedUnderTheLockThatOthersHold) {
  const std::string path = longFolder() + "\\run \xC3\xBC.log";
  LogFile log;
  std::string problem;
  ASSERT_EQ(log.open(files, {"run.log", path}, problem), LogFile::Open::Opened) << problem;
  bool timedOut = false;
  ASSERT_TRUE(log.append("one\r\n", systemClock(), std::chrono::seconds(10), timedOut, problem))
      << problem;
  EXPECT_FALSE(timedOut);

  // Another holder of the byte: the record waits, then goes without the lock.
  const std::wstring wide = L"\\\\?\\" + wideFromUtf8(path);
  HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(kAppendLockOffset);
  place.OffsetHigh = static_cast<DWORD>(kAppendLockOffset >> 32);
  ASSERT_TRUE(
      LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place));
  EXPECT_TRUE(
      log.append("two\r\n", systemClock(), std::chrono::milliseconds(200), timedOut, problem));
  EXPECT_TRUE(timedOut);
  UnlockFileEx(other, 0, 1, 0, &place);
  CloseHandle(other);
  log.close();
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(files, {"run.log", path}, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace orvelt
