// The files a run reads and writes, named on its command line: the input files and tables,
// the files Orvelt makes (backup, export), and the log. Every command goes through here.
// The platform's side (files_posix.cpp, files_windows.cpp) only gathers facts and makes
// the calls; what to do with the facts is decided by the pure functions at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/file_bytes.h"

namespace orvelt {

// A file named on the command line: as messages show it (the argument's text in the ANSI
// code page) and as the platform opens it (on Windows the UTF-8 of the wide argument, on
// the host the argument's bytes).
struct FileName {
  std::string shown;
  std::string native;
};

// An input file or table larger than this is refused before it is read.
constexpr uint64_t kMaxInputFileSize = uint64_t{256} << 20;

// "'<shown>' is too large (more than 256 MiB)."
std::string tooLargeText(const FileName& name);

enum class FileRead : uint8_t { Read, CannotOpen, TooLarge, Failed };

// The whole file, up to kMaxInputFileSize bytes. A file that says it is larger is refused
// before anything is read; one that turns out larger (a pipe) when its bytes pass the limit.
FileRead readWholeFile(const FileName& name, FileBytes& bytes);

// Which file a name is, as the file system tells it: one file under two names (a link,
// another spelling of the path, a share and its local folder) has one identity.
struct FileIdentity {
  uint64_t device = 0;  // st_dev on the host; the volume's serial number on Windows
  uint64_t file = 0;    // st_ino on the host; the file index on Windows

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a name reaches, links followed; none when there is no such file
// or it cannot be told.
std::optional<FileIdentity> fileIdentity(const FileName& name);

// What an open file says of itself.
struct FileFacts {
  FileIdentity identity;
  int64_t modified = 0;  // the last write, in nanoseconds since 1970-01-01 00:00 UTC
};

// The same, with the facts of the file the bytes were read from (the same open handle).
FileRead readWholeFile(const FileName& name, FileBytes& bytes, FileFacts& facts);

// One name in a folder: `leaf` is the name alone, in the native form (UTF-8 on Windows).
struct FolderEntry {
  enum class Kind : uint8_t { File, Folder, Other };
  std::string leaf;
  Kind kind = Kind::Other;  // a link counts as what it names
};

// The file of that name in the folder, shown (the ANSI code page on Windows) and native.
FileName fileInFolder(const FileName& folder, std::string_view leaf);

enum class FolderRead : uint8_t { Read, NotAFolder, CannotOpen };

// The folder's names, but "." and "..", in no particular order. NotAFolder: something
// else stands at the name (a file); CannotOpen: nothing, or it cannot be read, and
// `problem` says why.
FolderRead listFolder(const FileName& folder, std::vector<FolderEntry>& entries,
                      std::string& problem);

enum class FileWrite : uint8_t { Written, CannotOpen, Failed };

// A file Orvelt makes, written whole or not at all. What stands at the name (a file, a
// link, nothing) is replaced by a complete new file: written under a fresh name in the same
// folder, created exclusively, flushed to the disk and renamed over the name, so that no
// link is followed and no half-written file is ever left; a failure removes the fresh
// file. A device (CON, NUL, /dev/stdout) is written directly. With `createFolders`, the
// missing folders of the name are made first. `problem` says why a write failed.
FileWrite writeWholeFile(const FileName& name, std::string_view bytes, bool createFolders,
                         std::string& problem);

// The text with the platform's line ends (CR LF on Windows), as a text-mode write gives it.
std::string withNativeLineEnds(std::string_view text);

// A file that several processes append to at once, such as the log, opened in place (never
// replaced). Each record is one write of whole lines, made while holding a lock of one byte
// far past any end of file, which every Orvelt process takes the same way.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { close(); }

  enum class Open : uint8_t { Opened, Refused, Failed };
  // Creates the file, and its missing folders, when it is missing. Refused: the name is a
  // link or the file has other names; `problem` then says so.
  Open open(const FileName& name, std::string& problem);
  bool isOpen() const { return handle_ != kClosed; }

