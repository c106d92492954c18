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

// A last component of 255 characters, as long as a name may be, in a path past 300; and
// a short name in a folder just below the limit, whose fresh file's name goes past it.
TEST_F(WindowsFiles, TheLongestNamesAreWrittenAndReplaced) {
  std::string deep = longFolder();
  std::string nearLimit = folder_ + "\\near";
  while (nearLimit.size() < kLongPathFrom - 4) nearLimit += "e";
  for (const std::string& path :
       {deep + "\\" + std::string(251, 'n') + ".bak", nearLimit + "\\a"}) {
    SCOPED_TRACE(path.size());
    const FileName name{"shown", path};
    std::string problem;
    ASSERT_EQ(writeWholeFile(files, name, "first", true, problem), FileWrite::Written) << problem;
    ASSERT_EQ(writeWholeFile(files, name, "second", true, problem), FileWrite::Written) << problem;
    FileBytes bytes;
    ASSERT_EQ(readWholeFile(files, name, bytes), FileRead::Read);
    EXPECT_EQ(bytes.view(), "second");
    const std::wstring wide = wideFromUtf8(path);
    EXPECT_EQ(namesIn(wide.substr(0, wide.rfind(L'\\'))),
              std::vector<std::wstring>{wide.substr(wide.rfind(L'\\') + 1)});
  }
  LogFile log;
  const FileName logName{"log", deep + "\\" + std::string(251, 'l') + ".log"};
  std::string problem;
  ASSERT_EQ(log.open(files, logName, problem), LogFile::Open::Opened) << problem;
  bool timedOut = false;
  EXPECT_TRUE(log.append("line\r\n", systemClock(), std::chrono::seconds(1), timedOut, problem));
  log.close();
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(files, logName, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "line\r\n");
  // One character more is a name Windows refuses: it cannot be opened, nothing is made.
  const FileName tooLong{"too long", deep + "\\" + std::string(256, 'n')};
  EXPECT_EQ(writeWholeFile(files, tooLong, "x", false, problem), FileWrite::CannotOpen);
  EXPECT_TRUE(problem.starts_with("cannot open 'too long': ")) << problem;
}

// While it is written the fresh file is Orvelt's alone: no other program may open, rename
// or remove it; it is removed through its own handle.
TEST_F(WindowsFiles, TheFreshFileIsHeldByItsOwnHandleUntilItIsRenamedOrRemoved) {
  const std::wstring folder = wideFromUtf8(folder_);
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed);
    const std::unique_ptr<FileWriter> file =
        files.createBeside({"pc.bak", folder_ + "\\pc.bak"}, why);
    ASSERT_NE(file, nullptr) << why;
    const std::vector<std::wstring> names = namesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 8), L".orvelt-");
    EXPECT_EQ(file->freshName(), utf8FromWide(names[0]));
    const std::wstring fresh = L"\\\\?\\" + folder + L"\\" + names[0];
    EXPECT_EQ(CreateFileW(fresh.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(fresh.c_str(), (L"\\\\?\\" + folder + L"\\swapped").c_str(), 0));
    EXPECT_FALSE(DeleteFileW(fresh.c_str()));
    FileFault fault = FileFault::Other;
    ASSERT_TRUE(file->write("image", why) && file->flush(why) && file->close(why)) << why;
    if (renamed) {
      ASSERT_TRUE(file->rename(why, fault)) << why;
      EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{L"pc.bak"});
      DeleteFileW((L"\\\\?\\" + folder + L"\\pc.bak").c_str());
    } else {
      ASSERT_TRUE(file->remove(why)) << why;
      EXPECT_TRUE(namesIn(folder).empty());
    }
  }
}

