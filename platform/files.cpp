// What the platform's steps make of a file, and the decisions about the facts they gather:
// the same on every platform.
#include "platform/files.h"

#include <algorithm>
#include <limits>

#include "area/code_page.h"
#include "edit/safe_text.h"
#include "platform/clock.h"

namespace orvelt {
namespace {

constexpr uint32_t kNameSurrogateBit = 0x20000000u;  // winnt.h's IsReparseTagNameSurrogate

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string tooLargeText(const FileName& name) {
  return quoted(name.shown) + " is too large (more than 256 MiB).";
}

std::string withCrLf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

FileRead readWholeFile(Files& files, const FileName& name, FileBytes& bytes, FileFacts& facts,
                       std::string& why) {
  bytes = {};
  facts = {};
  const std::unique_ptr<FileReader> file = files.openForReading(name, why);
  if (!file) return FileRead::CannotOpen;
  if (const std::optional<FileFacts> told = file->facts()) facts = *told;
  // Read into storage of the file's size; the size is only a hint (a pipe has none, a file
  // may grow meanwhile), so what comes after it is read on to the end.
  FileBytes read;
  if (const std::optional<uint64_t> size = file->size()) {
    if (*size > kMaxInputFileSize) return FileRead::TooLarge;
    read = FileBytes(static_cast<size_t>(*size));
  }
  size_t filled = 0;
  bool ended = false;
  while (filled < read.size()) {
    size_t got = 0;
    if (!file->read(read.data() + filled, read.size() - filled, got, why)) return FileRead::Failed;
    if (got == 0) {
      ended = true;
      break;
    }
    filled += got;
  }
  read.shrink(filled);
  std::string more;
  char buffer[65536];
  while (!ended) {
    size_t got = 0;
    if (!file->read(buffer, sizeof buffer, got, why)) return FileRead::Failed;
    if (got == 0) break;
    if (read.size() + more.size() + got > kMaxInputFileSize) return FileRead::TooLarge;
    more.append(buffer, got);
  }
  read.append(more);
  bytes = std::move(read);
  return FileRead::Read;
}

FileRead readWholeFile(Files& files, const FileName& name, FileBytes& bytes) {
  FileFacts facts;
  std::string why;
  return readWholeFile(files, name, bytes, facts, why);
}

FolderRead listFolder(Files& files, const FileName& folder, std::vector<FolderEntry>& entries,
                      std::string& problem) {
  entries.clear();
  std::string why;
  switch (files.list(folder, entries, why)) {
    case Files::Listing::Listed: return FolderRead::Read;
    case Files::Listing::NotAFolder: entries.clear(); return FolderRead::NotAFolder;
    case Files::Listing::CannotOpen: problem = "cannot open '" + folder.shown + "': " + why; break;
    case Files::Listing::CannotRead:
      problem = "cannot read the folder '" + folder.shown + "': " + why;
      break;
  }
  entries.clear();
  return FolderRead::CannotOpen;
}

namespace {

// An empty name is no file in any folder: its open fails as it always did.
WriteFacts writeFactsOf(Files& files, const FileName& name) {
  return name.native.empty() ? WriteFacts{} : files.writeFacts(name);
}

FileWrite writeInPlace(Files& files, const FileName& name, std::string_view bytes,
                       std::string& problem) {
  std::string why;
  const std::unique_ptr<FileWriter> file = files.openInPlace(name, why);
  if (!file) {
    problem = "cannot open '" + name.shown + "': " + why;
    return FileWrite::CannotOpen;
  }
  if (!file->write(bytes, why) || !file->close(why)) {
    problem = "cannot write '" + name.shown + "': " + why;
    return FileWrite::Failed;
  }
  return FileWrite::Written;
}

// The fresh file goes whatever the first failure was; one that stays is named after it.
// The owner rules over the folders of `name`, after they were made (a folder found made by
// another in the race is judged as well); false, with the reason, when they refuse.
bool ownersAllow(Files& files, const FileName& name, WriteFacts& facts, WriteJudgement& judged,
                 std::string& problem) {
  facts = writeFactsOf(files, name);
  judged = judgeWrite(facts);
  if (judged.refused) problem = judged.problem;
  return !judged.refused;
}

void removeFresh(FileWriter& file, std::string& problem) {
  std::string why;
  if (file.remove(why)) return;
  problem += "; the unfinished file '" + file.freshName() + "' could not be removed: " + why;
}

// A fresh file beside `name`, where the owner rules checked, holding `bytes`: ready to take
// its name. Null when a step failed: `failed` and `problem` say how; nothing stays beside.
std::unique_ptr<FileWriter> writeFresh(Files& files, const FileName& name, std::string_view bytes,
                                       const WriteFacts& facts, const WriteJudgement& judged,
                                       FileWrite& failed, std::string& problem) {
  std::string why;
  std::unique_ptr<FileWriter> file = files.createBeside(name, why);
  if (!file) {
    problem = "cannot create a file beside '" + name.shown + "': " + why;
    failed = FileWrite::CannotOpen;
    return nullptr;
  }
  // The first failure is the reason; the fresh file goes whatever its removal says.
  if (!landedInCheckedFolder(facts, judged, file->finalPath())) {
    problem = redirectedText(name.shown);
    file->remove(why);
    failed = FileWrite::Refused;
    return nullptr;
  }
  if (!file->write(bytes, why) || !file->flush(why) || !file->close(why)) {
    problem = "cannot write '" + name.shown + "': " + why;
    removeFresh(*file, problem);
    failed = FileWrite::Failed;
    return nullptr;
  }
  return file;
}

std::string reasonOf(FileFault fault, const FileName& name, const std::string& why,
                     bool replacing) {
  return fault == FileFault::Other ? why : heldOpenReason(fault, name.shown, why, replacing);
}

}  // namespace

FileWrite writeWholeFile(Files& files, const FileName& name, std::string_view bytes,
                         bool createFolders, std::string& problem, Clock& clock) {
  if (createFolders && !files.makeFolders(name, problem)) return FileWrite::CannotOpen;
  WriteFacts facts;
  WriteJudgement judged;
  if (!ownersAllow(files, name, facts, judged, problem)) return FileWrite::Refused;
  const auto examined = clock.now();
  WriteTarget target = files.examine(name);
  while (!target.writable && triesAgain(target.fault, clock.now() - examined)) {
    clock.sleepFor(kHeldFilePause);
    target = files.examine(name);
  }
  if (!target.writable) {
    problem = "cannot open '" + name.shown + "': " + reasonOf(target.fault, name, target.why, true);
    return FileWrite::CannotOpen;
  }
  if (target.way == WriteWay::Directly) return writeInPlace(files, name, bytes, problem);
  FileWrite failed = FileWrite::Failed;
  const std::unique_ptr<FileWriter> file =
      writeFresh(files, name, bytes, facts, judged, failed, problem);
  if (!file) return failed;
  std::string why;
  const auto renamed = clock.now();
  for (FileFault fault = FileFault::Other; !file->rename(why, fault);) {
    if (!triesAgain(fault, clock.now() - renamed)) {
      problem = "cannot replace '" + name.shown + "': " + reasonOf(fault, name, why, true);
      removeFresh(*file, problem);
      return FileWrite::Failed;
    }
    clock.sleepFor(kHeldFilePause);
    fault = FileFault::Other;
  }
  return FileWrite::Written;
}

FileWrite writeNewFile(Files& files, const std::function<FileName(int)>& nameFor,
                       std::string_view bytes, FileName& written, std::string& problem) {
  const FileName first = nameFor(1);
  if (!files.makeFolders(first, problem)) return FileWrite::CannotOpen;
  // Every name is in one folder: its owners are judged once.
  WriteFacts facts;
  WriteJudgement judged;
  if (!ownersAllow(files, first, facts, judged, problem)) return FileWrite::Refused;
  std::string why;
  std::string ignored;
  for (int number = 1; number <= kNewFileNames; ++number) {
    const FileName name = number == 1 ? first : nameFor(number);
    if (files.identity(name)) continue;
    FileWrite failed = FileWrite::Failed;
    const std::unique_ptr<FileWriter> file =
        writeFresh(files, name, bytes, facts, judged, failed, problem);
    if (!file) return failed;
    bool taken = false;
    if (file->renameWithoutReplacing(taken, why)) {
      written = name;
      return FileWrite::Written;
    }
    file->remove(ignored);
    if (!taken) {
      problem = "cannot name the file '" + name.shown + "': " + why;
      return FileWrite::Failed;
    }
  }
  problem =
      "every name from '" + first.shown + "' to '" + nameFor(kNewFileNames).shown + "' is taken";
  return FileWrite::Failed;
}

LogFile::Open LogFile::open(Files& files, const FileName& name, std::string& problem,
                            Clock& clock) {
  file_.reset();
  if (!files.makeFolders(name, problem)) return Open::Failed;
  WriteFacts folders;
  WriteJudgement judged;
  if (!ownersAllow(files, name, folders, judged, problem)) return Open::Refused;
  LogFacts facts;
  std::string why;
  std::unique_ptr<AppendFile> file;
  for (const auto opened = clock.now();;) {
    facts = {};
    file = files.openForAppending(name, facts, why);
    if (file || refusesLog(facts) || !triesAgain(facts.fault, clock.now() - opened)) break;
    clock.sleepFor(kHeldFilePause);
  }
  if (refusesLog(facts)) {
    problem = "'" + name.shown +
              "' is a link or has other names (hard links); Orvelt does not write through them";
    return Open::Refused;
  }
  if (!file) {
    problem = "cannot open '" + name.shown + "': " + reasonOf(facts.fault, name, why, false);
    return Open::Failed;
  }
  if (!landedInCheckedFolder(folders, judged, file->finalPath())) {
    problem = redirectedText(name.shown);
    return Open::Refused;
  }
  file_ = std::move(file);
  return Open::Opened;
}

bool LogFile::append(std::string_view record, Clock& clock, std::chrono::milliseconds lockWait,
                     bool& lockTimedOut, std::string& problem) {
  bool locked = false;
  const auto deadline = clock.now() + lockWait;
  for (;;) {
    const AppendFile::Lock lock = file_->tryLock();
    if (lock == AppendFile::Lock::Taken) {
      locked = true;
      break;
    }
    // A file that takes no lock (a device) is written without one.
    if (lock == AppendFile::Lock::NotTaken) break;
    if (clock.now() >= deadline) {
      lockTimedOut = true;
      break;
    }
    clock.sleepFor(std::chrono::microseconds(500));
  }
  const bool written = file_->write(record, problem);
  if (locked) file_->unlock();
  return written;
}

WriteWay writeWayFor(bool deviceName, NameKind kind) {
  if (deviceName) return WriteWay::Directly;
  switch (kind) {
    case NameKind::Missing:
    case NameKind::RegularFile:
    case NameKind::Link:
    case NameKind::Unknown: return WriteWay::Replace;
    case NameKind::Folder:
    case NameKind::Other: return WriteWay::Directly;
  }
  return WriteWay::Replace;
}

bool isDeviceName(std::string_view fullPath) {
  // /dev/shm is a folder of ordinary files, where links are planted as anywhere else.
  const bool sharedMemory = fullPath.starts_with("/dev/shm/");
  return isWindowsDevicePath(fullPath) || (fullPath.starts_with("/dev/") && !sharedMemory) ||
         fullPath.starts_with("/proc/");
}

bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

bool isNameSurrogate(uint32_t reparseTag) { return (reparseTag & kNameSurrogateBit) != 0; }

bool refusesLog(const LogFacts& facts) {
  const bool link = facts.reparsePoint && isNameSurrogate(facts.reparseTag);
  return facts.symbolicLink || link || facts.otherFile || facts.names > 1;
}

bool protectsNewFolder(bool elevated, DriveKind drive) {
  const bool local =
      drive == DriveKind::Fixed || drive == DriveKind::Removable || drive == DriveKind::RamDisk;
  return elevated && local;
}

std::wstring longPathForm(std::wstring_view fullPath) {
  return longPathForm(fullPath, fullPath.size());
}

std::wstring longPathForm(std::wstring_view fullPath, size_t longest) {
  if (!needsLongForm(std::max(longest, fullPath.size())) || startsWith(fullPath, L"\\\\?\\")) {
    return std::wstring(fullPath);
  }
  if (startsWith(fullPath, L"\\\\.\\")) {
    // A drive's or a volume's path there is a file's: the same path in the form that takes
    // any length. A device stays as it is.
    std::string narrow;  // only its ASCII head counts
    for (const wchar_t c : fullPath) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    if (isWindowsDevicePath(narrow)) return std::wstring(fullPath);
    return L"\\\\?\\" + std::wstring(fullPath.substr(4));
  }
  if (startsWith(fullPath, L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  return L"\\\\?\\" + std::wstring(fullPath);
}

std::string nameInFolder(std::string_view folder, std::string_view leaf, bool windows) {
  std::string name(folder);
  const bool separated = folder.empty() || folder.back() == '/' ||
                         (windows && folder.back() == '\\') ||
                         (windows && folder.size() == 2 && folder[1] == ':');
  if (!separated) name += windows ? '\\' : '/';
  name += leaf;
  return name;
}

bool namesFolder(std::string_view name, NameKind kind) {
  return kind == NameKind::Folder || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

bool isTableFileName(std::string_view leaf) {
  constexpr std::string_view kEnding = ".csv";
  if (leaf.size() <= kEnding.size()) return false;
  const std::string_view ending = leaf.substr(leaf.size() - kEnding.size());
  return std::equal(ending.begin(), ending.end(), kEnding.begin(), [](char c, char wanted) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == wanted;
  });
}

void sortInNameOrder(std::vector<FolderEntry>& entries) {
  // Each leaf folded once, not at every comparison: a folder may hold 100,000 rows.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(foldKeyCase(entries[i].leaf), i);
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    if (const int order = a.first.compare(b.first); order != 0) return order < 0;
    return entries[a.second].leaf < entries[b.second].leaf;
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
}

FileTime fileTimeFromWindows(uint64_t fileTime) {
  constexpr uint64_t kUnitsPerSecond = 10000000;
  constexpr int64_t kSecondsTo1970 = 11644473600;  // from 1601-01-01
  return {static_cast<int64_t>(fileTime / kUnitsPerSecond) - kSecondsTo1970,
          static_cast<uint32_t>(fileTime % kUnitsPerSecond) * 100};
}

}  // namespace orvelt
