#include "edit/parsers.h"

#include <algorithm>
#include <array>

namespace orvelt {
namespace {

constexpr uint32_t kNotADigit = 0xFFFF;
constexpr uint32_t kByteMax = 255;
constexpr size_t kDateDigits = 8;
constexpr size_t kAddressPartMaxLength = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

uint8_t digitValue(char c) { return static_cast<uint8_t>(c - '0'); }

// The byte of a Number or Count text, or false when it is not 0-255.
bool parseByte(std::string_view text, uint8_t& byte) {
  const uint32_t value = parseDecimal(text);
  if (value > kByteMax) return false;
  byte = static_cast<uint8_t>(value);
  return true;
}

}  // namespace

uint32_t parseDecimal(std::string_view text) {
  // Saturates instead of wrapping, so an overlong value stays above 255.
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return kNotADigit;
    value = std::min<uint64_t>(value * 10 + digitValue(c), UINT32_MAX);
  }
  return static_cast<uint32_t>(value);
}

bool parseNumber(ValueBytes destination, std::string_view text) {
  return parseByte(text, destination[0]);
}

// Packed BCD, the earlier digit in the high nibble, the last two digits in byte 0.
bool parseDate(ValueBytes destination, std::string_view text) {
  if (text.empty()) {
    std::ranges::fill(destination.first(kDateSize), uint8_t{0});
    return true;
  }
  if (text.size() != kDateDigits || !std::all_of(text.begin(), text.end(), isDigit)) return false;
  for (size_t i = 0; i < kDateSize; ++i) {
    const size_t high = 2 * (kDateSize - 1 - i);
    destination[i] = static_cast<uint8_t>(digitValue(text[high]) << 4 | digitValue(text[high + 1]));
  }
  return true;
}

bool storeText(ValueBytes destination, std::string_view text) {
  std::ranges::fill(destination.first(kTextStorageSize), uint8_t{0});
  const std::string_view kept = text.substr(0, kTextMaxLength);
  std::ranges::copy(kept, destination.begin());
  return true;
}

// Nothing is stored unless the whole text is valid. One pass: a table has a few of these
// in every row.
bool parseAddress(ValueBytes destination, std::string_view text) {
  std::array<uint8_t, kAddressSize> address{};
  size_t part = 0;    // the parts ended so far
  size_t digits = 0;  // of the part being read
  uint32_t value = 0;
  for (const char c : text) {
    if (c == '.') {
      // An empty part is 0, like an empty Number; dots alone may follow the fourth part.
      if (part < kAddressSize) address[part] = static_cast<uint8_t>(value);
      ++part;
      digits = 0;
      value = 0;
      continue;
    }
    if (part >= kAddressSize || digits >= kAddressPartMaxLength || !isDigit(c)) return false;
    value = value * 10 + digitValue(c);
    ++digits;
    if (value > kByteMax) return false;
  }
  if (part < kAddressSize) address[part] = static_cast<uint8_t>(value);
  std::ranges::copy(address, destination.first(kAddressSize).begin());
  return true;
}

}  // namespace orvelt
