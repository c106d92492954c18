#include "edit/safe_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "area/code_page.h"
#include "area/utf8.h"

namespace orvelt {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string hexadecimal(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

namespace {

// Whether none of the 8 bytes at `at` is below 0x20 or 0x7F: most of a report shows as it is.
bool eightShow(const char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  uint64_t bytes = 0;
  std::memcpy(&bytes, at, 8);
  const uint64_t below = (bytes - kOnes * 0x20) & ~bytes;
  const uint64_t other = bytes ^ (kOnes * 0x7F);
  const uint64_t deletes = (other - kOnes) & ~other;
  return ((below | deletes) & kHighs) == 0;
}

}  // namespace

void appendWithControlsShown(std::string& shown, std::string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto shows = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F;
  };
  // Whole runs of what shows as it is, copied at once: a report is thousands of such lines.
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (text.size() - end >= 8 && eightShow(text.data() + end)) end += 8;
    while (end < text.size() && shows(text[end])) ++end;
    shown.append(text, at, end - at);
    if (end == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[end]);
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 0x0F];
    at = end + 1;
  }
}

std::string withControlsShown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  appendWithControlsShown(shown, text);
  return shown;
}

std::string quoted(std::string_view text) { return "'" + withControlsShown(text) + "'"; }

std::string shownText(std::string_view utf8) {
  std::string shown;
  for (size_t position = 0; position < utf8.size();) {
    const size_t start = position;
    char32_t c = 0;
    std::string ansi;
    if (!decodeUtf8(utf8, position, c)) {
      shown += hexadecimal("\\x%02X", static_cast<unsigned char>(utf8[start]));
      position = start + 1;
    } else if (isControl(c)) {
      shown += hexadecimal("\\x%02X", static_cast<unsigned>(c));
    } else if (ansiFromUtf8(utf8.substr(start, position - start), ansi)) {
      shown += ansi;
    } else {
      shown += hexadecimal("U+%04X", static_cast<unsigned>(c));
    }
  }
  return shown;
}

std::string quotedUtf8(std::string_view utf8) { return "'" + shownText(utf8) + "'"; }

}  // namespace orvelt
