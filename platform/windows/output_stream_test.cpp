// What a console is given: the characters the bytes stand for, whatever its own code page.
#include "platform/windows/output_stream.h"

#include <gtest/gtest.h>

#include "area/code_page.h"

namespace orvelt {
namespace {

#ifdef _WIN32
TEST(ConsoleText, IsTheCharactersOfAnsiOrUtf8Text) {
  ASSERT_EQ(ansiCodePage(), 1252u) << "the cases are Windows-1252's";
  const struct {
    std::string bytes;
    bool utf8;
    std::wstring text;
  } cases[] = {
      {"M\xFC"
       "ller\n",
       false, L"M\u00FCller\r\n"},
      {"M\xC3\xBC"
       "ller\n",
       true, L"M\u00FCller\r\n"},
      {"\x80 5\n\n", false, L"\u20AC 5\r\n\r\n"},
      {"{\"OWNERNAME\": \"\xE2\x82\xAC\"}\n", true, L"{\"OWNERNAME\": \"\u20AC\"}\r\n"},
      {"", false, L""},
  };
  for (const auto& c : cases) EXPECT_TRUE(consoleText(c.bytes, c.utf8) == c.text) << c.bytes;
}
#endif

}  // namespace
}  // namespace orvelt
