// The files module: its decisions as tables, and on the host what they make the platform
// do with links, hard links, a planted temporary name, folders, large files and locks.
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

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/test_folders.h"
#include "platform/windows/text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32

std::string contentOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::freshTestFolder("files"); }
  FileName name(const std::string& file) const {
    const std::string path = (folder_ / file).string();
    return {path, path};
  }
  // The names in the folder, the files being written included.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder_;
};

TEST_F(HostFiles, AWriteReplacesALinkAndNeverReachesWhatItNames) {
  put(folder_ / "victim", "keep");
  fs::create_symlink(folder_ / "victim", folder_ / "pc.bak");
  std::string problem;
  ASSERT_EQ(writeWholeFile(name("pc.bak"), "image", false, problem), FileWrite::Written) << problem;
  EXPECT_EQ(contentOf(folder_ / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(folder_ / "pc.bak"));
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "image");
  EXPECT_EQ(entries(), (std::vector<std::string>{"pc.bak", "victim"}));
}

TEST_F(HostFiles, AWriteReplacesAHardLinkAndLeavesTheOtherName) {
  put(folder_ / "other", "keep");
  fs::create_hard_link(folder_ / "other", folder_ / "pc.bak");
  std::string problem;
  ASSERT_EQ(writeWholeFile(name("pc.bak"), "image", false, problem), FileWrite::Written);
  EXPECT_EQ(contentOf(folder_ / "other"), "keep");
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "image");
  EXPECT_EQ(fs::hard_link_count(folder_ / "pc.bak"), 1u);
}

// What the old writer used as its temporary name, planted as a link to a victim.
TEST_F(HostFiles, APlantedTemporaryNameIsNeverOpened) {
  put(folder_ / "victim", "keep");
  fs::create_symlink(folder_ / "victim", folder_ / "pc.bak.tmp");
  put(folder_ / "pc.bak", "old");
  std::string problem;
  ASSERT_EQ(writeWholeFile(name("pc.bak"), "image", false, problem), FileWrite::Written);
  EXPECT_EQ(contentOf(folder_ / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(folder_ / "pc.bak.tmp"));
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "image");
  EXPECT_EQ(entries(), (std::vector<std::string>{"pc.bak", "pc.bak.tmp", "victim"}));
}

