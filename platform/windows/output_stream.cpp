#include <windows.h>

#include "platform/output_stream.h"
#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace orvelt {

OutputStream::OutputStream(Which which)
    : handle_(reinterpret_cast<intptr_t>(
          GetStdHandle(which == Which::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE))) {
  DWORD mode = 0;
  console_ = GetConsoleMode(reinterpret_cast<HANDLE>(handle_), &mode) != 0;
}

namespace {

std::string withCrLf(std::string_view bytes) {
  std::string lines;
  lines.reserve(bytes.size() + 8);
  for (char c : bytes) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

}  // namespace

std::wstring consoleText(std::string_view bytes, bool utf8) {
  const std::string lines = withCrLf(bytes);
  return utf8 ? wideFromUtf8(lines) : wideFromAnsi(lines);
}

bool OutputStream::write(std::string_view bytes) {
  if (!problem_.empty()) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (console_) {
    const std::wstring wide = consoleText(bytes, utf8_);
    for (size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) {
        problem_ = windowsErrorText();
        return false;
      }
      done += written;
    }
    return true;
  }
  const std::string lines = withCrLf(bytes);
  for (std::string_view rest = lines; !rest.empty();) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      problem_ = windowsErrorText();
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace orvelt
