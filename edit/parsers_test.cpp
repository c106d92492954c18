/*
 * Pins down how texts typed as numbers, dates, addresses and plain text become bytes, with tables
 * of input, expected result and expected bytes. The decimal tests look at a returned value alone;
 * the others pass in storage that already holds known old bytes, then check both the returned bool
 * and the storage. Two rules run through the storing tests: an empty text is accepted and stores
 * zeros, and a refused text leaves the storage as it was.
 */
#include "edit/parsers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace orvelt {
namespace {

// The text 65535 and a malformed text give the same result, 0xFFFF, so the result alone does not
// tell them apart. Both lie above 255, which is enough to refuse them as a byte.
TEST(ParseDecimal, ValueOrMarker) {
  // clang-format off
  const struct {
    std::string_view text;
    uint32_t expected;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"255", 255},
      {"000000000255", 255},
      {"65535", 65535},
      {"4294967295", 4294967295u},
      {"1a", 0xFFFF},
      {"99999999999x", 0xFFFF},
      {"-1", 0xFFFF},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.expected) << c.text;
}

TEST(ParseDecimal, NeverWrapsBelow256) {
  // 2^32, 2^32 + 255, 2^64, 2^64 + 255: each wraps to 0 or 255.
  for (std::string_view text :
       {"4294967296", "4294967551", "18446744073709551616", "18446744073709551871"}) {
    // Only the range is pinned, not the exact result for a number too large for 32 bits.
    EXPECT_GT(parseDecimal(text), 255u) << text;
  }
}

// Differs from the values the accepted cases store (0, 7 and 255), so a byte left untouched cannot
// pass for a written one.
constexpr uint8_t kOld = 0x5A;

TEST(ParseNumber, AcceptsZeroTo255) {
  // clang-format off
  const struct {
    std::string_view text;
    bool ok;
    uint8_t stored;
  } cases[] = {
      {"", true, 0},       {"0", true, 0},          {"255", true, 255},
      {"007", true, 7},    {"000000000255", true, 255},
      {"256", false, kOld}, {"65535", false, kOld}, {"4294967296", false, kOld},
      {"4294967551", false, kOld},  // 255 after a 32-bit wrap
      {"-1", false, kOld}, {"+1", false, kOld},     {" 1", false, kOld},
      {"1 ", false, kOld}, {"1a", false, kOld},     {"\xB9", false, kOld},
  };
  // clang-format on
  for (const auto& c : cases) {
    uint8_t byte = kOld;
    EXPECT_EQ(parseNumber(ValueBytes(&byte, 1), c.text), c.ok) << c.text;
    EXPECT_EQ(byte, c.stored) << c.text;
  }
}

using Bytes4 = std::array<uint8_t, 4>;
constexpr Bytes4 kOld4{1, 2, 3, 4};

// The digit pairs are stored in reverse order, one digit per half byte: 19991231 becomes 0x31,
// 0x12, 0x99, 0x19, that is day, month, year, century.
TEST(ParseDate, EightDigitsAsPackedBcd) {
  // clang-format off
  const struct {
    std::string_view text;
    bool ok;
    Bytes4 stored;
  } cases[] = {
      {"20141120", true, {0x20, 0x11, 0x14, 0x20}},
      {"19991231", true, {0x31, 0x12, 0x99, 0x19}},
      {"20141399", true, {0x99, 0x13, 0x14, 0x20}},  // no calendar check
      {"", true, {0, 0, 0, 0}},
      {"00000000", true, {0, 0, 0, 0}},
      {"2014112", false, kOld4},
      {"201411201", false, kOld4},
      {"2014-11-20", false, kOld4},
      {"2014112a", false, kOld4},
      {" 2014112", false, kOld4},
      {"2014112\xB9", false, kOld4},
  };
  // clang-format on
  for (const auto& c : cases) {
    Bytes4 date = kOld4;
    EXPECT_EQ(parseDate(date, c.text), c.ok) << c.text;
    EXPECT_EQ(date, c.stored) << c.text;
  }
}

TEST(StoreText, ClearsAllThenKeepsFirst50) {
  const std::string fifty(50, 'a');
  // The tail uses another letter, so keeping the last 50 characters instead of the first would
  // show.
  const std::string sixty = fifty + std::string(10, 'b');
  // clang-format off
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {"Bob Smith", "Bob Smith"},
      {"", ""},
      {fifty, fifty},
      {sixty, fifty},
      {" =.\t\xE9", " =.\t\xE9"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::array<uint8_t, kTextStorageSize> storage;
    // Nonzero filler makes any byte after the text that storeText fails to clear differ from the
    // zeros in expected.
    storage.fill('Z');
    // Text that is cut to 50 characters still counts as accepted.
    EXPECT_TRUE(storeText(storage, c.text));
    std::array<uint8_t, kTextStorageSize> expected{};
    std::copy(c.stored.begin(), c.stored.end(), expected.begin());
    EXPECT_EQ(storage, expected) << c.text;
  }
}

// A missing or empty part counts as 0, so 1..3 gives 1, 0, 3, 0. Parts are decimal even with
// leading zeros (010 is 10), but four digits are refused even when the value is small, as in 0001.
// Dots after the fourth part are accepted as long as no digit follows them.
TEST(ParseAddress, DottedPartsLeaveOldValueWhenRejected) {
  // clang-format off
  const struct {
    std::string_view text;
    bool ok;
    Bytes4 stored;
  } cases[] = {
      {"192.168.0.1", true, {0xC0, 0xA8, 0x00, 0x01}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"", true, {0, 0, 0, 0}},
      {"1", true, {1, 0, 0, 0}},
      {"1.2.3", true, {1, 2, 3, 0}},
      {"1..3", true, {1, 0, 3, 0}},
      {"...", true, {0, 0, 0, 0}},
      {"010.001.0.1", true, {10, 1, 0, 1}},
      {"1.2.3.4.", true, {1, 2, 3, 4}},
      {"1.2.3.4..", true, {1, 2, 3, 4}},
      {"1.2.3.4.5", false, kOld4},
      {"1.2.3.4..5", false, kOld4},
      {"256.1.1.1", false, kOld4},
      {"1.2.3.999", false, kOld4},
      {"0001.2.3.4", false, kOld4},
      {"1.2.x.4", false, kOld4},
      {"9.9.9.x", false, kOld4},  // earlier parts valid: still nothing stored
      {" 1.2.3.4", false, kOld4},
      {"1.2.3.4 ", false, kOld4},
  };
  // clang-format on
  for (const auto& c : cases) {
    Bytes4 address = kOld4;
    EXPECT_EQ(parseAddress(address, c.text), c.ok) << c.text;
    EXPECT_EQ(address, c.stored) << c.text;
  }
}

}  // namespace
}  // namespace orvelt
