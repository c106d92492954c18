/*
 * Sends text to a console as wide characters and to anything else as bytes. The constructor makes
 * that choice once for each stream; writeBytes then loops until all is written or a call fails,
 * which leaves its error text in problem.
 */
#include "platform/windows/output_stream.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace orvelt {

WindowsOutputStream::WindowsOutputStream(DWORD which) : handle_(GetStdHandle(which)) {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, so redirected output takes the byte path.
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
      // 20000 characters go out as 8192, 8192 and 3616 when each call takes its whole chunk.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      // Success with nothing written would repeat the loop for ever, so it counts as a failure.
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
      problem = windowsErrorText();
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace orvelt
