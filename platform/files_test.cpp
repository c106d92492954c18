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
#include "platform/memory_files.h"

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
       {"C:\\ProgramData\\Orvelt\\pc.bak", "\\\\.\\C:\\ProgramData\\Orvelt\\pc.bak", "\\\\?\\C:\\x",
        "\\\\server\\share\\x", "/tmp/dev/x", "dev/null", "CON.txt", "/devices/x",
        "/dev/shm/orvelt/x.log"}) {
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

TEST(RefusesLog, NameSurrogatesOtherFilesAndOtherNames) {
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
      // Every name surrogate, not only the two link tags: WSL's links, a native AppExec link.
      {"a WSL symbolic link", {false, true, 0xA000001D, 1}, true},
      {"a surrogate tag of no known kind", {false, true, 0x20000099, 1}, true},
      {"an app execution alias", {false, true, 0x8000001B, 1}, false},
      {"a placeholder that led to another file",
       {false, true, 0x9000001A, 1, FileFault::Other, true},
       true},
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

// One step opens two names (a fresh file and the name it takes): the longer decides for
// both, and a drive's path under \\.\ takes the form a file's path takes.
TEST(LongPathForm, TheLongestPathOfAStepDecidesAndADrivePathUnderTheDevicesIsAFile) {
  const std::wstring folder = L"C:\\" + std::wstring(kLongPathFrom - 8, L'a');
  const std::wstring shortName = folder + L"\\a";                 // below the limit
  const std::wstring fresh = folder + L"\\.orvelt-0badf00d.tmp";  // past it
  const std::wstring devices = L"\\\\.\\" + folder + L"\\pc042.bak";
  const struct {
    std::wstring path;
    size_t longest;
    std::wstring form;
  } cases[] = {
      {shortName, shortName.size(), shortName},
      {shortName, fresh.size(), L"\\\\?\\" + shortName},
      {fresh, shortName.size(), L"\\\\?\\" + fresh},  // its own length counts too
      {L"C:\\x\\a", kLongPathFrom, L"\\\\?\\C:\\x\\a"},
      {L"C:\\x\\a", kLongPathFrom - 1, L"C:\\x\\a"},
      {L"\\\\server\\share\\a", 300, L"\\\\?\\UNC\\server\\share\\a"},
      {devices, devices.size(), L"\\\\?\\" + folder + L"\\pc042.bak"},
      {L"\\\\.\\UNC\\server\\share\\a", 300, L"\\\\?\\UNC\\server\\share\\a"},
      {L"\\\\.\\C:\\x", 10, L"\\\\.\\C:\\x"},  // short: as it was given
      {L"\\\\.\\pipe\\" + std::wstring(300, L'p'), 310, L"\\\\.\\pipe\\" + std::wstring(300, L'p')},
      // A character past ASCII whose low byte is a backslash does not make a drive's path.
      {L"\\\\.\\C:\u015C" + std::wstring(300, L'p'), 310,
       L"\\\\.\\C:\u015C" + std::wstring(300, L'p')},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(longPathForm(c.path, c.longest) == c.form) << c.path.size() << " " << c.longest;
  }
}

TEST(NamesFolder, AFolderOrANameEndingInASeparator) {
  using enum NameKind;
  const struct {
    const char* name;
    NameKind kind;
    bool folder;
  } cases[] = {
      {"backups", Folder, true},   {"backups/", Missing, true}, {"C:\\Backups\\", Missing, true},
      {"backups\\", Folder, true}, {"pc.bak", Missing, false},  {"pc.bak", RegularFile, false},
      {"pc.bak", Link, false},     {"", Missing, false},        {"\\\\.\\NUL", Other, false},
  };
  for (const auto& c : cases) EXPECT_EQ(namesFolder(c.name, c.kind), c.folder) << c.name;
}

// A new file takes the first free name, by a rename that never replaces: a name taken
// before or while it is written is passed over, and a failure leaves nothing beside.
TEST(WriteNewFile, TakesTheFirstFreeNameAndReplacesNone) {
  const auto nameFor = [](int number) {
    const std::string name = "/b/pc-" + std::to_string(number) + ".bak";
    return FileName{name, name};
  };
  {
    testing::MemoryFiles files;
    files.put("/b/pc-1.bak", "old");
    FileName written;
    std::string problem;
    EXPECT_EQ(writeNewFile(files, nameFor, "new", written, problem), FileWrite::Written);
    EXPECT_EQ(written.shown, "/b/pc-2.bak");
    EXPECT_EQ(files.files.at("/b/pc-1.bak"), "old");
    EXPECT_EQ(files.files.at("/b/pc-2.bak"), "new");
  }
  {
    // Another run takes the name between the look and the rename.
    testing::MemoryFiles files;
    files.folders.insert("/b");
    files.onStep = [&](const testing::MemoryFiles::Event& event) {
      if (event.step == testing::MemoryFiles::Step::Rename &&
          !files.files.contains("/b/pc-1.bak")) {
        files.files["/b/pc-1.bak"] = "theirs";
      }
    };
    FileName written;
    std::string problem;
    EXPECT_EQ(writeNewFile(files, nameFor, "mine", written, problem), FileWrite::Written);
    EXPECT_EQ(written.shown, "/b/pc-2.bak");
    EXPECT_EQ(files.files.at("/b/pc-1.bak"), "theirs");
    EXPECT_EQ(files.files.at("/b/pc-2.bak"), "mine");
    EXPECT_TRUE(files.strays().empty());
  }
  {
    testing::MemoryFiles files;
    for (int n = 1; n <= kNewFileNames; ++n) files.put(nameFor(n).native, "taken");
    FileName written;
    std::string problem;
    EXPECT_EQ(writeNewFile(files, nameFor, "new", written, problem), FileWrite::Failed);
    EXPECT_EQ(problem, "every name from '/b/pc-1.bak' to '/b/pc-100.bak' is taken");
  }
  {
    testing::MemoryFiles files;
    files.folders.insert("/b");
    files.alwaysFails = testing::MemoryFiles::Step::Rename;
    FileName written;
    std::string problem;
    EXPECT_EQ(writeNewFile(files, nameFor, "new", written, problem), FileWrite::Failed);
    EXPECT_EQ(problem, "cannot name the file '/b/pc-1.bak': it always fails");
    EXPECT_TRUE(files.strays().empty());
    EXPECT_FALSE(files.files.contains("/b/pc-1.bak"));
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

TEST(FileTimeFromWindows, CountsFrom1970ExactlyAtAnyTime) {
  const struct {
    uint64_t fileTime;
    FileTime time;
  } cases[] = {
      {116444736000000000u, {0, 0}},
      {116444736000000001u, {0, 100}},
      {116444735999999999u, {-1, 999999900}},
      {0, {-11644473600, 0}},
      // 2000-01-01 00:00:00 UTC, as Windows' documentation gives it
      {125911584000000000u, {946684800, 0}},
      // Past the year 2262, where nanoseconds since 1970 no longer fit in 64 bits.
      {~uint64_t{0}, {1844674407370 - 11644473600, 9551615 * 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileTimeFromWindows(c.fileTime), c.time) << c.fileTime;
  }
  // Two moments after 2262, 100 ns apart, are told apart and in order.
  const uint64_t late = 200000000000000000u;  // the year 2234 is 193e15
  EXPECT_LT(fileTimeFromWindows(late * 2), fileTimeFromWindows(late * 2 + 1));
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
