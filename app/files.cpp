// The decisions of the files module, the same on every platform.
#include "app/files.h"

namespace orvelt {
namespace {

constexpr uint32_t kReparseTagMountPoint = 0xA0000003u;  // a junction
constexpr uint32_t kReparseTagSymbolicLink = 0xA000000Cu;

// substr clamps its count to the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string tooLargeText(const FileName& name) {
  return "'" + name.shown + "' is too large (more than 256 MiB).";
}

std::string withNativeLineEnds(std::string_view text) {
#ifdef _WIN32
  // A sixteenth more is reserved as room for the added returns; a text with more line ends than
  // that only makes the string grow again.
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

// Both must be known before they are compared, because two empty optionals are equal to each other
// under ==.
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
  // The share's own two backslashes are dropped: \\server\share\x becomes \\?\UNC\server\share\x.
  if (startsWith(fullPath, L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  return L"\\\\?\\" + std::wstring(fullPath);
}

}  // namespace orvelt
