// The files of the host: POSIX calls on the names' bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::string temporaryName(const std::string& path) {
  static std::mt19937_64 draw = [] {
    std::random_device device;
    return std::mt19937_64((uint64_t{device()} << 32) ^ device() ^
                           static_cast<uint64_t>(::getpid()));
  }();
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(draw()));
  return path + suffix;
}

FileFacts factsOf(const struct stat& status) {
  FileFacts facts;
  facts.identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  facts.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                   static_cast<int64_t>(status.st_mtim.tv_nsec);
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

// A fresh file beside its destination, or (without one) the destination written in place.
class PosixWriter : public FileWriter {
 public:
  PosixWriter(Descriptor file, std::string path, std::string destination)
      : file_(std::move(file)), path_(std::move(path)), destination_(std::move(destination)) {}
  bool write(std::string_view bytes, std::string& reason) override {
    return writeAll(file_.get(), bytes) || failed(reason);
  }
  bool flush(std::string& reason) override { return ::fsync(file_.get()) == 0 || failed(reason); }
  bool close(std::string& reason) override { return file_.close() || failed(reason); }
  bool rename(std::string& reason) override {
    return ::rename(path_.c_str(), destination_.c_str()) == 0 || failed(reason);
  }
  bool remove(std::string& reason) override {
    file_.close();
    return ::unlink(path_.c_str()) == 0 || failed(reason);
  }

 private:
  static bool failed(std::string& reason) {
    reason = why();
    return false;
  }
  Descriptor file_;
  std::string path_;
  std::string destination_;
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
      if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
        problem = "cannot create the folder of '" + name.shown + "': " + why();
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
    WriteTarget target{writeWayFor(isDeviceName(path), kind), true, {}};
    // A file the user may not write stays as it is, as an open for writing would leave it.
    if (target.way == WriteWay::Replace && kind == NameKind::RegularFile &&
        ::access(path.c_str(), W_OK) != 0) {
      target.writable = false;
      target.why = why();
    }
    return target;
  }

  std::unique_ptr<FileWriter> createBeside(const FileName& name, std::string& reason) override {
    const std::string& path = name.native;
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && file.get() < 0; ++attempt) {
      temporary = temporaryName(path);
      // Never opened when something stands at the name already, not even a link.
      file = Descriptor(
          ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (file.get() < 0 && errno != EEXIST) break;
    }
    if (file.get() < 0) {
      reason = why();
      return nullptr;
    }
    // A replaced file keeps its permissions.
    struct stat existing {};
    if (nameKind(path, existing) == NameKind::RegularFile) {
      ::fchmod(file.get(), existing.st_mode & 07777);
    }
    return std::make_unique<PosixWriter>(std::move(file), temporary, path);
  }

  std::unique_ptr<FileWriter> openInPlace(const FileName& name, std::string& reason) override {
    Descriptor file(::open(name.native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) {
      reason = why();
      return nullptr;
    }
    return std::make_unique<PosixWriter>(std::move(file), "", "");
  }

  std::unique_ptr<AppendFile> openForAppending(const FileName& name, LogFacts& facts,
                                               std::string& reason) override {
    const std::string& path = name.native;
    // A device's name is often a link (/dev/stderr); it is the device that is written.
    const bool device = isDeviceName(path);
    const int flags =
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | (device ? 0 : O_NOFOLLOW);
    Descriptor file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0) {
      if (errno == ELOOP) {
        facts.symbolicLink = true;
      } else {
        reason = why();
      }
      return nullptr;
    }
    if (struct stat status{}; !device && ::fstat(file.get(), &status) == 0) {
      facts.names = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_nlink) : 1;
    }
    return std::make_unique<PosixAppendFile>(std::move(file));
  }
};

}  // namespace

Files& systemFiles() {
  static PosixFiles files;
  return files;
}

std::string withNativeLineEnds(std::string_view text) { return std::string(text); }

}  // namespace orvelt