TEST_F(HostFiles, AReplacedFileKeepsItsPermissions) {
  put(folder_ / "pc.bak", "old");
  fs::permissions(folder_ / "pc.bak", fs::perms::owner_read | fs::perms::owner_write);
  std::string problem;
  ASSERT_EQ(writeWholeFile(name("pc.bak"), "new", false, problem), FileWrite::Written);
  EXPECT_EQ(fs::status(folder_ / "pc.bak").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// As an open for writing would have been refused: the rename must not replace it either.
TEST_F(HostFiles, AFileTheUserMayNotWriteStaysAsItIs) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  put(folder_ / "pc.txt", "old");
  fs::permissions(folder_ / "pc.txt", fs::perms::owner_read);
  std::string problem;
  EXPECT_EQ(writeWholeFile(name("pc.txt"), "new", false, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot open '" + name("pc.txt").shown + "': Permission denied");
  EXPECT_EQ(contentOf(folder_ / "pc.txt"), "old");
}

// The file grows past what the process may write: the write fails part-way.
TEST_F(HostFiles, AFailedWriteLeavesTheOldFileWholeAndNothingBeside) {
  put(folder_ / "pc.bak", "the old contents");
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small{100, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  std::string problem;
  const FileWrite result = writeWholeFile(name("pc.bak"), std::string(1000, 'x'), false, problem);
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(result, FileWrite::Failed);
  EXPECT_EQ(problem, "cannot write '" + name("pc.bak").shown + "': File too large");
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "the old contents");
  EXPECT_EQ(entries(), (std::vector<std::string>{"pc.bak"}));
}

TEST_F(HostFiles, DevicesAreWrittenDirectly) {
  std::string problem;
  EXPECT_EQ(writeWholeFile({"/dev/null", "/dev/null"}, "text", false, problem), FileWrite::Written);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(writeWholeFile({"/dev/full", "/dev/full"}, "text", false, problem),
              FileWrite::Failed);
    EXPECT_EQ(problem, "cannot write '/dev/full': No space left on device");
  }
  // A pipe, named or not, takes the bytes as they come.
  const fs::path pipe = folder_ / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(writeWholeFile(name("pipe"), "piped", false, problem), FileWrite::Written);
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  ::close(reader);
  EXPECT_EQ(std::string(buffer), "piped");
}

TEST_F(HostFiles, MissingFoldersAreMadeOnlyWhenAsked) {
  std::string problem;
  EXPECT_EQ(writeWholeFile(name("a/b/c/pc.bak"), "x", false, problem), FileWrite::CannotOpen);
  EXPECT_FALSE(fs::exists(folder_ / "a"));
  ASSERT_EQ(writeWholeFile(name("a/b/c/pc.bak"), "x", true, problem), FileWrite::Written);
  EXPECT_EQ(contentOf(folder_ / "a/b/c/pc.bak"), "x");

  put(folder_ / "file", "");
  EXPECT_EQ(writeWholeFile(name("file/pc.bak"), "x", true, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot create the folder of '" + name("file/pc.bak").shown +
                         "': a file that is not a folder stands in its place");
  EXPECT_EQ(writeWholeFile(name("a"), "x", true, problem), FileWrite::CannotOpen);
  EXPECT_TRUE(fs::is_directory(folder_ / "a"));
}

TEST_F(HostFiles, ReadsWholeFilesAndRefusesLargeOnesBeforeReading) {
  FileBytes bytes;
  put(folder_ / "small", std::string("a\0b", 3));
  EXPECT_EQ(readWholeFile(name("small"), bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), std::string_view("a\0b", 3));
  EXPECT_EQ(readWholeFile(name("missing"), bytes), FileRead::CannotOpen);
  fs::create_directory(folder_ / "folder");
  EXPECT_EQ(readWholeFile(name("folder"), bytes), FileRead::Failed);
  // Sparse: no disk and no time spent on the bytes, which are never read.
  for (const uint64_t size : {kMaxInputFileSize + 1, uint64_t{800} << 20}) {
    fs::resize_file(folder_ / "small", size);
    EXPECT_EQ(readWholeFile(name("small"), bytes), FileRead::TooLarge);
    EXPECT_EQ(bytes.size(), 0u);
  }
  EXPECT_EQ(tooLargeText(name("small")),
            "'" + name("small").shown + "' is too large (more than 256 MiB).");
}

// What a read says of the file it read: its identity, and the time of its last write,
// through a link as by its own name.
TEST_F(HostFiles, AReadGivesTheIdentityAndTimeOfTheFileItRead) {
  put(folder_ / "PC1.csv", "a");
  fs::create_symlink(folder_ / "PC1.csv", folder_ / "link.csv");
  FileBytes bytes;
  FileFacts read;
  ASSERT_EQ(readWholeFile(name("PC1.csv"), bytes, read), FileRead::Read);
  EXPECT_EQ(fileIdentity(name("PC1.csv")), read.identity);
  struct stat status {};
  ASSERT_EQ(::stat((folder_ / "PC1.csv").c_str(), &status), 0);
  EXPECT_EQ(read.modified,
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);

  const struct timespec later[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec + 60, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "PC1.csv").c_str(), later, 0), 0);
  FileFacts touched;
  ASSERT_EQ(readWholeFile(name("link.csv"), bytes, touched), FileRead::Read);
  EXPECT_EQ(touched.identity, read.identity);
  EXPECT_EQ(touched.modified, (static_cast<int64_t>(status.st_mtim.tv_sec) + 60) * 1000000000 + 5);

  FileFacts none;
  EXPECT_EQ(readWholeFile(name("missing.csv"), bytes, none), FileRead::CannotOpen);
  EXPECT_EQ(none.identity, FileIdentity{});
}

TEST_F(HostFiles, AFolderListsItsNamesWithWhatEachIs) {
  put(folder_ / "PC1.csv", "a");
  fs::create_directory(folder_ / "sub.csv");
  fs::create_symlink(folder_ / "PC1.csv", folder_ / "to-file.csv");
  fs::create_symlink(folder_ / "sub.csv", folder_ / "to-folder.csv");
  fs::create_symlink(folder_ / "nothing", folder_ / "dangling.csv");
  ASSERT_EQ(mkfifo((folder_ / "pipe.csv").c_str(), 0600), 0);
  const std::string shown = "rows";
  std::vector<FolderEntry> entries;
  std::string problem;
  ASSERT_EQ(listFolder({shown, folder_.string()}, entries, problem), FolderRead::Read) << problem;
  sortInNameOrder(entries);
  using enum FolderEntry::Kind;
  const std::vector<std::pair<std::string, FolderEntry::Kind>> expected{
      {"dangling.csv", Other}, {"PC1.csv", File},     {"pipe.csv", Other},
      {"sub.csv", Folder},     {"to-file.csv", File}, {"to-folder.csv", Folder}};
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].leaf, expected[i].first);
    EXPECT_EQ(entries[i].kind, expected[i].second) << entries[i].leaf;
    const FileName file = fileInFolder({shown, folder_.string()}, entries[i].leaf);
    EXPECT_EQ(file.shown, "rows/" + expected[i].first);
    EXPECT_EQ(file.native, (folder_ / expected[i].first).string());
  }

  EXPECT_EQ(listFolder(name("PC1.csv"), entries, problem), FolderRead::NotAFolder);
  EXPECT_EQ(listFolder({"gone", (folder_ / "gone").string()}, entries, problem),
            FolderRead::CannotOpen);
  EXPECT_EQ(problem, "cannot open 'gone': No such file or directory");
  EXPECT_TRUE(entries.empty());
}

