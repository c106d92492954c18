// The files of Windows: the wide functions, on the names' UTF-8 made wide, in the \\?\ form
// when they are long.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <random>
#include <utility>
#include <vector>

#include "platform/windows/files.h"

#include "platform/files.h"
#include "platform/windows/elevation.h"
#include "platform/windows/errors.h"
#include "platform/windows/holders.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

constexpr int kTemporaryNameAttempts = 100;
// Full control for SYSTEM and Administrators, read and execute for Users, nothing
// inherited from above; folders and files below inherit it.
constexpr const wchar_t* kProtectedFolder =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

std::wstring fullPathOf(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

// The name as the wide functions take it: as given while it is short, else full and
// prefixed.
struct WidePath {
  std::wstring open;  // what CreateFileW and the others are given
  std::wstring full;
  bool device = false;
};

WidePath widePath(const std::string& native) {
  WidePath path;
  const std::wstring given = wideFromUtf8(native);
  path.full = fullPathOf(given);
  path.device = isDeviceName(utf8FromWide(path.full));
  path.open = path.full.size() >= kLongPathFrom ? longPathForm(path.full) : given;
  return path;
}

std::wstring folderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L"" : path.substr(0, separator);
}

DriveKind driveKindOf(const std::wstring& fullPath) {
  std::wstring volume(fullPath.size() + 2, L'\0');
  if (!GetVolumePathNameW(fullPath.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return DriveKind::Unknown;
  }
  switch (GetDriveTypeW(volume.c_str())) {
    case DRIVE_FIXED: return DriveKind::Fixed;
    case DRIVE_REMOVABLE: return DriveKind::Removable;
    case DRIVE_RAMDISK: return DriveKind::RamDisk;
    case DRIVE_REMOTE: return DriveKind::Remote;
    case DRIVE_CDROM: return DriveKind::CdRom;
    default: return DriveKind::Unknown;
  }
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One missing folder, protected or not.
bool createFolder(const std::wstring& folder, bool protect) {
  if (!protect) return CreateDirectoryW(folder.c_str(), nullptr) != 0;
  LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedFolder, SDDL_REVISION_1,
                                                            descriptor.put(), nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  return CreateDirectoryW(folder.c_str(), &attributes) != 0;
}

NameKind nameKind(const std::wstring& path, bool& readOnly) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameKind::Missing
                                                                          : NameKind::Unknown;
  }
  readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NameKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NameKind::Folder;
  return NameKind::RegularFile;
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 24));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::wstring temporaryName(const std::wstring& path) {
  static std::mt19937_64 draw = [] {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::random_device device;
    return std::mt19937_64((uint64_t{device()} << 32) ^ device() ^
                           static_cast<uint64_t>(counter.QuadPart) ^ GetCurrentProcessId());
  }();
  wchar_t suffix[24];
  swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%016llx.tmp",
           static_cast<unsigned long long>(draw()));
  return path + suffix;
}

