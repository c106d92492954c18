// Test support on Windows: the names in a folder, and a folder removed with all it holds,
// at any length of path (the tests make paths longer than std::filesystem handles here).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/holders.h"

namespace orvelt::testing {

inline std::vector<std::wstring> namesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const FindHandle search(FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &found));
  if (!search) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search.get(), &found));
  return names;
}

inline void removeTree(const std::wstring& path) {
  const std::wstring anyLength = L"\\\\?\\" + path;
  const DWORD attributes = GetFileAttributesW(anyLength.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(anyLength.c_str());
    return;
  }
  for (const std::wstring& name : namesIn(path)) removeTree(path + L"\\" + name);
  RemoveDirectoryW(anyLength.c_str());
}

}  // namespace orvelt::testing