// A pipe has no size to reserve: its bytes are read on to its end, past any first block.
TEST_F(HostFiles, ReadsAPipeToItsEnd) {
  const fs::path pipe = folder_ / "table-pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string sent(200000, 'x');
  for (size_t i = 0; i < sent.size(); i += 7) sent[i] = static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t done = 0; done < sent.size();) {
      const ssize_t put = ::write(fd, sent.data() + done, sent.size() - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    ::close(fd);
  });
  FileBytes bytes;
  EXPECT_EQ(readWholeFile(name("table-pipe"), bytes), FileRead::Read);
  writer.join();
  EXPECT_EQ(bytes.view(), sent);
}

// The identity comes from the file system, not the text of the name.
TEST_F(HostFiles, OneFileHasOneIdentityUnderEveryName) {
  put(folder_ / "a.bak", "x");
  put(folder_ / "b.bak", "x");
  const auto identity = fileIdentity(name("a.bak"));
  ASSERT_TRUE(identity.has_value());
  fs::create_symlink(folder_ / "a.bak", folder_ / "link.bak");
  fs::create_hard_link(folder_ / "a.bak", folder_ / "hard.bak");
  for (const char* other : {"./a.bak", "link.bak", "hard.bak"}) {
    EXPECT_EQ(fileIdentity(name(other)), identity) << other;
  }
  EXPECT_NE(fileIdentity(name("b.bak")), identity);
  EXPECT_FALSE(fileIdentity(name("missing.bak")).has_value());
}

