// The decisions of the files module, the same on every platform.
#include "platform/files.h"

#include <algorithm>
#include <limits>

#include "area/code_page.h"

namespace orvelt {
namespace {

constexpr uint32_t kReparseTagMountPoint = 0xA0000003u;  // a junction
constexpr uint32_t kReparseTagSymbolicLink = 0xA000000Cu;

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string tooLargeText(const FileName& name) {
  return "'" + name.shown + "' is too large (more than 256 MiB).";
}

std::string withNativeLineEnds(std::string_view text) {
#ifdef _WIN32
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
#else
  return std::string(text);
#endif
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
  return fullPath.starts_with("\\\\.\\") || (fullPath.starts_with("/dev/") && !sharedMemory) ||
         fullPath.starts_with("/proc/");
}

bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

bool refusesLog(const LogFacts& facts) {
  const bool linkTag =
      facts.reparseTag == kReparseTagSymbolicLink || facts.reparseTag == kReparseTagMountPoint;
  return facts.symbolicLink || (facts.reparsePoint && linkTag) || facts.names > 1;
}

bool protectsNewFolder(bool elevated, DriveKind drive) {
  const bool local =
      drive == DriveKind::Fixed || drive == DriveKind::Removable || drive == DriveKind::RamDisk;
  return elevated && local;
}

std::wstring longPathForm(std::wstring_view fullPath) {
  if (fullPath.size() < kLongPathFrom || startsWith(fullPath, L"\\\\?\\") ||
      startsWith(fullPath, L"\\\\.\\")) {
    return std::wstring(fullPath);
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
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].leaf < entries[b.second].leaf;
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
}

int64_t nanosecondsFromFileTime(uint64_t fileTime) {
  constexpr uint64_t kUnitsTo1970 = 116444736000000000u;  // 100 ns units from 1601 to 1970
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  if (fileTime >= kUnitsTo1970) {
    const uint64_t units = fileTime - kUnitsTo1970;
    return units > static_cast<uint64_t>(kMost / 100) ? kMost : static_cast<int64_t>(units) * 100;
  }
  const uint64_t before = kUnitsTo1970 - fileTime;
  return before > static_cast<uint64_t>(kMost / 100) ? -kMost : -static_cast<int64_t>(before) * 100;
}

FileRead readWholeFile(const FileName& name, FileBytes& bytes) {
  FileFacts facts;
  return readWholeFile(name, bytes, facts);
}

}  // namespace orvelt
