// UTF-8, one code point at a time, for the code page conversions.
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

// The code point at `position`, which moves past it. False, with `position` unchanged, for
// a sequence that is not well-formed (overlong, a surrogate, beyond U+10FFFF, cut short).
bool decodeUtf8(std::string_view text, size_t& position, char32_t& codePoint);

// Where the first byte above 0x7F stands from `from` on; the text's size when there is none.
// Most texts are ASCII: 32 bytes at a time.
size_t endOfAscii(std::string_view text, size_t from);

// Appends the code point (at most U+10FFFF, not a surrogate) in UTF-8.
void appendUtf8(std::string& text, char32_t codePoint);

}  // namespace orvelt
