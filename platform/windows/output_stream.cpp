#include "platform/windows/output_stream.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace orvelt {

WindowsOutputStream::WindowsOutputStream(DWORD which) : handle_(GetStdHandle(which)) {
  // None given (NULL: a detached process, a service; INVALID_HANDLE_VALUE), or a value that
  // names nothing: nothing is written, and no handle opened later is written by mistake.
  SetLastError(NO_ERROR);
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE ||
      (GetFileType(handle_) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE)) {
    notGiven();
    return;
  }
  DWORD mode = 0;
  console_ = GetConsoleMode(handle_, &mode) != 0;
}

std::wstring consoleText(std::string_view bytes, bool utf8) {
  const std::string lines = withCrLf(bytes);
  return utf8 ? wideFromUtf8(lines) : wideFromAnsi(lines);
}

bool WindowsOutputStream::writeBytes(std::string_view bytes, std::string& problem) {
  if (console_) {
    const std::wstring wide = consoleText(bytes, utf8());
    for (size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0) {
        problem = windowsErrorText();
        return false;
      }
      done += written;
    }
    return true;
  }
  const std::string lines = withCrLf(bytes);
  for (std::string_view rest = lines; !rest.empty();) {
    DWORD written = 0;
    if (!WriteFile(handle_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      // A handle that was never one to write (Wine's headless console gives a process of
      // its own such handles) is none, as NULL is; a handle that once took bytes and then
      // fails is a fault.
      if (!wroteAny_ && GetLastError() == ERROR_INVALID_HANDLE) {
        notGiven();
        return true;
      }
      problem = windowsErrorText();
      return false;
    }
    wroteAny_ = true;
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace orvelt
