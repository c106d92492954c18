// Whether this process's token is elevated (TokenElevation), as the file module (a folder
// made elevated is protected) and the WMI client (what an access denial means) ask it.
#pragma once

#include <windows.h>

#include <optional>

namespace orvelt {

// nullopt when the token cannot be read.
inline std::optional<bool> processIsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  if (!known) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

}  // namespace orvelt
