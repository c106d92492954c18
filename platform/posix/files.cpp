// The files of the host: POSIX calls on the names' bytes.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/posix/files.h"

#include "platform/files.h"

namespace orvelt {
namespace {

constexpr int kTemporaryNameAttempts = 100;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, and says whether the close went well: the last chance to hear of a failed
  // write.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string why() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

NameKind nameKind(const std::string& path, struct stat& status) {
  if (::lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? NameKind::Missing : NameKind::Unknown;
  }
  if (S_ISLNK(status.st_mode)) return NameKind::Link;
  if (S_ISREG(status.st_mode)) return NameKind::RegularFile;
  if (S_ISDIR(status.st_mode)) return NameKind::Folder;
  return NameKind::Other;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

uint32_t freshDraw() {
  static std::mt19937_64 draw = [] {
    std::random_device device;
    return std::mt19937_64((uint64_t{device()} << 32) ^ device() ^
                           static_cast<uint64_t>(::getpid()));
  }();
  return static_cast<uint32_t>(draw());
}

// A file or folder the system uses (a mount point, a running program) may be let go.
FileFault faultOf(int error) {
  return error == EBUSY || error == ETXTBSY ? FileFault::Held : FileFault::Other;
}

std::string leafOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the name reaches one of the process's own descriptors, judged by its folder with
// the links followed, so that no spelling of another folder passes for one.
bool reachesDescriptor(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string leaf = leafOf(path);
  char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  const std::string final = resolved != nullptr ? resolved : folder;
  std::free(resolved);
  return isDescriptorName(final, leaf, "/proc/" + std::to_string(::getpid()));
}

// What the descriptor's name in /proc/self/fd says: the path it was opened at, every link
// resolved (the host's GetFinalPathNameByHandleW).
std::optional<std::string> finalPathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<size_t>(length));
  return path;
}

Owner ownerOf(uid_t owner, uid_t running) {
  if (owner == 0) return Owner::Trusted;
  return owner == running ? Owner::RunningAccount : Owner::SomeoneElse;
}

std::string nameOfUid(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

FileFacts factsOf(const struct stat& status) {
  FileFacts facts;
  facts.identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  facts.modified = {static_cast<int64_t>(status.st_mtim.tv_sec),
                    static_cast<uint32_t>(status.st_mtim.tv_nsec)};
  return facts;
}

// What a name in a folder is, a link followed; the entry's own type where it tells.
FolderEntry::Kind entryKind(int folder, const struct dirent& entry) {
  if (entry.d_type == DT_REG) return FolderEntry::Kind::File;
  if (entry.d_type == DT_DIR) return FolderEntry::Kind::Folder;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return FolderEntry::Kind::Other;
  struct stat status {};
  if (::fstatat(folder, entry.d_name, &status, 0) != 0) return FolderEntry::Kind::Other;
  if (S_ISREG(status.st_mode)) return FolderEntry::Kind::File;
  return S_ISDIR(status.st_mode) ? FolderEntry::Kind::Folder : FolderEntry::Kind::Other;
}

class PosixReader : public FileReader {
 public:
  explicit PosixReader(Descriptor file) : file_(std::move(file)) {
    known_ = ::fstat(file_.get(), &status_) == 0;
  }
  std::optional<uint64_t> size() override {
    if (!known_ || !S_ISREG(status_.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(status_.st_size);
  }
  std::optional<FileFacts> facts() override {
    if (!known_) return std::nullopt;
    return factsOf(status_);
  }
  bool read(char* bytes, size_t room, size_t& got, std::string& reason) override {
    for (;;) {
      const ssize_t read = ::read(file_.get(), bytes, room);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) {
        reason = why();
        return false;
      }
      got = static_cast<size_t>(read);
      return true;
    }
  }

 private:
  Descriptor file_;
  struct stat status_ {};
  bool known_ = false;
};

// A file written in place, or a fresh one in a folder held open from its creation to its
// rename, so that the rename and a removal reach the folder it was made in whatever is
// done meanwhile to the names above it.
class PosixWriter : public FileWriter {
 public:
  explicit PosixWriter(Descriptor file) : file_(std::move(file)) {}
  PosixWriter(Descriptor file, Descriptor folder, std::string fresh, std::string destination,
              std::string shown)
      : file_(std::move(file)),
        folder_(std::move(folder)),
        fresh_(std::move(fresh)),
        destination_(std::move(destination)),
        shown_(std::move(shown)) {}
  bool write(std::string_view bytes, std::string& reason) override {
    return writeAll(file_.get(), bytes) || failed(reason);
  }
  bool flush(std::string& reason) override { return ::fsync(file_.get()) == 0 || failed(reason); }
  bool close(std::string& reason) override { return file_.close() || failed(reason); }
  bool rename(std::string& reason, FileFault& fault) override {
    if (::renameat(folder_.get(), fresh_.c_str(), folder_.get(), destination_.c_str()) == 0) {
      return true;
    }
    fault = faultOf(errno);
    return failed(reason);
  }
  // renameat2 with RENAME_NOREPLACE; where the file system has no such rename, a hard link
  // that fails with EEXIST as well, then the fresh name unlinked.
  bool renameWithoutReplacing(bool& taken, std::string& reason) override {
    taken = false;
    int result = ::renameat2(folder_.get(), fresh_.c_str(), folder_.get(), destination_.c_str(),
                             RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::linkat(folder_.get(), fresh_.c_str(), folder_.get(), destination_.c_str(), 0);
      if (result == 0) ::unlinkat(folder_.get(), fresh_.c_str(), 0);
    }
    if (result == 0) return true;
    taken = errno == EEXIST;
    return failed(reason);
  }
  bool remove(std::string& reason) override {
    file_.close();
    return ::unlinkat(folder_.get(), fresh_.c_str(), 0) == 0 || failed(reason);
  }
  std::string freshName() const override { return shown_; }
  std::optional<std::string> finalPath() override { return finalPathOf(file_.get()); }

 private:
  static bool failed(std::string& reason) {
    reason = why();
    return false;
  }
  Descriptor file_;
  Descriptor folder_;
  std::string fresh_;        // the leaf of the fresh file
  std::string destination_;  // the leaf it takes
  std::string shown_;
};

class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(Descriptor file) : file_(std::move(file)) {}
  Lock tryLock() override {
    struct flock lock = byteLock(F_WRLCK);
    if (::fcntl(file_.get(), F_SETLK, &lock) == 0) return Lock::Taken;
    return errno == EACCES || errno == EAGAIN || errno == EINTR ? Lock::Held : Lock::NotTaken;
  }
  void unlock() override {
    struct flock lock = byteLock(F_UNLCK);
    ::fcntl(file_.get(), F_SETLK, &lock);
  }
  bool write(std::string_view bytes, std::string& reason) override {
    if (writeAll(file_.get(), bytes)) return true;
    reason = why();
    return false;
  }
  std::optional<std::string> finalPath() override { return finalPathOf(file_.get()); }

 private:
  static struct flock byteLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kAppendLockOffset;
    lock.l_len = 1;
    return lock;
  }
  Descriptor file_;
};

class PosixFiles : public Files {
 public:
  std::unique_ptr<FileReader> openForReading(const FileName& name, std::string& reason) override {
    Descriptor file(::open(name.native.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
      reason = why();
      return nullptr;
    }
    return std::make_unique<PosixReader>(std::move(file));
  }

  std::optional<FileIdentity> identity(const FileName& name) override {
    struct stat status {};
    if (::stat(name.native.c_str(), &status) != 0) return std::nullopt;
    return factsOf(status).identity;
  }

  Listing list(const FileName& folder, std::vector<FolderEntry>& entries,
               std::string& reason) override {
    DIR* opened = ::opendir(folder.native.c_str());
    if (opened == nullptr) {
      if (errno == ENOTDIR) return Listing::NotAFolder;
      reason = why();
      return Listing::CannotOpen;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(opened, ::closedir);
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(opened);
      if (entry == nullptr) break;
      const std::string_view leaf = entry->d_name;
      if (leaf == "." || leaf == "..") continue;
      entries.push_back({std::string(leaf), entryKind(::dirfd(opened), *entry)});
    }
    if (errno != 0) {
      reason = why();
      return Listing::CannotRead;
    }
    return Listing::Listed;
  }

  FileName inFolder(const FileName& folder, std::string_view leaf) override {
    return {nameInFolder(folder.shown, leaf, false), nameInFolder(folder.native, leaf, false)};
  }

  bool makeFolders(const FileName& name, std::string& problem) override {
    const std::string folder = folderOf(name.native);
    std::vector<size_t> missing;  // the lengths of the missing levels' names
    for (size_t length = folder.size(); length > 0;) {
      const std::string level = folder.substr(0, length);
      struct stat status {};
      if (::stat(level.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) break;
        problem = "cannot create the folder of '" + name.shown +
                  "': a file that is not a folder stands in its place";
        return false;
      }
      // ENOTDIR: a file stands higher up, which the level above finds.
      if (errno != ENOENT && errno != ENOTDIR) break;
      if (errno == ENOENT && ::lstat(level.c_str(), &status) == 0) {
        problem = "cannot create the folder of '" + name.shown +
                  "': a link to nothing stands in its place";
        return false;
      }
      missing.push_back(length);
      const size_t parent = folderOf(level).size();
      if (parent >= length) break;
      length = parent;
    }
    for (auto length = missing.rbegin(); length != missing.rend(); ++length) {
      const std::string level = folder.substr(0, *length);
      if (::mkdir(level.c_str(), 0777) == 0) continue;
      if (errno != EEXIST) {
        problem = "cannot create the folder of '" + name.shown + "': " + why();
        return false;
      }
      // Made by another at the same moment: judged by the owner rules before anything is
      // made in it.
      const WriteJudgement judged = judgeWrite(writeFacts({level + "/-", level + "/-"}));
      if (judged.refused) {
        problem = judged.problem;
        return false;
      }
    }
    return true;
  }

  WriteTarget examine(const FileName& name) override {
    const std::string& path = name.native;
    if (path.empty()) return {WriteWay::Replace, false, std::strerror(ENOENT)};
    struct stat existing {};
    const NameKind kind = nameKind(path, existing);
    // A name the system refuses (a last component past 255 bytes) cannot be opened: the
    // fresh file's short name would not tell.
    if (kind == NameKind::Unknown && errno == ENAMETOOLONG) {
      return {WriteWay::Replace, false, why()};
    }
    WriteTarget target{
        writeWayFor(reachesDescriptor(path), kind), true, {}, FileFault::Other, kind};
    // A file the user may not write stays as it is, as an open for writing would leave it.
    if (target.way == WriteWay::Replace && kind == NameKind::RegularFile &&
        ::access(path.c_str(), W_OK) != 0) {
      target.writable = false;
      target.fault = faultOf(errno);
      target.why = why();
    }
    return target;
  }

  std::unique_ptr<FileWriter> createBeside(const FileName& name, std::string& reason) override {
    const std::string& path = name.native;
    const std::string folderName = folderOf(path);
    const std::string destination = leafOf(path);
    Descriptor folder(
        ::open(folderName.empty() ? "." : folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
      reason = why();
      return nullptr;
    }
    std::string fresh;
    Descriptor file;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && file.get() < 0; ++attempt) {
      fresh = freshFileLeaf(freshDraw());
      // Never opened when something stands at the name already, not even a link.
      file = Descriptor(::openat(folder.get(), fresh.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (file.get() < 0 && errno != EEXIST) break;
    }
    if (file.get() < 0) {
      reason = why();
      return nullptr;
    }
    // A replaced file keeps its permissions.
    struct stat existing {};
    if (::fstatat(folder.get(), destination.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode)) {
      ::fchmod(file.get(), existing.st_mode & 07777);
    }
    return std::make_unique<PosixWriter>(std::move(file), std::move(folder), fresh, destination,
                                         freshFileShown(name.shown, fresh, false));
  }

  std::unique_ptr<FileWriter> openInPlace(const FileName& name, std::string& reason) override {
    Descriptor file(::open(name.native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) {
      reason = why();
      return nullptr;
    }
    return std::make_unique<PosixWriter>(std::move(file));
  }

  std::unique_ptr<AppendFile> openForAppending(const FileName& name, LogFacts& facts,
                                               std::string& reason) override {
    const std::string& path = name.native;
    // The name of one of the process's descriptors is a link (/dev/stderr); what the
    // descriptor is, is what is written. Any other link is refused.
    const bool device = reachesDescriptor(path);
    const int flags =
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | (device ? 0 : O_NOFOLLOW);
    Descriptor file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0) {
      if (errno == ELOOP) {
        facts.symbolicLink = true;
      } else {
        facts.fault = faultOf(errno);
        reason = why();
      }
      return nullptr;
    }
    if (struct stat status{}; !device && ::fstat(file.get(), &status) == 0) {
      facts.names = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_nlink) : 1;
    }
    return std::make_unique<PosixAppendFile>(std::move(file));
  }

  WriteFacts writeFacts(const FileName& name) override {
    const uid_t running = ::geteuid();
    // A device is written as what it is; a run that is not elevated has no rule to gather for.
    if (running != 0 || isDeviceName(name.native)) return {};
    return hostWriteFacts(name.native, running);
  }
};

}  // namespace

WriteFacts hostWriteFacts(const std::string& path, uid_t running) {
  WriteFacts facts;
  facts.elevated = running == 0;
  facts.drive = DriveKind::Fixed;
  facts.persistentAcls = true;
  std::string folder = folderOf(path);
  if (folder.empty() || folder[0] != '/') {
    std::string current(4096, '\0');
    if (::getcwd(current.data(), current.size()) == nullptr) return facts;
    current.resize(std::strlen(current.c_str()));
    folder = folder.empty() ? current : nameInFolder(current, folder, false);
  }
  // "/", "/a", "/a/b": each level as its name says, without following a link at it.
  for (size_t end = 1; end <= folder.size(); ++end) {
    if (end > 1 && end < folder.size() && folder[end] != '/') continue;
    if (end > 1 && folder[end - 1] == '/') continue;  // "a//b" names "a" once
    const std::string level = folder.substr(0, end);
    struct stat status {};
    if (::lstat(level.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return facts;
      facts.levels.push_back({level, Owner::Unknown, {}, false, why()});
      continue;
    }
    facts.levels.push_back({level,
                            ownerOf(status.st_uid, running),
                            nameOfUid(status.st_uid),
                            S_ISLNK(status.st_mode),
                            {}});
  }
  // The folder as reached: the owner and the path of what a write would go into.
  facts.folderFound = true;
  const Descriptor reached(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (reached.get() < 0 || ::fstat(reached.get(), &status) != 0) return facts;
  facts.reachedOwner = ownerOf(status.st_uid, running);
  facts.reachedOwnerName = nameOfUid(status.st_uid);
  facts.folderFinalPath = finalPathOf(reached.get());
  return facts;
}

Files& systemFiles() {
  static PosixFiles files;
  return files;
}

std::string withNativeLineEnds(std::string_view text) { return std::string(text); }

}  // namespace orvelt
