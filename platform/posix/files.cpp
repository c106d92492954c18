// The files module on the host: POSIX calls on the names' bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace orvelt {
namespace {

constexpr int kTemporaryNameAttempts = 100;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now, and says whether the close went well: the last chance to hear of a
  // failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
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

// Every missing level, from the top down. A level that cannot be examined for another
// reason than its absence is left to the open, which then says why.
bool makeFolders(const std::string& folder, const FileName& name, std::string& problem) {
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
      problem =
          "cannot create the folder of '" + name.shown + "': a link to nothing stands in its place";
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

FileWrite writeDirectly(const FileName& name, std::string_view bytes, std::string& problem) {
  Descriptor file(::open(name.native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    problem = "cannot open '" + name.shown + "': " + why();
    return FileWrite::CannotOpen;
  }
  if (!writeAll(file.get(), bytes) || !file.close()) {
    problem = "cannot write '" + name.shown + "': " + why();
    return FileWrite::Failed;
  }
  return FileWrite::Written;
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

}  // namespace

FileRead readWholeFile(const FileName& name, FileBytes& bytes, FileFacts& facts) {
  bytes = {};
  facts = {};
  Descriptor file(::open(name.native.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return FileRead::CannotOpen;
  // Read into storage of the file's size; the size is only a hint (a pipe has none, a file
  // may grow meanwhile), so what comes after it is read on to the end.
  struct stat status {};
  FileBytes read;
  const bool known = ::fstat(file.get(), &status) == 0;
  if (known) facts = factsOf(status);
  if (known && S_ISREG(status.st_mode)) {
    if (static_cast<uint64_t>(status.st_size) > kMaxInputFileSize) return FileRead::TooLarge;
    read = FileBytes(static_cast<size_t>(status.st_size));
  }
  size_t filled = 0;
  while (filled < read.size()) {
    const ssize_t got = ::read(file.get(), read.data() + filled, read.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileRead::Failed;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  read.shrink(filled);
  std::string more;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileRead::Failed;
    if (got == 0) break;
    if (read.size() + more.size() + static_cast<size_t>(got) > kMaxInputFileSize) {
      return FileRead::TooLarge;
    }
    more.append(buffer, static_cast<size_t>(got));
  }
  read.append(more);
  bytes = std::move(read);
  return FileRead::Read;
}

FileName fileInFolder(const FileName& folder, std::string_view leaf) {
  return {nameInFolder(folder.shown, leaf, false), nameInFolder(folder.native, leaf, false)};
}

FolderRead listFolder(const FileName& folder, std::vector<FolderEntry>& entries,
                      std::string& problem) {
  entries.clear();
  DIR* opened = ::opendir(folder.native.c_str());
  if (opened == nullptr) {
    if (errno == ENOTDIR) return FolderRead::NotAFolder;
    problem = "cannot open '" + folder.shown + "': " + why();
    return FolderRead::CannotOpen;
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
    problem = "cannot read the folder '" + folder.shown + "': " + why();
    entries.clear();
    return FolderRead::CannotOpen;
  }
  return FolderRead::Read;
}

FileWrite writeWholeFile(const FileName& name, std::string_view bytes, bool createFolders,
                         std::string& problem) {
  const std::string& path = name.native;
  if (path.empty()) {
    errno = ENOENT;
    problem = "cannot open '': " + why();
    return FileWrite::CannotOpen;
  }
  if (createFolders && !makeFolders(folderOf(path), name, problem)) return FileWrite::CannotOpen;
  struct stat existing {};
  const NameKind kind = nameKind(path, existing);
  if (writeWayFor(isDeviceName(path), kind) == WriteWay::Directly) {
    return writeDirectly(name, bytes, problem);
  }
  // A file the user may not write stays as it is, as an open for writing would leave it.
  if (kind == NameKind::RegularFile && ::access(path.c_str(), W_OK) != 0) {
    problem = "cannot open '" + name.shown + "': " + why();
    return FileWrite::CannotOpen;
  }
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
    problem = "cannot create a file beside '" + name.shown + "': " + why();
    return FileWrite::CannotOpen;
  }
  if (kind == NameKind::RegularFile) ::fchmod(file.get(), existing.st_mode & 07777);
  const bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  if (!file.close() || !written) {
    problem = "cannot write '" + name.shown + "': " + why();
    ::unlink(temporary.c_str());
    return FileWrite::Failed;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = "cannot replace '" + name.shown + "': " + why();
    ::unlink(temporary.c_str());
    return FileWrite::Failed;
  }
  return FileWrite::Written;
}

std::optional<FileIdentity> fileIdentity(const FileName& name) {
  struct stat status {};
  if (::stat(name.native.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

AppendFile::Open AppendFile::open(const FileName& name, std::string& problem) {
  close();
  const std::string& path = name.native;
  if (!makeFolders(folderOf(path), name, problem)) return Open::Failed;
  // A device's name is often a link (/dev/stderr); it is the device that is written.
  const bool device = isDeviceName(path);
  const int flags =
      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | (device ? 0 : O_NOFOLLOW);
  Descriptor file(::open(path.c_str(), flags, 0666));
  LogFacts facts;
  if (file.get() < 0) {
    if (errno != ELOOP) {
      problem = "cannot open '" + name.shown + "': " + why();
      return Open::Failed;
    }
    facts.symbolicLink = true;
  } else if (struct stat status{}; !device && ::fstat(file.get(), &status) == 0) {
    facts.names = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_nlink) : 1;
  }
  if (refusesLog(facts)) {
    problem = "'" + name.shown +
              "' is a link or has other names (hard links); Orvelt does not write through them";
    return Open::Refused;
  }
  handle_ = file.release();
  return Open::Opened;
}

bool AppendFile::append(std::string_view record, std::chrono::milliseconds lockWait,
                        bool& lockTimedOut, std::string& problem) {
  const int fd = static_cast<int>(handle_);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kAppendLockOffset);
  lock.l_len = 1;
  bool locked = false;
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  for (;;) {
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
      locked = true;
      break;
    }
    // A file that takes no lock (a device) is written without one.
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      lockTimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const bool written = writeAll(fd, record);
  if (!written) problem = why();
  if (locked) {
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &lock);
  }
  return written;
}

void AppendFile::close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

}  // namespace orvelt