// Another program holds the file for a moment: the write waits for it; held for good, the
// reason names the hold. Wine gives what Windows gives: a sharing violation for the open
// of a file held without sharing writes, access denied for a rename over a file held open.
TEST_F(WindowsFiles, AFileAnotherProgramHoldsIsTriedAgain) {
  const std::string path = folder_ + "\\pc.txt";
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, {"pc.txt", path}, "old", false, problem), FileWrite::Written);
  const std::wstring wide = L"\\\\?\\" + wideFromUtf8(path);
  // As an indexer opens it: reading, sharing reading alone.
  FileHandle holder(
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  // A clock on which the holder lets go at the first pause.
  class LettingGo : public testing::TestClock {
   public:
    explicit LettingGo(FileHandle& holder) : holder_(holder) {}
    void sleepFor(std::chrono::microseconds duration) override {
      holder_.reset();
      TestClock::sleepFor(duration);
    }

   private:
    FileHandle& holder_;
  } lettingGo(holder);
  ASSERT_EQ(writeWholeFile(files, {"pc.txt", path}, "new", false, problem, lettingGo),
            FileWrite::Written)
      << problem;
  EXPECT_GT(lettingGo.slept.count(), 0) << "the held file was not met";
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(files, {"pc.txt", path}, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "new");

  // Held so that it may be written but not removed: the rename over it waits.
  holder = FileHandle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  lettingGo.slept = {};
  ASSERT_EQ(writeWholeFile(files, {"pc.txt", path}, "renamed", false, problem, lettingGo),
            FileWrite::Written)
      << problem;
  EXPECT_GT(lettingGo.slept.count(), 0) << "the held file was not met";
  EXPECT_EQ(namesIn(wideFromUtf8(folder_)), std::vector<std::wstring>{L"pc.txt"});

  holder = FileHandle(
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  testing::TestClock forGood;
  EXPECT_EQ(writeWholeFile(files, {"pc.txt", path}, "newer", false, problem, forGood),
            FileWrite::CannotOpen);
  EXPECT_TRUE(
      problem.starts_with("cannot open 'pc.txt': another program holds 'pc.txt' open "
                          "(tried for 2 s): "))
      << problem;
  EXPECT_GE(forGood.slept, std::chrono::seconds(2));
  holder.reset();
  ASSERT_EQ(readWholeFile(files, {"pc.txt", path}, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "renamed");
  EXPECT_EQ(namesIn(wideFromUtf8(folder_)), std::vector<std::wstring>{L"pc.txt"});

  // A log held so that nobody may write it: its open waits too.
  holder = FileHandle(
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  lettingGo.slept = {};
  LogFile log;
  ASSERT_EQ(log.open(files, {"pc.txt", path}, problem, lettingGo), LogFile::Open::Opened)
      << problem;
  EXPECT_GT(lettingGo.slept.count(), 0) << "the held log was not met";
}

// \\.\ before a drive's path names a file: it is replaced as any file is (a new file under
// the name), where a device would be written in place.
TEST_F(WindowsFiles, ADrivePathUnderTheDeviceNamespaceIsAFile) {
  const std::string path = "\\\\.\\" + folder_ + "\\pc.bak";
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, {"pc.bak", path}, "first", false, problem), FileWrite::Written)
      << problem;
  const auto first = files.identity({"pc.bak", folder_ + "\\pc.bak"});
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(writeWholeFile(files, {"pc.bak", path}, "second", false, problem), FileWrite::Written)
      << problem;
  EXPECT_NE(files.identity({"pc.bak", folder_ + "\\pc.bak"}), first) << "written in place";
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(files, {"pc.bak", folder_ + "\\pc.bak"}, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "second");
  EXPECT_EQ(namesIn(wideFromUtf8(folder_)), std::vector<std::wstring>{L"pc.bak"});
}

// The rename of a new file never replaces: a file at the name stays, the move says so, and
// a folder named with a separator at its end (in a long path) gets its files.
TEST_F(WindowsFiles, ANewFileTakesNoNameThatIsTaken) {
  const std::string folder = longFolder();
  const FileName kept{"kept", folder + "\\kept.bak"};
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, kept, "old", true, problem), FileWrite::Written) << problem;
  const std::unique_ptr<FileWriter> file = files.createBeside(kept, why);
  ASSERT_NE(file, nullptr) << why;
  ASSERT_TRUE(file->write("new", why) && file->flush(why) && file->close(why)) << why;
  bool taken = false;
  EXPECT_FALSE(file->renameWithoutReplacing(taken, why));
  EXPECT_TRUE(taken) << why;
  EXPECT_TRUE(file->remove(why)) << why;
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(files, kept, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "old");

  const FileName generations{"generations", folder + "\\generations\\"};
  EXPECT_TRUE(namesFolder(generations.native, files.examine(generations).kind));
  const auto nameFor = [&](int number) {
    return files.inFolder(generations, "pc-" + std::to_string(number) + ".bak");
  };
  FileName written;
  for (const char* expected : {"pc-1.bak", "pc-2.bak"}) {
    ASSERT_EQ(writeNewFile(files, nameFor, expected, written, problem), FileWrite::Written)
        << problem;
    EXPECT_EQ(written.native, folder + "\\generations\\" + expected);
  }
  ASSERT_EQ(readWholeFile(files, nameFor(1), bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "pc-1.bak");
  // Now it exists, the folder is one without the separator too.
  const FileName existing{"generations", folder + "\\generations"};
  EXPECT_TRUE(namesFolder(existing.native, files.examine(existing).kind));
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
  EXPECT_EQ(read.modified, fileTimeFromWindows(written));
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
