#include "platform/write_names.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"

namespace orvelt {
namespace {

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool startsCaseBlind(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char c) {
    return (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) ==
           (wanted >= 'a' && wanted <= 'z' ? static_cast<char>(wanted - 'a' + 'A') : wanted);
  });
}

// "C:\", "Volume{...}\", "HarddiskVolume3\", "UNC\": a path into a file system, with
// something after the separator or not (the root is a folder, not the volume).
bool isFileSystemPath(std::string_view rest) {
  const bool letter =
      !rest.empty() && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (letter && rest.size() >= 3 && rest[1] == ':' && isSeparator(rest[2])) return true;
  const size_t separator = rest.find_first_of("\\/");
  if (separator == std::string_view::npos) return false;
  const std::string_view first = rest.substr(0, separator);
  if (startsCaseBlind(first, "Volume{") && first.back() == '}') return true;
  if (startsCaseBlind(first, "HarddiskVolume") && isDigits(first.substr(14))) return true;
  return first.size() == 3 && startsCaseBlind(first, "UNC") && separator + 1 < rest.size();
}

}  // namespace

bool triesAgain(FileFault fault, std::chrono::steady_clock::duration waited) {
  return fault != FileFault::Other && waited < kHeldFileWait;
}

std::string heldOpenReason(FileFault fault, std::string_view shown, std::string_view why,
                           bool replacing) {
  std::string reason = "another program holds '" + std::string(shown) + "' open";
  // Access denied is also what a right that is missing says: both are named.
  if (fault == FileFault::Denied) {
    reason +=
        replacing ? ", or this account may not replace it" : ", or this account may not write it";
  }
  return reason + " (tried for 2 s): " + std::string(why);
}

std::string freshFileLeaf(uint32_t draw) {
  char leaf[24];
  std::snprintf(leaf, sizeof leaf, ".orvelt-%08x.tmp", static_cast<unsigned>(draw));
  return leaf;
}

std::string freshFileShown(std::string_view destinationShown, std::string_view leaf, bool windows) {
  const size_t separator = destinationShown.find_last_of(windows ? "\\/" : "/");
  if (separator != std::string_view::npos) {
    return std::string(destinationShown.substr(0, separator + 1)) + std::string(leaf);
  }
  // "C:pc.bak": the drive's current folder.
  if (windows && destinationShown.size() >= 2 && destinationShown[1] == ':') {
    return std::string(destinationShown.substr(0, 2)) + std::string(leaf);
  }
  return std::string(leaf);
}

bool needsLongForm(size_t longestPath) { return longestPath >= kLongPathFrom; }

bool lastComponentTooLong(std::wstring_view fullPath) {
  const size_t separator = fullPath.find_last_of(L"\\/");
  const size_t start = separator == std::wstring_view::npos ? 0 : separator + 1;
  return fullPath.size() - start > kLongestComponent;
}

bool isWindowsDevicePath(std::string_view fullPath) {
  constexpr std::string_view kDevices = "\\\\.\\";
  if (!fullPath.starts_with(kDevices)) return false;
  return !isFileSystemPath(fullPath.substr(kDevices.size()));
}

bool isDescriptorName(std::string_view finalFolder, std::string_view leaf,
                      std::string_view ownProcess) {
  if (finalFolder == "/dev") return leaf == "stdin" || leaf == "stdout" || leaf == "stderr";
  if (!isDigits(leaf)) return false;
  if (finalFolder == "/dev/fd" || finalFolder == "/proc/self/fd" ||
      finalFolder == "/proc/thread-self/fd") {
    return true;
  }
  if (ownProcess.empty() || !finalFolder.starts_with(ownProcess)) return false;
  std::string_view rest = finalFolder.substr(ownProcess.size());
  if (rest == "/fd") return true;
  // /proc/thread-self/fd is /proc/<pid>/task/<tid>/fd.
  if (!rest.starts_with("/task/") || !rest.ends_with("/fd")) return false;
  rest = rest.substr(6, rest.size() - 6 - 3);
  return isDigits(rest);
}

}  // namespace orvelt
