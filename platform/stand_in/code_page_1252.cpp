// The host build's ANSI code page: Windows-1252, as Windows converts it. The five bytes
// that 1252 leaves undefined stand for the C1 controls of the same number, both ways.
#include <algorithm>
#include <array>

#include "area/code_page.h"
#include "area/utf8.h"

namespace orvelt {
namespace {

constexpr unsigned kHostCodePage = 1252;

// Bytes 0x80-0x9F; the rest of the code page is Latin-1.
// clang-format off
constexpr std::array<char32_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
// clang-format on

char32_t codePointOf(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80u] : byte;
}

bool byteOf(char32_t c, char& byte) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    byte = static_cast<char>(c);
    return true;
  }
  const auto found = std::find(kHigh.begin(), kHigh.end(), c);
  if (found == kHigh.end()) return false;
  byte = static_cast<char>(0x80 + (found - kHigh.begin()));
  return true;
}

}  // namespace

unsigned ansiCodePage() { return kHostCodePage; }

std::string utf8FromAnsi(std::string_view ansi) {
  std::string utf8;
  utf8.reserve(ansi.size());
  for (char byte : ansi) appendUtf8(utf8, codePointOf(static_cast<unsigned char>(byte)));
  return utf8;
}

bool ansiFromUtf8(std::string_view utf8, std::string& ansi, std::string* unheld) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t position = 0; position < utf8.size();) {
    const size_t ascii = endOfAscii(utf8, position);
    bytes.append(utf8.substr(position, ascii - position));
    position = ascii;
    if (position == utf8.size()) break;
    const size_t start = position;
    char32_t c = 0;
    char byte = 0;
    if (!decodeUtf8(utf8, position, c)) {
      if (unheld != nullptr) *unheld = std::string(utf8.substr(start, 1));
      return false;
    }
    if (!byteOf(c, byte)) {
      if (unheld != nullptr) *unheld = std::string(utf8.substr(start, position - start));
      return false;
    }
    bytes += byte;
  }
  ansi = std::move(bytes);
  return true;
}

}  // namespace orvelt
