// The one place where Windows' UTF-16 meets Orvelt's byte texts.
#include "platform/windows/text.h"

#include <windows.h>

#include <climits>

namespace orvelt {

std::wstring wideFrom(unsigned codePage, unsigned long flags, std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
  return wide;
}

std::string bytesFrom(unsigned codePage, std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  const int written =
      WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return bytes;
}

std::wstring wideFromUtf8(std::string_view utf8) { return wideFrom(CP_UTF8, 0, utf8); }

std::string utf8FromWide(std::wstring_view wide) { return bytesFrom(CP_UTF8, wide); }

std::string ansiFromWideAsCommandLine(std::wstring_view wide) { return bytesFrom(CP_ACP, wide); }

std::wstring wideFromAnsi(std::string_view ansi) { return wideFrom(CP_ACP, 0, ansi); }

}  // namespace orvelt
