#include "area/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "area/utf8.h"

namespace orvelt {
namespace {

TEST(IsValidUtf8, TakesWellFormedTextOnly) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"PC042", true},
      {"M\xC3\xBCller", true},
      {"\xE2\x82\xAC", true},       // euro sign
      {"\xF0\x9F\x98\x80", true},   // beyond the BMP
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"M\xFCller", false},         // Latin-1, not UTF-8
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong slash
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE2\x82", false},          // cut short at the end
      {"\xE2\x82x", false},         // cut short inside
      {"\x80", false},              // a continuation byte alone
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

// The host stands in Windows-1252; under Wine the tests hold where the prefix has it too.
bool onWindows1252() { return ansiCodePage() == 1252; }

// Blocks of 32 bytes, then byte by byte: a byte above 0x7F in any place of a block, or of
// the rest, from any start.
TEST(EndOfAscii, FindsTheFirstByteAboveAsciiWhereverItStands) {
  for (const size_t size : {0u, 1u, 31u, 32u, 33u, 64u, 70u, 100u}) {
    const std::string ascii(size, '\x7F');
    EXPECT_EQ(endOfAscii(ascii, 0), size);
    for (size_t high = 0; high < size; ++high) {
      for (const char byte : {'\x80', '\xFF'}) {
        std::string text = ascii;
        text[high] = byte;
        for (const size_t from : {size_t{0}, high / 2, high}) {
          EXPECT_EQ(endOfAscii(text, from), high) << size << " " << high << " " << from;
        }
        EXPECT_EQ(endOfAscii(text, high + 1), size) << size << " " << high;
      }
    }
  }
}

TEST(CodePage, ConvertsWindows1252BothWays) {
  if (!onWindows1252()) GTEST_SKIP() << "ANSI code page " << ansiCodePage();
  struct Case {
    std::string ansi;
    std::string utf8;
  };
  const Case cases[] = {
      {"Ann", "Ann"},           {"M\xFCller", "M\xC3\xBCller"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis, 0x9F
      {"\x81", "\xC2\x81"},      // undefined in 1252: the C1 control of the same number
      {"\xFF", "\xC3\xBF"},     {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8FromAnsi(c.ansi), c.utf8) << c.utf8;
    std::string ansi;
    EXPECT_TRUE(ansiFromUtf8(c.utf8, ansi)) << c.utf8;
    EXPECT_EQ(ansi, c.ansi) << c.utf8;
  }
}

TEST(CodePage, EveryByteComesBackFromItsUtf8) {
  if (!onWindows1252()) GTEST_SKIP() << "ANSI code page " << ansiCodePage();
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = utf8FromAnsi(all);
  EXPECT_TRUE(isValidUtf8(utf8));
  std::string back;
  ASSERT_TRUE(ansiFromUtf8(utf8, back));
  EXPECT_EQ(back, all);
}

TEST(CodePage, NamesTheFirstCharacterItCannotHold) {
  if (!onWindows1252()) GTEST_SKIP() << "ANSI code page " << ansiCodePage();
  struct Case {
    const char* utf8;
    const char* unheld;
  };
  const Case cases[] = {
      {"K\xC4\x81rlis", "\xC4\x81"},                 // a with macron: no best fit to "a"
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD"},  // CJK: the first one is named
      {"x\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},     // beyond the BMP
      {"M\xFCller", "\xFC"},                         // not UTF-8: the byte that breaks it
  };
  for (const Case& c : cases) {
    std::string ansi = "unchanged";
    std::string unheld;
    EXPECT_FALSE(ansiFromUtf8(c.utf8, ansi, &unheld)) << c.utf8;
    EXPECT_EQ(unheld, c.unheld) << c.utf8;
    EXPECT_EQ(ansi, "unchanged") << "nothing half-converted";
  }
}

TEST(FoldKeyCase, UpperCasesLatinGreekAndCyrillicLetters) {
  struct Case {
    const char* key;
    const char* folded;
  };
  const Case cases[] = {
      {"pc042", "PC042"},
      {"m\xC3\xBCller", "M\xC3\x9CLLER"},                        // ü -> Ü
      {"\xC3\xBF", "\xC5\xB8"},                                  // ÿ -> Ÿ
      {"\xC3\xB7", "\xC3\xB7"},                                  // ÷ is no letter
      {"\xC5\x81\xC3\xB3\xC5\xBA", "\xC5\x81\xC3\x93\xC5\xB9"},  // Łóź -> ŁÓŹ
      {"\xC4\x81", "\xC4\x80"},                                  // ā -> Ā
      {"\xC4\xBE", "\xC4\xBD"},                  // ľ -> Ľ: the run where lower is even
      {"\xCE\xB1\xCF\x82", "\xCE\x91\xCE\xA3"},  // ας -> ΑΣ
      {"\xD0\xBF\xD0\xBA\xD1\x91", "\xD0\x9F\xD0\x9A\xD0\x81"},  // пкё -> ПКЁ
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},                          // no case
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},  // a stray byte stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(foldKeyCase(c.key), c.folded) << c.key;
}

}  // namespace
}  // namespace orvelt
