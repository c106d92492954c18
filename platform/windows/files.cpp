// The files module on Windows: the wide functions, on the names' UTF-8 made wide, in the
// \\?\ form when they are long.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <random>
#include <utility>
#include <vector>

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

using Handle = FileHandle;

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

// Every missing level of the folder, from the top down. A level that cannot be examined for
// another reason than its absence is left to the open, which then says why.
bool makeFolders(const std::wstring& fullFolder, const FileName& name, std::string& problem) {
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

FileWrite writeDirectly(const std::wstring& path, const FileName& name, std::string_view bytes,
                        std::string& problem) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    problem = "cannot open '" + name.shown + "': " + windowsErrorText();
    return FileWrite::CannotOpen;
  }
  if (!writeAll(file.get(), bytes) || !closeNow(file)) {
    problem = "cannot write '" + name.shown + "': " + windowsErrorText();
    return FileWrite::Failed;
  }
  return FileWrite::Written;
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

}  // namespace

FileRead readWholeFile(const FileName& name, FileBytes& bytes, FileFacts& facts) {
  bytes = {};
  facts = {};
  const WidePath path = widePath(name.native);
  Handle file(CreateFileW(path.open.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return FileRead::CannotOpen;
  if (GetFileType(file.get()) == FILE_TYPE_DISK) factsOf(file.get(), facts);
  // Read into storage of the file's size; the size is only a hint (a pipe has none, a file
  // may grow meanwhile), so what comes after it is read on to the end.
  LARGE_INTEGER size{};
  FileBytes read;
  if (GetFileType(file.get()) == FILE_TYPE_DISK && GetFileSizeEx(file.get(), &size)) {
    if (static_cast<uint64_t>(size.QuadPart) > kMaxInputFileSize) return FileRead::TooLarge;
    read = FileBytes(static_cast<size_t>(size.QuadPart));
  }
  // The writer of a pipe closing it is its end.
  const auto failed = [] { return GetLastError() != ERROR_BROKEN_PIPE; };
  size_t filled = 0;
  bool ended = false;
  while (filled < read.size()) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(read.size() - filled, 1u << 30));
    if (!ReadFile(file.get(), read.data() + filled, wanted, &got, nullptr)) {
      if (failed()) return FileRead::Failed;
      ended = true;
      break;
    }
    if (got == 0) break;
    filled += got;
  }
  read.shrink(filled);
  std::string more;
  char buffer[65536];
  while (!ended) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      if (failed()) return FileRead::Failed;
      break;
    }
    if (got == 0) break;
    if (read.size() + more.size() + got > kMaxInputFileSize) return FileRead::TooLarge;
    more.append(buffer, got);
  }
  read.append(more);
  bytes = std::move(read);
  return FileRead::Read;
}

FileName fileInFolder(const FileName& folder, std::string_view leaf) {
  return {nameInFolder(folder.shown, ansiFromWideAsCommandLine(wideFromUtf8(leaf)), true),
          nameInFolder(folder.native, leaf, true)};
}

FolderRead listFolder(const FileName& folder, std::vector<FolderEntry>& entries,
                      std::string& problem) {
  entries.clear();
  const WidePath path = widePath(folder.native);
  const DWORD attributes = GetFileAttributesW(path.open.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    problem = "cannot open '" + folder.shown + "': " + windowsErrorText();
    return FolderRead::CannotOpen;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderRead::NotAFolder;
  const std::wstring pattern = wideFromUtf8(nameInFolder(utf8FromWide(path.open), "*", true));
  WIN32_FIND_DATAW found{};
  const FindHandle search(FindFirstFileW(pattern.c_str(), &found));
  if (!search) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return FolderRead::Read;
    problem = "cannot read the folder '" + folder.shown + "': " + windowsErrorText();
    return FolderRead::CannotOpen;
  }
  DWORD error = ERROR_NO_MORE_FILES;
  for (;;) {
    const std::wstring_view leaf = found.cFileName;
    if (leaf != L"." && leaf != L"..") {
      const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entries.push_back(
          {utf8FromWide(leaf), isFolder ? FolderEntry::Kind::Folder : FolderEntry::Kind::File});
    }
    if (!FindNextFileW(search.get(), &found)) {
      error = GetLastError();
      break;
    }
  }
  if (error != ERROR_NO_MORE_FILES) {
    SetLastError(error);
    problem = "cannot read the folder '" + folder.shown + "': " + windowsErrorText();
    entries.clear();
    return FolderRead::CannotOpen;
  }
  return FolderRead::Read;
}

