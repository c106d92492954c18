// Windows only: the system's own text for the last error, for the reason lines.
#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/holders.h"

namespace orvelt {

// "Access is denied (error 5)": the text in the ANSI code page, as the reason lines are.
inline std::string windowsErrorText(DWORD error = GetLastError()) {
  LocalMemory text;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(text.put()), 0, nullptr);
  std::string message =
      length > 0 && text ? std::string(static_cast<const char*>(text.get()), length) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "error";
  return message + " (error " + std::to_string(error) + ")";
}

}  // namespace orvelt
