#include "edit/safe_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvelt
