// The files module: its decisions as tables, and what every command does with a file that
// is too large.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "app/test_platform.h"
#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;

TEST(WriteWayFor, ReplacesFilesLinksAndNothingAndWritesDevicesDirectly) {
  using enum NameKind;
  const struct {
    bool deviceName;
    NameKind kind;
    WriteWay way;
  } cases[] = {
      {false, Missing, WriteWay::Replace},
      {false, RegularFile, WriteWay::Replace},
      // The link itself is replaced: what it names is never written.
      {false, Link, WriteWay::Replace},
      // What cannot be examined is written the safe way; creating beside it will tell.
      {false, Unknown, WriteWay::Replace},
      // A folder is opened as it always was, so that the open fails as it always did.
      {false, Folder, WriteWay::Directly},
      {false, Other, WriteWay::Directly},  // a pipe, a character device
      // /dev/stdout is a link to what standard output is: that is where the text goes.
      {true, Link, WriteWay::Directly},
      {true, RegularFile, WriteWay::Directly},
      {true, Missing, WriteWay::Directly},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeWayFor(c.deviceName, c.kind), c.way)
        << c.deviceName << " " << static_cast<int>(c.kind);
  }
}

TEST(IsDeviceName, KnowsTheDeviceNamespaces) {
  for (const char* device : {"\\\\.\\CON", "\\\\.\\NUL", "\\\\.\\pipe\\orvelt", "/dev/stdout",
                             "/dev/null", "/proc/self/fd/1"}) {
    EXPECT_TRUE(isDeviceName(device)) << device;
  }
  for (const char* file :
       {"C:\\ProgramData\\Orvelt\\pc.bak", "\\\\?\\C:\\x", "\\\\server\\share\\x", "/tmp/dev/x",
        "dev/null", "CON.txt", "/devices/x", "/dev/shm/orvelt/x.log"}) {
    EXPECT_FALSE(isDeviceName(file)) << file;
  }
}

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

TEST(RefusesLog, SymbolicLinksJunctionsAndOtherNames) {
  const struct {
    const char* what;
    LogFacts facts;
    bool refused;
  } cases[] = {
      {"a plain file", {}, false},
      {"a new file", {false, false, 0, 1}, false},
      {"a host symbolic link", {true, false, 0, 1}, true},
      {"a Windows symbolic link", {false, true, 0xA000000C, 1}, true},
      {"a junction", {false, true, 0xA0000003, 1}, true},
      {"a cloud placeholder", {false, true, 0x9000001A, 1}, false},
      {"a deduplicated file", {false, true, 0x80000013, 1}, false},
      {"a link tag without the reparse attribute", {false, false, 0xA000000C, 1}, false},
      {"a second hard link", {false, false, 0, 2}, true},
      {"many hard links", {false, false, 0, 40}, true},
      {"links that cannot be counted (a device)", {false, false, 0, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(refusesLog(c.facts), c.refused) << c.what;
}

TEST(ProtectsNewFolder, WhenElevatedOnALocalDisk) {
  using enum DriveKind;
  const struct {
    bool elevated;
    DriveKind drive;
    bool protect;
  } cases[] = {
      {true, Fixed, true},  {true, Removable, true}, {true, RamDisk, true}, {true, Remote, false},
      {true, CdRom, false}, {true, Unknown, false},  {false, Fixed, false}, {false, Remote, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protectsNewFolder(c.elevated, c.drive), c.protect)
        << c.elevated << " " << static_cast<int>(c.drive);
  }
}

TEST(LongPathForm, PrefixesLongPathsOnly) {
  const std::wstring folder(kLongPathFrom - 8, L'a');
  const std::wstring longLocal = L"C:\\" + folder + L"\\pc042.bak";
  const std::wstring longShare = L"\\\\server\\share\\" + folder + L"\\pc042.bak";
  const struct {
    std::wstring path;
    std::wstring form;
  } cases[] = {
      {L"C:\\ProgramData\\Orvelt\\pc.bak", L"C:\\ProgramData\\Orvelt\\pc.bak"},
      {L"\\\\server\\share\\pc.bak", L"\\\\server\\share\\pc.bak"},
      {longLocal, L"\\\\?\\" + longLocal},
      {longShare, L"\\\\?\\UNC\\server\\share\\" + folder + L"\\pc042.bak"},
      {L"\\\\?\\" + longLocal, L"\\\\?\\" + longLocal},
      {L"\\\\.\\pipe\\" + folder + L"\\x", L"\\\\.\\pipe\\" + folder + L"\\x"},
      // The limit itself: one character below stays, the limit is prefixed.
      {std::wstring(L"C:\\") + std::wstring(kLongPathFrom - 4, L'b'),
       std::wstring(L"C:\\") + std::wstring(kLongPathFrom - 4, L'b')},
      {std::wstring(L"C:\\") + std::wstring(kLongPathFrom - 3, L'b'),
       std::wstring(L"\\\\?\\C:\\") + std::wstring(kLongPathFrom - 3, L'b')},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(longPathForm(c.path) == c.form) << c.path.size();
  }
}

TEST(NameInFolder, AddsOneSeparatorWhereTheFolderHasNone) {
  const struct {
    const char* folder;
    const char* leaf;
    bool windows;
    const char* name;
  } cases[] = {
      {"rows", "PC1.csv", false, "rows/PC1.csv"},
      {"rows/", "PC1.csv", false, "rows/PC1.csv"},
      {"/", "PC1.csv", false, "/PC1.csv"},
      {"", "PC1.csv", false, "PC1.csv"},
      {"rows\\", "PC1.csv", false, "rows\\/PC1.csv"},  // a backslash is a name's byte there
      {"rows", "PC1.csv", true, "rows\\PC1.csv"},
      {"rows\\", "PC1.csv", true, "rows\\PC1.csv"},
      {"rows/", "PC1.csv", true, "rows/PC1.csv"},
      {"\\\\server\\share\\rows", "PC1.csv", true, "\\\\server\\share\\rows\\PC1.csv"},
      {"C:", "PC1.csv", true, "C:PC1.csv"},  // the drive's current folder
      {"C:\\", "PC1.csv", true, "C:\\PC1.csv"},
      {"", "PC1.csv", true, "PC1.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameInFolder(c.folder, c.leaf, c.windows), c.name) << c.folder << " " << c.windows;
  }
}

TEST(IsTableFileName, EndsInCsvInAnyCase) {
  for (const char* leaf :
       {"PC1.csv", "PC1.CSV", "pc1.Csv", "a b.csv", "x.tmp.csv", "\xC3\xA9.csv"}) {
    EXPECT_TRUE(isTableFileName(leaf)) << leaf;
  }
  // A file Orvelt is still writing ends in .tmp; ".csv" alone has no name before it.
  for (const char* leaf : {".csv", "PC1.csv.0123456789abcdef.tmp", "PC1.csvx", "PC1.txt", "PC1csv",
                           "PC1.cs", "csv", ""}) {
    EXPECT_FALSE(isTableFileName(leaf)) << leaf;
  }
}

TEST(SortInNameOrder, FoldsLettersThenComparesBytes) {
  std::vector<FolderEntry> entries;
  // In the order they are expected, then shuffled.
  const std::vector<std::string> ordered{"1.csv",
                                         "10.csv",
                                         "2.csv",
                                         "a.csv",
                                         "B.csv",
                                         "b.csv",
                                         "c.csv",
                                         "\xC3\x84rger.csv",
                                         "\xC3\xA4rger.csv",
                                         "\xC3\xB6l.csv"};
  for (size_t i : {5u, 3u, 9u, 0u, 7u, 2u, 8u, 1u, 6u, 4u}) {
    entries.push_back({ordered[i], FolderEntry::Kind::File});
  }
  sortInNameOrder(entries);
  std::vector<std::string> leaves;
  for (const FolderEntry& entry : entries) leaves.push_back(entry.leaf);
  EXPECT_EQ(leaves, ordered);
}

TEST(NanosecondsFromFileTime, CountsFrom1970) {
  const struct {
    uint64_t fileTime;
    int64_t nanoseconds;
  } cases[] = {
      {116444736000000000u, 0},
      {116444736000000001u, 100},
      {116444735999999999u, -100},
      {116444736000000000u - 92233720368547758u, -9223372036854775800},
      {0, -std::numeric_limits<int64_t>::max()},
      // 2000-01-01 00:00:00 UTC, as Windows' documentation gives it
      {125911584000000000u, 946684800LL * 1000000000},
      // Past what nanoseconds since 1970 can count (the year 2262): the most there is.
      {~uint64_t{0}, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nanosecondsFromFileTime(c.fileTime), c.nanoseconds) << c.fileTime;
  }
}

// Each command that reads a file refuses one over the limit before reading it (a sparse
// file: it costs neither disk nor time), and the area is not written.
TEST(TooLargeInput, IsRefusedByEveryCommandThatReadsAFile) {
  const fs::path folder = testing::freshTestFolder("too-large");
  const std::string path = (folder / "huge").string();
  { std::ofstream(path) << "x"; }
  fs::resize_file(path, kMaxInputFileSize + 1);
  for (const char* command : {"-set-from-file", "-set-from-table", "-restore"}) {
    testing::TestRun run;
    run.machine.setArea(testing::initializedArea());
    run.run({"-console", "-silent", command, path});
    EXPECT_EQ(run.exitStatus, 7) << command;
    EXPECT_EQ(run.standardError.str(), "'" + path + "' is too large (more than 256 MiB).\n")
        << command;
    EXPECT_EQ(testing::writeCallsAmong(run.machine.calls, run.machine.calls.size()), 0u);
  }
  fs::remove(path);
}

}  // namespace
}  // namespace orvelt
