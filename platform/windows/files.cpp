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
#include "platform/windows/write_facts.h"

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
  path.open = needsLongForm(path.full.size()) ? longPathForm(path.full) : given;
  return path;
}

std::wstring folderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L"" : path.substr(0, separator);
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

bool refusedName(DWORD error) {
  return error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE ||
         error == ERROR_BAD_PATHNAME;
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

uint32_t freshDraw() {
  static std::mt19937_64 draw = [] {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::random_device device;
    return std::mt19937_64((uint64_t{device()} << 32) ^ device() ^
                           static_cast<uint64_t>(counter.QuadPart) ^ GetCurrentProcessId());
  }();
  return static_cast<uint32_t>(draw());
}

// An antivirus or an indexer that holds the file for a moment: a sharing violation, or
// access denied for a rename over a file that is open.
FileFault faultOf(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION) return FileFault::Held;
  return error == ERROR_ACCESS_DENIED ? FileFault::Denied : FileFault::Other;
}

bool factsOf(HANDLE file, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return false;
  facts.identity = {information.dwVolumeSerialNumber,
                    (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  const FILETIME& written = information.ftLastWriteTime;
  facts.modified =
      fileTimeFromWindows((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime);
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

// A file written in place, or a fresh one that is renamed and removed through its own
// handle (opened with DELETE access), so that no other file that takes its name meanwhile
// is renamed or removed in its place.
class WindowsWriter : public FileWriter {
 public:
  explicit WindowsWriter(FileHandle file) : file_(std::move(file)) {}
  WindowsWriter(FileHandle file, std::wstring destination, std::string shown)
      : file_(std::move(file)), destination_(std::move(destination)), shown_(std::move(shown)) {}
  bool write(std::string_view bytes, std::string& why) override {
    return writeAll(file_.get(), bytes) || failed(why);
  }
  bool flush(std::string& why) override {
    return FlushFileBuffers(file_.get()) != 0 || failed(why);
  }
  // The fresh file's handle is what renames it: it is closed after the rename. Its bytes
  // are on the disk already (the flush said so).
  bool close(std::string& why) override { return fresh() || closeNow(file_) || failed(why); }
  bool rename(std::string& why, FileFault& fault) override {
    if (!renameThroughHandle(TRUE)) {
      fault = faultOf(GetLastError());
      return failed(why);
    }
    return closeNow(file_) || failed(why);
  }
  // A rename that may not replace fails with ERROR_ALREADY_EXISTS (or ERROR_FILE_EXISTS)
  // when anything stands at the destination; the fresh file stays, to be removed.
  bool renameWithoutReplacing(bool& taken, std::string& why) override {
    taken = false;
    if (renameThroughHandle(FALSE)) return closeNow(file_) || failed(why);
    const DWORD error = GetLastError();
    taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    why = lastErrorOf(error);
    return false;
  }
  bool remove(std::string& why) override {
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool removed = SetFileInformationByHandle(file_.get(), FileDispositionInfo, &disposition,
                                                    sizeof disposition) != 0;
    if (!removed) why = lastError();
    file_.reset();
    return removed;
  }
  std::string freshName() const override { return shown_; }
  std::optional<std::string> finalPath() override { return finalPathOf(file_.get()); }

 private:
  bool fresh() const { return !destination_.empty(); }
  bool renameThroughHandle(BOOLEAN replace) {
    const size_t nameBytes = destination_.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(destination_.begin(), destination_.end(), rename->FileName);
    rename->FileName[destination_.size()] = L'\0';
    return SetFileInformationByHandle(file_.get(), FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != 0;
  }
  static bool failed(std::string& why) {
    why = lastError();
    return false;
  }
  FileHandle file_;
  std::wstring destination_;  // full, in the form its length needs
  std::string shown_;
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
  std::optional<std::string> finalPath() override { return finalPathOf(file_.get()); }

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
    if (!path.device && lastComponentTooLong(path.full)) {
      return {WriteWay::Replace, false, lastErrorOf(ERROR_FILENAME_EXCED_RANGE)};
    }
    bool readOnly = false;
    const NameKind kind = path.device ? NameKind::Other : nameKind(path.open, readOnly);
    // A name Windows refuses (too long a component, a character it does not allow) cannot be
    // opened: the fresh file's short name would not tell.
    if (const DWORD error = GetLastError(); kind == NameKind::Unknown && refusedName(error)) {
      return {WriteWay::Replace, false, lastErrorOf(error)};
    }
    WriteTarget target{writeWayFor(path.device, kind), true, {}, FileFault::Other, kind};
    // A file that could not be opened for writing (read-only, denied, in use) stays as it
    // is, as it always did. Opened as itself and at once closed: nothing is written to it.
    if (target.way == WriteWay::Replace && kind == NameKind::RegularFile) {
      const FileHandle existing(CreateFileW(
          path.open.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!existing || readOnly) {
        // A read-only file stays so however long it is tried.
        target.writable = false;
        target.fault = readOnly ? FileFault::Other : faultOf(GetLastError());
        target.why = readOnly ? lastErrorOf(ERROR_ACCESS_DENIED) : lastError();
      }
    }
    return target;
  }

  std::unique_ptr<FileWriter> createBeside(const FileName& name, std::string& why) override {
    const WidePath path = widePath(name.native);
    const std::wstring folder = folderOf(path.full);
    std::wstring fresh;
    std::string leaf;
    FileHandle file;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !file; ++attempt) {
      leaf = freshFileLeaf(freshDraw());
      const std::wstring full = folder + L"\\" + wideFromUtf8(leaf);
      // The longest of the two names decides the form of both.
      fresh = longPathForm(full, std::max(full.size(), path.full.size()));
      // CREATE_NEW: never opened when something stands at the name already, not even a link.
      file = FileHandle(CreateFileW(fresh.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      const DWORD error = GetLastError();
      if (!file && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (!file) {
      why = lastError();
      return nullptr;
    }
    const std::wstring destination =
        longPathForm(path.full, std::max(fresh.size(), path.full.size()));
    return std::make_unique<WindowsWriter>(std::move(file), destination,
                                           freshFileShown(name.shown, leaf, true));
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
    return std::make_unique<WindowsWriter>(std::move(file));
  }

  std::unique_ptr<AppendFile> openForAppending(const FileName& name, LogFacts& facts,
                                               std::string& why) override {
    const WidePath path = widePath(name.native);
    const DWORD access = GENERIC_READ | FILE_APPEND_DATA;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    FileHandle file;
    if (path.device) {
      file = FileHandle(CreateFileW(path.open.c_str(), access, share, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    } else {
      // What stands at the name itself, a link not followed: a name surrogate is refused
      // before anything is opened through it.
      const FileHandle atName(
          CreateFileW(path.open.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (atName &&
          GetFileInformationByHandleEx(atName.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        facts.reparsePoint = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        facts.reparseTag = facts.reparsePoint ? tag.ReparseTag : 0;
      }
      if (facts.reparsePoint && isNameSurrogate(facts.reparseTag)) return nullptr;
      if (atName) {
        // Any other reparse point through its filter (a placeholder is hydrated, not
        // appended to raw); it must still be the file at the name.
        file = FileHandle(CreateFileW(path.open.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        FileFacts atNameFacts;
        FileFacts opened;
        facts.otherFile =
            file && (!factsOf(atName.get(), atNameFacts) || !factsOf(file.get(), opened) ||
                     atNameFacts.identity != opened.identity);
      } else {
        // A new log, the name itself: a link planted since is opened as the link, and seen.
        file =
            FileHandle(CreateFileW(path.open.c_str(), access, share, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      }
    }
    if (!file) {
      facts.fault = faultOf(GetLastError());
      why = lastError();
      return nullptr;
    }
    facts.names = 0;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file.get()) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(file.get(), &information)) {
      facts.names = information.nNumberOfLinks;
      // A reparse point that was not there when the name was looked at: a race, refused.
      if (!path.device && !facts.reparsePoint &&
          (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        facts.otherFile = true;
      }
    }
    return std::make_unique<WindowsAppendFile>(std::move(file));
  }

  WriteFacts writeFacts(const FileName& name) override {
    const WidePath path = widePath(name.native);
    // A device is written as what it is.
    return path.device ? WriteFacts{} : gatherWriteFacts(path.full);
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
      if (createFolder(level, protect)) continue;
      if (GetLastError() != ERROR_ALREADY_EXISTS || !isFolder(level)) {
        problem = "cannot create the folder of '" + name.shown + "': " + windowsErrorText();
        return false;
      }
      // Made by another at the same moment: judged by the owner rules before anything is
      // made in it.
      const WriteJudgement judged =
          judgeWrite(gatherWriteFacts(fullFolder.substr(0, *length) + L"\\-"));
      if (judged.refused) {
        problem = judged.problem;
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
