// The host's files on the disk: what the steps make of links, hard links, a planted
// temporary name, folders, large files and locks.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/posix/files.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;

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
  Files& files = systemFiles();
  std::string why;
};

TEST_F(HostFiles, AWriteReplacesALinkAndNeverReachesWhatItNames) {
  put(folder_ / "victim", "keep");
  fs::create_symlink(folder_ / "victim", folder_ / "pc.bak");
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, name("pc.bak"), "image", false, problem), FileWrite::Written)
      << problem;
  EXPECT_EQ(contentOf(folder_ / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(folder_ / "pc.bak"));
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "image");
  EXPECT_EQ(entries(), (std::vector<std::string>{"pc.bak", "victim"}));
}

TEST_F(HostFiles, AWriteReplacesAHardLinkAndLeavesTheOtherName) {
  put(folder_ / "other", "keep");
  fs::create_hard_link(folder_ / "other", folder_ / "pc.bak");
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, name("pc.bak"), "image", false, problem), FileWrite::Written);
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
  ASSERT_EQ(writeWholeFile(files, name("pc.bak"), "image", false, problem), FileWrite::Written);
  EXPECT_EQ(contentOf(folder_ / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(folder_ / "pc.bak.tmp"));
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "image");
  EXPECT_EQ(entries(), (std::vector<std::string>{"pc.bak", "pc.bak.tmp", "victim"}));
}

TEST_F(HostFiles, AReplacedFileKeepsItsPermissions) {
  put(folder_ / "pc.bak", "old");
  fs::permissions(folder_ / "pc.bak", fs::perms::owner_read | fs::perms::owner_write);
  std::string problem;
  ASSERT_EQ(writeWholeFile(files, name("pc.bak"), "new", false, problem), FileWrite::Written);
  EXPECT_EQ(fs::status(folder_ / "pc.bak").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// As an open for writing would have been refused: the rename must not replace it either.
TEST_F(HostFiles, AFileTheUserMayNotWriteStaysAsItIs) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  put(folder_ / "pc.txt", "old");
  fs::permissions(folder_ / "pc.txt", fs::perms::owner_read);
  std::string problem;
  EXPECT_EQ(writeWholeFile(files, name("pc.txt"), "new", false, problem), FileWrite::CannotOpen);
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
  const FileWrite result =
      writeWholeFile(files, name("pc.bak"), std::string(1000, 'x'), false, problem);
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(result, FileWrite::Failed);
  EXPECT_EQ(problem, "cannot write '" + name("pc.bak").shown + "': File too large");
  EXPECT_EQ(contentOf(folder_ / "pc.bak"), "the old contents");
  EXPECT_EQ(entries(), (std::vector<std::string>{"pc.bak"}));
}

TEST_F(HostFiles, DevicesAreWrittenDirectly) {
  std::string problem;
  EXPECT_EQ(writeWholeFile(files, {"/dev/null", "/dev/null"}, "text", false, problem),
            FileWrite::Written);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(writeWholeFile(files, {"/dev/full", "/dev/full"}, "text", false, problem),
              FileWrite::Failed);
    EXPECT_EQ(problem, "cannot write '/dev/full': No space left on device");
  }
  // A pipe, named or not, takes the bytes as they come.
  const fs::path pipe = folder_ / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(writeWholeFile(files, name("pipe"), "piped", false, problem), FileWrite::Written);
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  ::close(reader);
  EXPECT_EQ(std::string(buffer), "piped");
}

