// What a console is given: the characters the bytes stand for, whatever its own code page.
#include "platform/windows/output_stream.h"

#include <gtest/gtest.h>

#include <ostream>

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

// A standard output the caller never gave is none: written to nowhere, and no failure.
TEST(WindowsOutputStream, NoneGivenIsNoFailure) {
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(closed, nullptr);
  CloseHandle(closed);
  // A handle, but none that can be written: its first write fails with ERROR_INVALID_HANDLE.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const struct {
    const char* what;
    HANDLE handle;
  } cases[] = {
      {"NULL", nullptr},
      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
      {"a value that names nothing", closed},
      {"a handle that is no file", event},
  };
  const HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
  for (const auto& c : cases) {
    SetStdHandle(STD_OUTPUT_HANDLE, c.handle);
    WindowsOutputStream none(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    std::ostream stream(&none);
    stream << "The user information area was written.\n" << std::flush;
    EXPECT_TRUE(stream.good()) << c.what;
    EXPECT_EQ(none.problem(), "") << c.what;
  }
  CloseHandle(event);
}

// One that took bytes and then fails is a fault, whatever the error.
TEST(WindowsOutputStream, AFailureAfterAWriteIsAFault) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  ASSERT_TRUE(CreatePipe(&reading, &writing, &attributes, 0));
  const HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, writing);
  WindowsOutputStream pipe(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, own);
  std::ostream stream(&pipe);
  stream << "first\n" << std::flush;
  EXPECT_TRUE(stream.good());
  CloseHandle(reading);
  stream << "second\n" << std::flush;
  EXPECT_FALSE(stream.good());
  EXPECT_NE(pipe.problem(), "");
  CloseHandle(writing);
}
#endif

}  // namespace
}  // namespace orvelt
