// The ANSI code page of the machine, through Windows' own conversions: what a program that
// takes its arguments with GetCommandLineA would store.
#include <windows.h>

#include "area/code_page.h"
#include "area/utf8.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

// Without best-fit substitutes: a character the code page lacks is reported, not changed
// into a look-alike.
bool ansiFromWide(std::wstring_view wide, std::string& ansi) {
  ansi.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return false;
  ansi.assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr,
                      &usedDefault);
  return !usedDefault;
}

}  // namespace

unsigned ansiCodePage() { return GetACP(); }

// Every ANSI code page holds ASCII as UTF-8 does: an ASCII text needs no conversion.
std::string utf8FromAnsi(std::string_view ansi) {
  if (endOfAscii(ansi, 0) == ansi.size()) return std::string(ansi);
  return utf8FromWide(wideFromAnsi(ansi));
}

bool ansiFromUtf8(std::string_view utf8, std::string& ansi, std::string* unheld) {
  std::string bytes;
  // Character by character, so that the one the code page lacks can be named.
  for (size_t position = 0; position < utf8.size();) {
    const size_t ascii = endOfAscii(utf8, position);
    bytes.append(utf8.substr(position, ascii - position));
    position = ascii;
    if (position == utf8.size()) break;
    const size_t start = position;
    char32_t c = 0;
    std::string piece;
    const bool decoded = decodeUtf8(utf8, position, c);
    if (!decoded) position = start + 1;
    const std::string_view character = utf8.substr(start, position - start);
    if (!decoded || !ansiFromWide(wideFrom(CP_UTF8, MB_ERR_INVALID_CHARS, character), piece)) {
      if (unheld != nullptr) *unheld = std::string(character);
      return false;
    }
    bytes += piece;
  }
  ansi = std::move(bytes);
  return true;
}

}  // namespace orvelt