  // One write of the record. The lock is tried for `lockWait`; after that the record is
  // written without it and `lockTimedOut` is set. False, with `problem`, when the write
  // failed.
  bool append(std::string_view record, std::chrono::milliseconds lockWait, bool& lockTimedOut,
              std::string& problem);

  void close();

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;  // a file descriptor, or a Windows HANDLE
};

// The byte every Orvelt process locks while it appends, past any end of file (off_t is signed,
// so the host's lies below Windows' 0xFFFFFFFFFFFFFFFE).
#ifdef _WIN32
constexpr uint64_t kAppendLockOffset = 0xFFFFFFFFFFFFFFFEu;
#else
constexpr uint64_t kAppendLockOffset = 0x7FFFFFFFFFFFFFFEu;
#endif

// ---- The decisions, pure: the platform gathers the facts, these decide. ----

// Two names are one file only when both identities are known and equal: a file that does
// not exist yet is no other file.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);

// What stands at a name, as seen without following a link.
enum class NameKind : uint8_t { Missing, RegularFile, Link, Folder, Other, Unknown };

enum class WriteWay : uint8_t { Replace, Directly };

// How a file Orvelt makes is written: a device by its name directly; a folder directly too,
// so that the open fails as it always did; anything else is replaced.
WriteWay writeWayFor(bool deviceName, NameKind kind);

// A name in the device namespace: on Windows a full path under \\.\ (GetFullPathNameW
// turns CON, NUL, COM1 ... into \\.\CON, ...); on the host a path under /dev/ (but for
// the ordinary files of /dev/shm) or /proc/.
bool isDeviceName(std::string_view fullPath);

// What an open handle of the log says about the name it was opened by.
struct LogFacts {
  bool symbolicLink = false;  // the host: O_NOFOLLOW refused the name
  bool reparsePoint = false;  // Windows: FILE_ATTRIBUTE_REPARSE_POINT on the handle
  uint32_t reparseTag = 0;    // ... and its tag
  uint64_t names = 1;         // the file's hard links, 0 when they cannot be read
};

// A log is refused when its name is a symbolic link or a junction (other reparse points,
// such as cloud placeholders, are files like any) or when its file has other names.
bool refusesLog(const LogFacts& facts);

// The kind of disk a new folder is on, as GetDriveTypeW tells it.
enum class DriveKind : uint8_t { Fixed, Removable, RamDisk, Remote, CdRom, Unknown };

// A folder Orvelt creates is protected (SYSTEM and Administrators full control, Users read
// and execute, nothing inherited) when the process is elevated and the folder is on a
// local disk; a share keeps the rights its owner gave it.
bool protectsNewFolder(bool elevated, DriveKind drive);

// The form of a full Windows path that the wide file functions take at any length: a path
// of kLongPathFrom characters or more gets \\?\ (\\?\UNC\ for \\server\share); a
// shorter one, one that has the prefix already, or one in the device namespace stays.
constexpr size_t kLongPathFrom = 248;  // CreateDirectoryW's limit, below MAX_PATH's 260
std::wstring longPathForm(std::wstring_view fullPath);

// A name in a folder: the folder, a separator unless the folder ends in one (or, on
// Windows, is a drive's letter and colon, which names that drive's current folder), and the
// leaf. An empty folder is the current one.
std::string nameInFolder(std::string_view folder, std::string_view leaf, bool windows);

// A file that a folder given to -merge-tables contributes: its name ends in ".csv", in
// any case.
bool isTableFileName(std::string_view leaf);

// Name order, the same on every platform: by the leaves with their letters folded as keys
// are (so "b.csv" comes between "A.csv" and "C.csv"), then by their bytes.
void sortInNameOrder(std::vector<FolderEntry>& entries);

// A Windows FILETIME (100 ns units since 1601-01-01 UTC) in nanoseconds since 1970; a time
// that these cannot count (before 1678, after 2262) is the farthest they can.
int64_t nanosecondsFromFileTime(uint64_t fileTime);

}  // namespace orvelt
