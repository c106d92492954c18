// The host's standard streams: one closed from the start is none, one that fails is a fault.
#include "platform/posix/output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>

namespace orvelt {
namespace {

TEST(PosixOutputStream, ClosedFromTheStartIsNoneAndKeepsItsNumber) {
  const int number = ::dup(STDERR_FILENO);
  ASSERT_GE(number, 0);
  ::close(number);
  PosixOutputStream closed(number);
  std::ostream stream(&closed);
  stream << "the area was written\n" << std::flush;
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(closed.problem(), "");
  // Taken, so that no file opened later is written as standard output.
  const int next = ::open("/dev/null", O_RDONLY);
  EXPECT_NE(next, number);
  ::close(next);
  ::close(number);
}

TEST(PosixOutputStream, OneThatExistsAndFailsSaysWhy) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  PosixOutputStream stream(full);
  std::ostream output(&stream);
  output << "text" << std::flush;
  EXPECT_FALSE(output.good());
  EXPECT_EQ(stream.problem(), "No space left on device");
  ::close(full);
}

}  // namespace
}  // namespace orvelt
