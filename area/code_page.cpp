#include "area/code_page.h"

#include "area/utf8.h"

namespace orvelt {
namespace {

// Latin Extended-A pairs its letters upper then lower, except two runs that start with a
// lower-case letter after an odd one out.
char32_t upperLatinExtendedA(char32_t c) {
  const bool lowerIsEven = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
  const bool isLower = lowerIsEven ? c % 2 == 0 : c % 2 == 1;
  return isLower ? c - 1 : c;
}

char32_t upperGreek(char32_t c) {
  if (c == 0x03C2) return 0x03A3;  // final sigma
  if (c >= 0x03B1 && c <= 0x03C9) return c - 0x20;
  if (c == 0x03AC) return 0x0386;
  if (c >= 0x03AD && c <= 0x03AF) return c - 0x25;
  if (c == 0x03CC) return 0x038C;
  if (c == 0x03CD || c == 0x03CE) return c - 0x3F;
  return c;
}

char32_t upperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x00E0) return c;
  if (c <= 0x00FE) return c == 0x00F7 ? c : c - 0x20;
  if (c == 0x00FF) return 0x0178;
  if (c >= 0x0100 && c <= 0x017F) return upperLatinExtendedA(c);
  if (c >= 0x0386 && c <= 0x03CE) return upperGreek(c);
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  return c;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t position = endOfAscii(text, 0); position < text.size();
       position = endOfAscii(text, position)) {
    char32_t c = 0;
    if (!decodeUtf8(text, position, c)) return false;
  }
  return true;
}

std::string foldKeyCase(std::string_view utf8) {
  std::string folded;
  folded.reserve(utf8.size());
  for (size_t position = 0; position < utf8.size();) {
    // ASCII, as the decoder and upperCase() take it, without them: most keys and names.
    if (const auto byte = static_cast<unsigned char>(utf8[position]); byte < 0x80) {
      folded += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte);
      ++position;
      continue;
    }
    const size_t start = position;
    char32_t c = 0;
    if (!decodeUtf8(utf8, position, c)) {
      // Not UTF-8 after all: the byte stands for itself.
      folded += utf8[start];
      position = start + 1;
      continue;
    }
    appendUtf8(folded, upperCase(c));
  }
  return folded;
}

}  // namespace orvelt