TEST_F(HostFiles, ALogIsRefusedWhenItIsALinkOrHasOtherNames) {
  put(folder_ / "victim", "");
  fs::create_symlink(folder_ / "victim", folder_ / "link.log");
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling.log");
  put(folder_ / "hard.log", "");
  fs::create_hard_link(folder_ / "hard.log", folder_ / "second");
  for (const char* refused : {"link.log", "dangling.log", "hard.log"}) {
    AppendFile log;
    std::string problem;
    EXPECT_EQ(log.open(name(refused), problem), AppendFile::Open::Refused) << refused;
    EXPECT_EQ(problem, "'" + name(refused).shown +
                           "' is a link or has other names (hard links); Orvelt does not write "
                           "through them");
    EXPECT_FALSE(log.isOpen());
  }
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
  EXPECT_EQ(contentOf(folder_ / "victim"), "");

  // A device's name may be a link: the device is what is written.
  AppendFile device;
  std::string problem;
  EXPECT_EQ(device.open({"/dev/stderr", "/dev/stderr"}, problem), AppendFile::Open::Opened);
  // A new log, in folders made for it.
  AppendFile fresh;
  ASSERT_EQ(fresh.open(name("logs/2026/run.log"), problem), AppendFile::Open::Opened) << problem;
  bool timedOut = false;
  EXPECT_TRUE(fresh.append("line\n", std::chrono::milliseconds(0), timedOut, problem));
  EXPECT_EQ(contentOf(folder_ / "logs/2026/run.log"), "line\n");
}

// Another process holds the lock: the record waits for it, then goes without it.
TEST_F(HostFiles, ARecordWaitsForTheLockAndThenIsWrittenWithoutIt) {
  const FileName log = name("run.log");
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = ::open(log.native.c_str(), O_WRONLY | O_CREAT, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(kAppendLockOffset);
    lock.l_len = 1;
    const char held = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    char byte;
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  AppendFile file;
  std::string problem;
  ASSERT_EQ(file.open(log, problem), AppendFile::Open::Opened);
  bool timedOut = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(file.append("waited\n", std::chrono::milliseconds(200), timedOut, problem));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(timedOut);
  (void)!write(release[1], "x", 1);
  int status = 0;
  waitpid(holder, &status, 0);
  timedOut = false;
  EXPECT_TRUE(file.append("free\n", std::chrono::seconds(10), timedOut, problem));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(contentOf(folder_ / "run.log"), "waited\nfree\n");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

#endif

#ifdef _WIN32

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
};

TEST_F(WindowsFiles, AFileOrveltMakesIsWrittenWholeAnywhere) {
  const std::string path = longFolder() + "\\pc042 \xE2\x82\xAC.bak";
  const FileName name{"shown", path};
  std::string problem;
  ASSERT_EQ(writeWholeFile(name, "first", true, problem), FileWrite::Written) << problem;
  ASSERT_EQ(writeWholeFile(name, "second", true, problem), FileWrite::Written) << problem;
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(name, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "second");
  const std::wstring wide = wideFromUtf8(path);
  EXPECT_EQ(namesIn(wide.substr(0, wide.rfind(L'\\'))),
            std::vector<std::wstring>{L"pc042 \u20AC.bak"})
      << "a fresh file was left beside it";
  // A file that an open for writing would be refused stays as it is.
  const std::wstring widePath = wideFromUtf8(path);
  ASSERT_TRUE(SetFileAttributesW((L"\\\\?\\" + widePath).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(writeWholeFile(name, "third", true, problem), FileWrite::CannotOpen);
  ASSERT_EQ(readWholeFile(name, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "second");
  SetFileAttributesW((L"\\\\?\\" + widePath).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(writeWholeFile({"NUL", "NUL"}, "text", false, problem), FileWrite::Written);
  EXPECT_EQ(writeWholeFile({"none", folder_ + "\\missing\\x.bak"}, "x", false, problem),
            FileWrite::CannotOpen);
}

TEST_F(WindowsFiles, AFolderAnywhereListsItsNamesAndTheirFiles) {
  const std::string folder = longFolder();
  const FileName table{"shown", folder + "\\PC \xE2\x82\xAC.csv"};
  std::string problem;
  ASSERT_EQ(writeWholeFile(table, "SERIAL\r\n", true, problem), FileWrite::Written) << problem;
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wideFromUtf8(folder + "\\sub.csv")).c_str(), nullptr));
  std::vector<FolderEntry> entries;
  ASSERT_EQ(listFolder({"rows", folder}, entries, problem), FolderRead::Read) << problem;
  sortInNameOrder(entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].leaf, "PC \xE2\x82\xAC.csv");
  EXPECT_EQ(entries[0].kind, FolderEntry::Kind::File);
  const FileName file = fileInFolder({"rows", folder}, entries[0].leaf);
  EXPECT_EQ(file.native, table.native);
  // Shown in the ANSI code page, as the command line's texts are.
  EXPECT_EQ(file.shown, "rows\\PC " + ansiFromWideAsCommandLine(L"\u20AC") + ".csv");
  EXPECT_EQ(entries[1].leaf, "sub.csv");
  EXPECT_EQ(entries[1].kind, FolderEntry::Kind::Folder);
  EXPECT_EQ(listFolder(table, entries, problem), FolderRead::NotAFolder);
  EXPECT_EQ(listFolder({"gone", folder + "\\gone"}, entries, problem), FolderRead::CannotOpen);

  // One file by two names is one identity; its time is the one Windows keeps.
  const std::wstring first = L"\\\\?\\" + wideFromUtf8(table.native);
  const std::wstring second = L"\\\\?\\" + wideFromUtf8(folder + "\\other.csv");
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), first.c_str(), nullptr));
  FileBytes bytes;
  FileFacts read;
  ASSERT_EQ(readWholeFile(table, bytes, read), FileRead::Read);
  EXPECT_EQ(fileIdentity({"other", folder + "\\other.csv"}), read.identity);
  EXPECT_NE(fileIdentity({"folder", folder}), read.identity);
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
  ASSERT_EQ(writeWholeFile({"a", path}, "x", true, problem), FileWrite::Written) << problem;
  ASSERT_EQ(writeWholeFile({"b", folder_ + "\\other.bak"}, "x", false, problem),
            FileWrite::Written);
  const auto identity = fileIdentity({"a", path});
  ASSERT_TRUE(identity.has_value());
  std::string upper = path;
  upper.replace(upper.size() - 9, 9, "PC042.BAK");
  std::string slashes = path;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  EXPECT_EQ(fileIdentity({"upper", upper}), identity);
  EXPECT_EQ(fileIdentity({"slashes", slashes}), identity);
  EXPECT_NE(fileIdentity({"other", folder_ + "\\other.bak"}), identity);
  EXPECT_FALSE(fileIdentity({"missing", folder_ + "\\missing.bak"}).has_value());
}

