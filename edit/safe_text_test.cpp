#include "edit/safe_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orvelt {
namespace {

TEST(SafeText, ShowsEveryControlByteAsItsCodeAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Room 4.12", "Room 4.12"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"line\r\nnext\ttab", "line\\x0D\\x0Anext\\x09tab"},
      {"\x7f\x1f", "\\x7F\\x1F"},
      // Bytes of a code page or of UTF-8 are characters, not controls.
      {"M\xfcller J\xc3\xbcrgen \x80", "M\xfcller J\xc3\xbcrgen \x80"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withControlsShown(c.text), c.shown) << testing::PrintToString(c.text);
    EXPECT_EQ(orvelt::quoted(c.text), "'" + c.shown + "'") << testing::PrintToString(c.text);
  }
}

// Runs are checked eight bytes at a time: every byte at every place of a longer text, and
// beside 0x20 and 0x7E, the edges of what shows.
TEST(SafeText, ShowsAControlByteWhereverItStandsInALongText) {
  const std::string around = "~ abcdefghijklmnopq ~";
  for (int byte = 0; byte < 256; ++byte) {
    const bool control = byte < 0x20 || byte == 0x7F;
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    for (size_t at = 0; at <= around.size(); ++at) {
      std::string text = around;
      text.insert(at, 1, static_cast<char>(byte));
      const std::string shown =
          around.substr(0, at) +
          (control ? std::string(code) : std::string(1, static_cast<char>(byte))) +
          around.substr(at);
      EXPECT_EQ(withControlsShown(text), shown) << byte << " at " << at;
    }
  }
}

}  // namespace
}  // namespace orvelt