FileWrite writeWholeFile(const FileName& name, std::string_view bytes, bool createFolders,
                         std::string& problem) {
  if (name.native.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    problem = "cannot open '': " + windowsErrorText();
    return FileWrite::CannotOpen;
  }
  const WidePath path = widePath(name.native);
  if (createFolders && !path.device && !makeFolders(folderOf(path.full), name, problem)) {
    return FileWrite::CannotOpen;
  }
  bool readOnly = false;
  const NameKind kind = path.device ? NameKind::Other : nameKind(path.open, readOnly);
  if (writeWayFor(path.device, kind) == WriteWay::Directly) {
    return writeDirectly(path.open, name, bytes, problem);
  }
  // A file that could not be opened for writing (read-only, denied, in use) stays as it is,
  // as it always did. Opened as itself and at once closed: nothing is written to it.
  if (kind == NameKind::RegularFile) {
    Handle existing(CreateFileW(path.open.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!existing.valid() || readOnly) {
      if (readOnly) SetLastError(ERROR_ACCESS_DENIED);
      problem = "cannot open '" + name.shown + "': " + windowsErrorText();
      return FileWrite::CannotOpen;
    }
  }
  std::wstring temporary;
  Handle file;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !file.valid(); ++attempt) {
    temporary = temporaryName(path.open);
    // CREATE_NEW: never opened when something stands at the name already, not even a link.
    file = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD error = GetLastError();
    if (!file.valid() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (!file.valid()) {
    problem = "cannot create a file beside '" + name.shown + "': " + windowsErrorText();
    return FileWrite::CannotOpen;
  }
  const bool written = writeAll(file.get(), bytes) && FlushFileBuffers(file.get()) != 0;
  if (!closeNow(file) || !written) {
    problem = "cannot write '" + name.shown + "': " + windowsErrorText();
    DeleteFileW(temporary.c_str());
    return FileWrite::Failed;
  }
  if (!MoveFileExW(temporary.c_str(), path.open.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = "cannot replace '" + name.shown + "': " + windowsErrorText();
    DeleteFileW(temporary.c_str());
    return FileWrite::Failed;
  }
  return FileWrite::Written;
}

// The serial number of the volume and the file index name one file on the computer
// (GetFileInformationByHandle). A handle that may read attributes alone is enough, and it
// shares everything, so a file that another process holds open is told too.
std::optional<FileIdentity> fileIdentity(const FileName& name) {
  const WidePath path = widePath(name.native);
  const Handle file(CreateFileW(path.open.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

AppendFile::Open AppendFile::open(const FileName& name, std::string& problem) {
  close();
  const WidePath path = widePath(name.native);
  if (!path.device && !makeFolders(folderOf(path.full), name, problem)) return Open::Failed;
  // The name itself, not what a link names: a link is seen, and refused.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (path.device ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  Handle file(CreateFileW(path.open.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, flags, nullptr));
  if (!file.valid()) {
    problem = "cannot open '" + name.shown + "': " + windowsErrorText();
    return Open::Failed;
  }
  LogFacts facts;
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
  if (refusesLog(facts)) {
    problem = "'" + name.shown +
              "' is a link or has other names (hard links); Orvelt does not write through them";
    return Open::Refused;
  }
  handle_ = reinterpret_cast<intptr_t>(file.release());
  return Open::Opened;
}

bool AppendFile::append(std::string_view record, std::chrono::milliseconds lockWait,
                        bool& lockTimedOut, std::string& problem) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(kAppendLockOffset);
  place.OffsetHigh = static_cast<DWORD>(kAppendLockOffset >> 32);
  bool locked = false;
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  for (;;) {
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
      locked = true;
      break;
    }
    // A file that takes no lock (a device) is written without one.
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      lockTimedOut = true;
      break;
    }
    Sleep(1);
  }
  const bool written = writeAll(file, record);
  if (!written) problem = windowsErrorText();
  if (locked) UnlockFileEx(file, 0, 1, 0, &place);
  return written;
}

void AppendFile::close() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kClosed;
}

}  // namespace orvelt
