// The ANSI code page of the machine, through Windows' own conversions: what a program that
// takes its arguments with GetCommandLineA would store.
#include <windows.h>

#include "area/code_page.h"
#include "area/utf8.h"
#include "area/wide_text.h"

namespace orvelt {
namespace {

std::wstring wideFrom(UINT codePage, DWORD flags, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
  return wide;
}

std::string bytesFrom(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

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

std::string utf8FromAnsi(std::string_view ansi) {
  return bytesFrom(CP_UTF8, wideFrom(CP_ACP, 0, ansi));
}

std::wstring wideFromUtf8(std::string_view utf8) { return wideFrom(CP_UTF8, 0, utf8); }

std::string utf8FromWide(std::wstring_view wide) { return bytesFrom(CP_UTF8, wide); }

std::string ansiFromWideAsCommandLine(std::wstring_view wide) { return bytesFrom(CP_ACP, wide); }

std::wstring wideFromAnsi(std::string_view ansi) { return wideFrom(CP_ACP, 0, ansi); }

bool ansiFromUtf8(std::string_view utf8, std::string& ansi, std::string* unheld) {
  std::string bytes;
  // Character by character, so that the one the code page lacks can be named.
  for (size_t position = 0; position < utf8.size();) {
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
