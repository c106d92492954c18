// The files a run reads and writes, named on its command line: the input files and tables,
// the files Orvelt makes (backup, export), and the log. Every command reaches them through
// the Files of its Platform. A platform (platform/posix, platform/windows) and the test double
// (MemoryFiles) provide the steps: open, read, write, flush, rename, remove, lock; how the
// steps make a whole file or a log record, and what to do with the facts they gather, is
// decided here, the same for every platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/file_bytes.h"

namespace orvelt {

class Clock;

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

// Which file a name is, as the file system tells it: one file under two names (a link,
// another spelling of the path, a share and its local folder) has one identity.
struct FileIdentity {
  uint64_t device = 0;  // st_dev on the host; the volume's serial number on Windows
  uint64_t file = 0;    // st_ino on the host; the file index on Windows

  bool operator==(const FileIdentity&) const = default;
};

// What an open file says of itself.
struct FileFacts {
  FileIdentity identity;
  int64_t modified = 0;  // the last write, in nanoseconds since 1970-01-01 00:00 UTC
};

// One name in a folder: `leaf` is the name alone, in the native form (UTF-8 on Windows).
struct FolderEntry {
  enum class Kind : uint8_t { File, Folder, Other };
  std::string leaf;
  Kind kind = Kind::Other;  // a link counts as what it names
};

enum class FolderRead : uint8_t { Read, NotAFolder, CannotOpen };

enum class FileWrite : uint8_t { Written, CannotOpen, Failed };

// What stands at a name, as seen without following a link.
enum class NameKind : uint8_t { Missing, RegularFile, Link, Folder, Other, Unknown };

enum class WriteWay : uint8_t { Replace, Directly };

// What an open handle of the log says about the name it was opened by.
struct LogFacts {
  bool symbolicLink = false;  // the host: O_NOFOLLOW refused the name
  bool reparsePoint = false;  // Windows: FILE_ATTRIBUTE_REPARSE_POINT on the handle
  uint32_t reparseTag = 0;    // ... and its tag
  uint64_t names = 1;         // the file's hard links, 0 when they cannot be read
};

// ---- The steps, as a platform provides them ----

// A file open for reading.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // The size of a file on a disk; none for a pipe or a device, whose end is found by reading.
  virtual std::optional<uint64_t> size() = 0;
  // What the open file says of itself, where it says it.
  virtual std::optional<FileFacts> facts() = 0;
  // Up to `room` bytes into `bytes`; `got` is 0 at the end. False, with `why`, on failure.
  virtual bool read(char* bytes, size_t room, size_t& got, std::string& why) = 0;
};

// A file open for writing: a fresh one beside the name it is to take, or one written in
// place (a device). The steps are taken in this order; a fresh file that is not renamed is
// removed.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual bool write(std::string_view bytes, std::string& why) = 0;
  // The bytes on the disk before the rename makes them the file.
  virtual bool flush(std::string& why) = 0;
  // The last chance to hear of a failed write.
  virtual bool close(std::string& why) = 0;
  // The fresh file takes the name, replacing what stands there.
  virtual bool rename(std::string& why) = 0;
  // The fresh file, closed or not, is removed.
  virtual bool remove(std::string& why) = 0;
};

// A file opened to append records to, in place, never replaced.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  enum class Lock : uint8_t { Taken, Held, NotTaken };
  // The lock of one byte far past any end of file that every Orvelt process takes the same
  // way: Held while another holds it; NotTaken by a file that takes no lock (a device).
  virtual Lock tryLock() = 0;
  virtual void unlock() = 0;
  virtual bool write(std::string_view bytes, std::string& why) = 0;
};

// How a file Orvelt makes can be written, as the platform sees its name.
struct WriteTarget {
  WriteWay way = WriteWay::Replace;
  // False when the file at the name could not be opened for writing (read-only, denied, in
  // use): it stays as it is; `why` says why.
  bool writable = true;
  std::string why;
};

class Files {
 public:
  virtual ~Files() = default;

  // Null, with `why`, when the file cannot be opened.
  virtual std::unique_ptr<FileReader> openForReading(const FileName& name, std::string& why) = 0;
  // The identity of the file a name reaches, links followed; none when there is no such file
  // or it cannot be told.
  virtual std::optional<FileIdentity> identity(const FileName& name) = 0;

  enum class Listing : uint8_t { Listed, NotAFolder, CannotOpen, CannotRead };
  // The folder's names but "." and "..", in no particular order; NotAFolder: something else
  // stands at the name (a file).
  virtual Listing list(const FileName& folder, std::vector<FolderEntry>& entries,
                       std::string& why) = 0;
  // The file of that name in the folder, shown (the ANSI code page on Windows) and native.
  virtual FileName inFolder(const FileName& folder, std::string_view leaf) = 0;

  // The missing folders of the name, from the top down; a level that cannot be examined for
  // another reason than its absence is left to the open, which then says why. False, with
  // `problem` worded whole, when one cannot be made.
  virtual bool makeFolders(const FileName& name, std::string& problem) = 0;
  virtual WriteTarget examine(const FileName& name) = 0;
  // A fresh file beside the name, created exclusively (never through what stands there).
  virtual std::unique_ptr<FileWriter> createBeside(const FileName& name, std::string& why) = 0;
  // The name itself, opened for writing and emptied.
  virtual std::unique_ptr<FileWriter> openInPlace(const FileName& name, std::string& why) = 0;

  // The name opened to append to, created when missing (the name itself, not what a link
  // names). Null, with `facts.symbolicLink` or `why`, when it cannot be opened.
  virtual std::unique_ptr<AppendFile> openForAppending(const FileName& name, LogFacts& facts,
                                                       std::string& why) = 0;
};

// The Files of the platform the program runs on.
Files& systemFiles();

// ---- What the steps make, the same on every platform ----

// The whole file, up to kMaxInputFileSize bytes, with the facts of the file the bytes were
// read from (the same open handle). A file that says it is larger is refused before
// anything is read; one that turns out larger (a pipe) when its bytes pass the limit.
// `why` is the platform's reason when the file could not be opened or read.
FileRead readWholeFile(Files& files, const FileName& name, FileBytes& bytes, FileFacts& facts,
                       std::string& why);
FileRead readWholeFile(Files& files, const FileName& name, FileBytes& bytes);

// The folder's names, as Files::list gives them; CannotOpen with `problem`: nothing stands
// at the name, or it cannot be read.
FolderRead listFolder(Files& files, const FileName& folder, std::vector<FolderEntry>& entries,
                      std::string& problem);

// A file Orvelt makes, written whole or not at all. What stands at the name (a file, a
// link, nothing) is replaced by a complete new file: written under a fresh name in the same
// folder, created exclusively, flushed to the disk and renamed over the name, so that no
// link is followed and no half-written file is ever left; a failure removes the fresh
// file. A device (CON, NUL, /dev/stdout) is written directly. With `createFolders`, the
// missing folders of the name are made first. `problem` says why a write failed.
FileWrite writeWholeFile(Files& files, const FileName& name, std::string_view bytes,
                         bool createFolders, std::string& problem);

// The log, opened in place with its missing folders: a record is one write of whole lines,
// made while holding the lock that every Orvelt process takes the same way.
class LogFile {
 public:
  enum class Open : uint8_t { Opened, Refused, Failed };
  // Refused: the name is a link or the file has other names; `problem` then says so.
  Open open(Files& files, const FileName& name, std::string& problem);
  bool isOpen() const { return file_ != nullptr; }
  void close() { file_.reset(); }

  // One write of the record. The lock is tried for `lockWait` by `clock`; after that the
  // record is written without it and `lockTimedOut` is set. False, with `problem`, when
  // the write failed.
  bool append(std::string_view record, Clock& clock, std::chrono::milliseconds lockWait,
              bool& lockTimedOut, std::string& problem);

 private:
  std::unique_ptr<AppendFile> file_;
};

// The text with the platform's line ends (CR LF on Windows), as a text-mode write gives it.
std::string withNativeLineEnds(std::string_view text);
// The text with each LF as CR LF.
std::string withCrLf(std::string_view text);

// ---- The decisions, pure: the platform gathers the facts, these decide. ----

// Two names are one file only when both identities are known and equal: a file that does
// not exist yet is no other file.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);

// How a file Orvelt makes is written: a device by its name directly; a folder directly too,
// so that the open fails as it always did; anything else is replaced.
WriteWay writeWayFor(bool deviceName, NameKind kind);

// A name in the device namespace: on Windows a full path under \\.\ (GetFullPathNameW
// turns CON, NUL, COM1 ... into \\.\CON, ...); on the host a path under /dev/ (but for
// the ordinary files of /dev/shm) or /proc/.
bool isDeviceName(std::string_view fullPath);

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
