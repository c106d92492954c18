// Whether this process's token is elevated (TokenElevation), as the file module (a folder
// made elevated is protected) and the WMI client (what an access denial means) ask it.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/windows/holders.h"

namespace orvelt {

// nullopt when the token cannot be read.
inline std::optional<bool> processIsElevated() {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return std::nullopt;
  }
  return elevation.TokenIsElevated != 0;
}

}  // namespace orvelt
