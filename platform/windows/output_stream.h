// Windows' standard output and error. A console is written wide, from the ANSI code page
// (or UTF-8), so that "Müller" shows right whatever the console's code page; anything else
// gets the bytes, each LF as CR LF, as text mode writes them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/output_stream.h"

namespace orvelt {

class WindowsOutputStream : public OutputStream {
 public:
  // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit WindowsOutputStream(DWORD which);

 protected:
  bool writeBytes(std::string_view bytes, std::string& problem) override;

 private:
  HANDLE handle_;
  bool console_ = false;
};

// What a console is given for these bytes: wide, from the ANSI code page or UTF-8, each LF
// as CR LF.
std::wstring consoleText(std::string_view bytes, bool utf8);

}  // namespace orvelt
