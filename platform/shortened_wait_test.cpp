/*
 * Checks secondsWithin with a table of accepted and ignored texts, then with a limit that differs
 * from the default.
 */
#include "platform/shortened_wait.h"

#include <gtest/gtest.h>

namespace orvelt {
namespace {

TEST(SecondsWithin, OnlyAPlainNumberUpToTheLimitShortensTheWait) {
  const struct {
    const char* text;
    int seconds;
  } cases[] = {
      {"1", 1},   {"3", 3},    {"60", 60},   {"007", 7},
      {"", 60},   {"0", 60},   {"61", 60},   {"600", 60},
      {"-5", 60}, {"+5", 60},  {" 5", 60},   {"5 ", 60},
      {"5s", 60}, {"2.5", 60}, {"0x10", 60}, {"99999999999999999999999", 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secondsWithin(c.text, 60, 60), c.seconds) << "'" << c.text << "'";
  }
  // The default need not be the limit.
  EXPECT_EQ(secondsWithin("301", 300, 120), 120);
  // In the table 60 is both limit and default; here 300 can only come from accepting the limit
  // itself.
  EXPECT_EQ(secondsWithin("300", 300, 120), 300);
}

}  // namespace
}  // namespace orvelt