TEST_F(WindowsFiles, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  const std::string path = folder_ + "\\large.csv";
  { std::ofstream(path) << "x"; }
  fs::resize_file(path, kMaxInputFileSize + 1);
  FileBytes bytes;
  EXPECT_EQ(readWholeFile({"large.csv", path}, bytes), FileRead::TooLarge);
  EXPECT_EQ(bytes.size(), 0u);
}

TEST_F(WindowsFiles, TheLogIsAppendedUnderTheLockThatOthersHold) {
  const std::string path = longFolder() + "\\run \xC3\xBC.log";
  AppendFile log;
  std::string problem;
  ASSERT_EQ(log.open({"run.log", path}, problem), AppendFile::Open::Opened) << problem;
  bool timedOut = false;
  ASSERT_TRUE(log.append("one\r\n", std::chrono::seconds(10), timedOut, problem)) << problem;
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
  EXPECT_TRUE(log.append("two\r\n", std::chrono::milliseconds(200), timedOut, problem));
  EXPECT_TRUE(timedOut);
  UnlockFileEx(other, 0, 1, 0, &place);
  CloseHandle(other);
  log.close();
  FileBytes bytes;
  ASSERT_EQ(readWholeFile({"run.log", path}, bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), "one\r\ntwo\r\n");
}

#endif

}  // namespace
}  // namespace orvelt