TEST_F(HostFiles, MissingFoldersAreMadeOnlyWhenAsked) {
  std::string problem;
  EXPECT_EQ(writeWholeFile(files, name("a/b/c/pc.bak"), "x", false, problem),
            FileWrite::CannotOpen);
  EXPECT_FALSE(fs::exists(folder_ / "a"));
  ASSERT_EQ(writeWholeFile(files, name("a/b/c/pc.bak"), "x", true, problem), FileWrite::Written);
  EXPECT_EQ(contentOf(folder_ / "a/b/c/pc.bak"), "x");

  put(folder_ / "file", "");
  EXPECT_EQ(writeWholeFile(files, name("file/pc.bak"), "x", true, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot create the folder of '" + name("file/pc.bak").shown +
                         "': a file that is not a folder stands in its place");
  EXPECT_EQ(writeWholeFile(files, name("a"), "x", true, problem), FileWrite::CannotOpen);
  EXPECT_TRUE(fs::is_directory(folder_ / "a"));
}

TEST_F(HostFiles, ReadsWholeFilesAndRefusesLargeOnesBeforeReading) {
  FileBytes bytes;
  put(folder_ / "small", std::string("a\0b", 3));
  EXPECT_EQ(readWholeFile(files, name("small"), bytes), FileRead::Read);
  EXPECT_EQ(bytes.view(), std::string_view("a\0b", 3));
  EXPECT_EQ(readWholeFile(files, name("missing"), bytes), FileRead::CannotOpen);
  fs::create_directory(folder_ / "folder");
  EXPECT_EQ(readWholeFile(files, name("folder"), bytes), FileRead::Failed);
  // Sparse: no disk and no time spent on the bytes, which are never read.
  for (const uint64_t size : {kMaxInputFileSize + 1, uint64_t{800} << 20}) {
    fs::resize_file(folder_ / "small", size);
    EXPECT_EQ(readWholeFile(files, name("small"), bytes), FileRead::TooLarge);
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
  ASSERT_EQ(readWholeFile(files, name("PC1.csv"), bytes, read, why), FileRead::Read);
  EXPECT_EQ(files.identity(name("PC1.csv")), read.identity);
  struct stat status {};
  ASSERT_EQ(::stat((folder_ / "PC1.csv").c_str(), &status), 0);
  EXPECT_EQ(read.modified,
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);

  const struct timespec later[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec + 60, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "PC1.csv").c_str(), later, 0), 0);
  FileFacts touched;
  ASSERT_EQ(readWholeFile(files, name("link.csv"), bytes, touched, why), FileRead::Read);
  EXPECT_EQ(touched.identity, read.identity);
  EXPECT_EQ(touched.modified, (static_cast<int64_t>(status.st_mtim.tv_sec) + 60) * 1000000000 + 5);

  FileFacts none;
  EXPECT_EQ(readWholeFile(files, name("missing.csv"), bytes, none, why), FileRead::CannotOpen);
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
  ASSERT_EQ(listFolder(files, {shown, folder_.string()}, entries, problem), FolderRead::Read)
      << problem;
  sortInNameOrder(entries);
  using enum FolderEntry::Kind;
  const std::vector<std::pair<std::string, FolderEntry::Kind>> expected{
      {"dangling.csv", Other}, {"PC1.csv", File},     {"pipe.csv", Other},
      {"sub.csv", Folder},     {"to-file.csv", File}, {"to-folder.csv", Folder}};
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].leaf, expected[i].first);
    EXPECT_EQ(entries[i].kind, expected[i].second) << entries[i].leaf;
    const FileName file = files.inFolder({shown, folder_.string()}, entries[i].leaf);
    EXPECT_EQ(file.shown, "rows/" + expected[i].first);
    EXPECT_EQ(file.native, (folder_ / expected[i].first).string());
  }

  EXPECT_EQ(listFolder(files, name("PC1.csv"), entries, problem), FolderRead::NotAFolder);
  EXPECT_EQ(listFolder(files, {"gone", (folder_ / "gone").string()}, entries, problem),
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
  EXPECT_EQ(readWholeFile(files, name("table-pipe"), bytes), FileRead::Read);
  writer.join();
  EXPECT_EQ(bytes.view(), sent);
}

// The identity comes from the file system, not the text of the name.
TEST_F(HostFiles, OneFileHasOneIdentityUnderEveryName) {
  put(folder_ / "a.bak", "x");
  put(folder_ / "b.bak", "x");
  const auto identity = files.identity(name("a.bak"));
  ASSERT_TRUE(identity.has_value());
  fs::create_symlink(folder_ / "a.bak", folder_ / "link.bak");
  fs::create_hard_link(folder_ / "a.bak", folder_ / "hard.bak");
  for (const char* other : {"./a.bak", "link.bak", "hard.bak"}) {
    EXPECT_EQ(files.identity(name(other)), identity) << other;
  }
  EXPECT_NE(files.identity(name("b.bak")), identity);
  EXPECT_FALSE(files.identity(name("missing.bak")).has_value());
}

TEST_F(HostFiles, ALogIsRefusedWhenItIsALinkOrHasOtherNames) {
  put(folder_ / "victim", "");
  fs::create_symlink(folder_ / "victim", folder_ / "link.log");
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling.log");
  put(folder_ / "hard.log", "");
  fs::create_hard_link(folder_ / "hard.log", folder_ / "second");
  for (const char* refused : {"link.log", "dangling.log", "hard.log"}) {
    LogFile log;
    std::string problem;
    EXPECT_EQ(log.open(files, name(refused), problem), LogFile::Open::Refused) << refused;
    EXPECT_EQ(problem, "'" + name(refused).shown +
                           "' is a link or has other names (hard links); Orvelt does not write "
                           "through them");
    EXPECT_FALSE(log.isOpen());
  }
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
  EXPECT_EQ(contentOf(folder_ / "victim"), "");

  // A device's name may be a link: the device is what is written.
  LogFile device;
  std::string problem;
  EXPECT_EQ(device.open(files, {"/dev/stderr", "/dev/stderr"}, problem), LogFile::Open::Opened);
  // A new log, in folders made for it.
  LogFile fresh;
  ASSERT_EQ(fresh.open(files, name("logs/2026/run.log"), problem), LogFile::Open::Opened)
      << problem;
  bool timedOut = false;
  EXPECT_TRUE(
      fresh.append("line\n", systemClock(), std::chrono::milliseconds(0), timedOut, problem));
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
  LogFile file;
  std::string problem;
  ASSERT_EQ(file.open(files, log, problem), LogFile::Open::Opened);
  bool timedOut = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      file.append("waited\n", systemClock(), std::chrono::milliseconds(200), timedOut, problem));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(timedOut);
  (void)!write(release[1], "x", 1);
  int status = 0;
  waitpid(holder, &status, 0);
  timedOut = false;
  EXPECT_TRUE(file.append("free\n", systemClock(), std::chrono::seconds(10), timedOut, problem));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(contentOf(folder_ / "run.log"), "waited\nfree\n");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace orvelt
