#include "area/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvelt {

bool decodeUtf8(std::string_view text, size_t& position, char32_t& codePoint) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(position);
  if (lead < 0x80) {
    codePoint = lead;
    ++position;
    return true;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return false;
  }
  if (text.size() - position < length) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(position + i);
    if ((next & 0xC0u) != 0x80u) return false;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  codePoint = value;
  position += length;
  return true;
}

size_t endOfAscii(std::string_view text, size_t from) {
  constexpr size_t kBlock = 32;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = from;
  for (; text.size() - at >= kBlock; at += kBlock) {
    // Words, not bytes: the 32-bit build, which has no vectors to make of a byte loop, then
    // tests eight words where it tested 32 bytes.
    uint32_t words[kBlock / 4];
    std::memcpy(words, bytes + at, kBlock);
    uint32_t bits = 0;
    for (const uint32_t word : words) bits |= word;
    if ((bits & 0x80808080u) != 0) break;
  }
  while (at < text.size() && bytes[at] < 0x80) ++at;
  return at;
}

void appendUtf8(std::string& text, char32_t c) {
  const auto add = [&text](char32_t bits) { text += static_cast<char>(bits); };
  if (c < 0x80) {
    add(c);
  } else if (c < 0x800) {
    add(0xC0 | (c >> 6));
    add(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    add(0xE0 | (c >> 12));
    add(0x80 | ((c >> 6) & 0x3F));
    add(0x80 | (c & 0x3F));
  } else {
    add(0xF0 | (c >> 18));
    add(0x80 | ((c >> 12) & 0x3F));
    add(0x80 | ((c >> 6) & 0x3F));
    add(0x80 | (c & 0x3F));
  }
}

}  // namespace orvelt