bool factsOf(HANDLE file, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return false;
  facts.identity = {information.dwVolumeSerialNumber,
                    (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  const FILETIME& written = information.ftLastWriteTime;
  facts.modified =
      nanosecondsFromFileTime((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime);
  return true;
}

std::string lastError() { return windowsErrorText(); }
std::string lastErrorOf(DWORD error) { return windowsErrorText(error); }

class WindowsReader : public FileReader {
 public:
  explicit WindowsReader(FileHandle file) : file_(std::move(file)) {
    disk_ = GetFileType(file_.get()) == FILE_TYPE_DISK;
  }
  std::optional<uint64_t> size() override {
    LARGE_INTEGER size{};
    if (!disk_ || !GetFileSizeEx(file_.get(), &size)) return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
  }
  std::optional<FileFacts> facts() override {
    FileFacts facts;
    if (!disk_ || !factsOf(file_.get(), facts)) return std::nullopt;
    return facts;
  }
  bool read(char* bytes, size_t room, size_t& got, std::string& why) override {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(room, 1u << 30));
    got = 0;
    if (ReadFile(file_.get(), bytes, wanted, &read, nullptr)) {
      got = read;
      return true;
    }
    // The writer of a pipe closing it is its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return true;
    why = lastError();
    return false;
  }

 private:
  FileHandle file_;
  bool disk_ = false;
};

// A fresh file beside its destination, or (without one) the destination written in place.
class WindowsWriter : public FileWriter {
 public:
  WindowsWriter(FileHandle file, std::wstring path, std::wstring destination)
      : file_(std::move(file)), path_(std::move(path)), destination_(std::move(destination)) {}
  bool write(std::string_view bytes, std::string& why) override {
    return writeAll(file_.get(), bytes) || failed(why);
  }
  bool flush(std::string& why) override {
    return FlushFileBuffers(file_.get()) != 0 || failed(why);
  }
  bool close(std::string& why) override { return closeNow(file_) || failed(why); }
  bool rename(std::string& why) override {
    return MoveFileExW(path_.c_str(), destination_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
           failed(why);
  }
  bool remove(std::string& why) override {
    file_.reset();
    return DeleteFileW(path_.c_str()) != 0 || failed(why);
  }

 private:
  static bool failed(std::string& why) {
    why = lastError();
    return false;
  }
  FileHandle file_;
  std::wstring path_;
  std::wstring destination_;
};

class WindowsAppendFile : public AppendFile {
 public:
  explicit WindowsAppendFile(FileHandle file) : file_(std::move(file)) {
    place_.Offset = static_cast<DWORD>(kAppendLockOffset);
    place_.OffsetHigh = static_cast<DWORD>(kAppendLockOffset >> 32);
  }
  Lock tryLock() override {
    if (LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &place_)) {
      return Lock::Taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Lock::Held : Lock::NotTaken;
  }
  void unlock() override { UnlockFileEx(file_.get(), 0, 1, 0, &place_); }
  bool write(std::string_view bytes, std::string& why) override {
    if (writeAll(file_.get(), bytes)) return true;
    why = lastError();
    return false;
  }

 private:
  FileHandle file_;
  OVERLAPPED place_{};
};

class WindowsFiles : public Files {
 public:
  std::unique_ptr<FileReader> openForReading(const FileName& name, std::string& why) override {
    const WidePath path = widePath(name.native);
    FileHandle file(CreateFileW(path.open.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      why = lastError();
      return nullptr;
    }
    return std::make_unique<WindowsReader>(std::move(file));
  }

  // The serial number of the volume and the file index name one file on the computer
  // (GetFileInformationByHandle). A handle that may read attributes alone is enough, and it
  // shares everything, so a file that another process holds open is told too.
  std::optional<FileIdentity> identity(const FileName& name) override {
    const WidePath path = widePath(name.native);
    const FileHandle file(CreateFileW(path.open.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FileFacts facts;
    if (!file || !factsOf(file.get(), facts)) return std::nullopt;
    return facts.identity;
  }

  Listing list(const FileName& folder, std::vector<FolderEntry>& entries,
               std::string& why) override {
    const WidePath path = widePath(folder.native);
    const DWORD attributes = GetFileAttributesW(path.open.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      why = lastError();
      return Listing::CannotOpen;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Listing::NotAFolder;
    const std::wstring pattern = wideFromUtf8(nameInFolder(utf8FromWide(path.open), "*", true));
    WIN32_FIND_DATAW found{};
    const FindHandle search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return Listing::Listed;
      why = lastError();
      return Listing::CannotRead;
    }
    for (;;) {
      const std::wstring_view leaf = found.cFileName;
      if (leaf != L"." && leaf != L"..") {
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back(
            {utf8FromWide(leaf), isFolder ? FolderEntry::Kind::Folder : FolderEntry::Kind::File});
      }
      if (!FindNextFileW(search.get(), &found)) break;
    }
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
      why = lastErrorOf(error);
      return Listing::CannotRead;
    }
    return Listing::Listed;
  }

  FileName inFolder(const FileName& folder, std::string_view leaf) override {
    return {nameInFolder(folder.shown, ansiFromWideAsCommandLine(wideFromUtf8(leaf)), true),
            nameInFolder(folder.native, leaf, true)};
  }

  bool makeFolders(const FileName& name, std::string& problem) override {
    const WidePath path = widePath(name.native);
    return path.device || makeFoldersOf(folderOf(path.full), name, problem);
  }

  WriteTarget examine(const FileName& name) override {
    if (name.native.empty()) return {WriteWay::Replace, false, lastErrorOf(ERROR_FILE_NOT_FOUND)};
    const WidePath path = widePath(name.native);
    bool readOnly = false;
    const NameKind kind = path.device ? NameKind::Other : nameKind(path.open, readOnly);
    WriteTarget target{writeWayFor(path.device, kind), true, {}};
    // A file that could not be opened for writing (read-only, denied, in use) stays as it
    // is, as it always did. Opened as itself and at once closed: nothing is written to it.
    if (target.way == WriteWay::Replace && kind == NameKind::RegularFile) {
      const FileHandle existing(CreateFileW(
          path.open.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!existing || readOnly) {
        target.writable = false;
        target.why = readOnly ? lastErrorOf(ERROR_ACCESS_DENIED) : lastError();
      }
    }
    return target;
  }

  std::unique_ptr<FileWriter> createBeside(const FileName& name, std::string& why) override {
    const WidePath path = widePath(name.native);
    std::wstring temporary;
    FileHandle file;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !file; ++attempt) {
      temporary = temporaryName(path.open);
      // CREATE_NEW: never opened when something stands at the name already, not even a link.
      file = FileHandle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      const DWORD error = GetLastError();
      if (!file && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (!file) {
      why = lastError();
      return nullptr;
    }
    return std::make_unique<WindowsWriter>(std::move(file), temporary, path.open);
  }

  std::unique_ptr<FileWriter> openInPlace(const FileName& name, std::string& why) override {
    const WidePath path = widePath(name.native);
    FileHandle file(CreateFileW(path.open.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      why = lastError();
      return nullptr;
    }
    return std::make_unique<WindowsWriter>(std::move(file), L"", L"");
  }

  std::unique_ptr<AppendFile> openForAppending(const FileName& name, LogFacts& facts,
                                               std::string& why) override {
    const WidePath path = widePath(name.native);
    // The name itself, not what a link names: a link is seen, and refused.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (path.device ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    FileHandle file(CreateFileW(path.open.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, flags, nullptr));
    if (!file) {
      why = lastError();
      return nullptr;
    }
    facts.names = 0;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file.get()) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(file.get(), &information)) {
      facts.names = information.nNumberOfLinks;
      facts.reparsePoint = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (facts.reparsePoint &&
          GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        facts.reparseTag = tag.ReparseTag;
      }
    }
    return std::make_unique<WindowsAppendFile>(std::move(file));
  }

 private:
  // Every missing level of the folder, from the top down. A level that cannot be examined for
  // another reason than its absence is left to the open, which then says why.
  static bool makeFoldersOf(const std::wstring& fullFolder, const FileName& name,
                            std::string& problem) {
    std::vector<size_t> missing;  // the lengths of the missing levels' names
    for (size_t length = fullFolder.size(); length > 0;) {
      const std::wstring level = fullFolder.substr(0, length);
      const DWORD attributes = GetFileAttributesW(longPathForm(level).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) break;
        problem = "cannot create the folder of '" + name.shown +
                  "': a file that is not a folder stands in its place";
        return false;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;
      missing.push_back(length);
      const size_t parent = folderOf(level).size();
      if (parent >= length) break;
      length = parent;
    }
    if (missing.empty()) return true;
    const bool protect =
        protectsNewFolder(processIsElevated().value_or(false), driveKindOf(fullFolder));
    for (auto length = missing.rbegin(); length != missing.rend(); ++length) {
      const std::wstring level = longPathForm(fullFolder.substr(0, *length));
      if (!createFolder(level, protect) &&
          !(GetLastError() == ERROR_ALREADY_EXISTS && isFolder(level))) {
        problem = "cannot create the folder of '" + name.shown + "': " + windowsErrorText();
        return false;
      }
    }
    return true;
  }
};

}  // namespace

Files& systemFiles() {
  static WindowsFiles files;
  return files;
}

std::string withNativeLineEnds(std::string_view text) { return withCrLf(text); }

}  // namespace orvelt
