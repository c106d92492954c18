// Lines read within a deadline from a pipe that is held open: on a thread left behind at the
// deadline (what orvelt.exe does), and on the host by poll.
#include "platform/line_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/line_input.h"
#endif

namespace orvelt {
namespace {

#ifndef _WIN32

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A pipe whose writing end the test holds.
struct HeldPipe {
  int ends[2] = {-1, -1};
  HeldPipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~HeldPipe() {
    closeWriter();
    ::close(ends[0]);
  }
  void give(const std::string& bytes) const {
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    if (ends[1] >= 0) ::close(ends[1]);
    ends[1] = -1;
  }
};

// Ends the pipe and reads it to its end, so that no thread left behind still reads its
// descriptor when the number is used again.
void drain(HeldPipe& pipe, const std::function<LineRead(std::string&, milliseconds)>& read) {
  pipe.closeWriter();
  std::string line;
  while (read(line, milliseconds(5000)) == LineRead::Line) {
  }
}

// Both readers, the same behaviour.
struct Reader {
  const char* name;
  std::function<std::function<LineRead(std::string&, milliseconds)>(int)> make;
};

const Reader kReaders[] = {
    {"a thread left behind",
     [](int descriptor) {
       auto reader = std::make_shared<LineReaderThread>(
           [descriptor](char& byte) { return ::read(descriptor, &byte, 1) == 1; });
       return [reader](std::string& line, milliseconds within) {
         return reader->readLine(line, within);
       };
     }},
    {"poll",
     [](int descriptor) {
       return [descriptor](std::string& line, milliseconds within) {
         return readLineWithin(descriptor, line, within);
       };
     }},
};

TEST(LineWithin, APipeHeldOpenAndNeverWrittenEndsAtTheDeadline) {
  for (const Reader& kind : kReaders) {
    SCOPED_TRACE(kind.name);
    HeldPipe pipe;
    const auto read = kind.make(pipe.ends[0]);
    std::string line = "untouched";
    const auto start = steady_clock::now();
    EXPECT_EQ(read(line, milliseconds(150)), LineRead::NotInTime);
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(150));
    EXPECT_LT(waited, milliseconds(5000));
    EXPECT_EQ(line, "untouched");
    // Half a line is no answer either.
    pipe.give("ye");
    EXPECT_EQ(read(line, milliseconds(100)), LineRead::NotInTime);
    drain(pipe, read);
  }
}

TEST(LineWithin, LinesThatComeAreGivenOneAtATimeThenTheEnd) {
  for (const Reader& kind : kReaders) {
    SCOPED_TRACE(kind.name);
    HeldPipe pipe;
    const auto read = kind.make(pipe.ends[0]);
    pipe.give("y\r\nsecond\nlast without a line end");
    std::string line;
    EXPECT_EQ(read(line, milliseconds(2000)), LineRead::Line);
    EXPECT_EQ(line, "y\r");
    EXPECT_EQ(read(line, milliseconds(2000)), LineRead::Line);
    EXPECT_EQ(line, "second");
    pipe.closeWriter();
    EXPECT_EQ(read(line, milliseconds(2000)), LineRead::Line);
    EXPECT_EQ(line, "last without a line end");
    EXPECT_EQ(read(line, milliseconds(2000)), LineRead::End);
  }
}

// A line that comes after a deadline passed is the next question's answer.
TEST(LineWithin, ALineAfterTheDeadlineIsTheNextOne) {
  for (const Reader& kind : kReaders) {
    SCOPED_TRACE(kind.name);
    HeldPipe pipe;
    const auto read = kind.make(pipe.ends[0]);
    std::string line;
    EXPECT_EQ(read(line, milliseconds(50)), LineRead::NotInTime);
    pipe.give("yes\n");
    EXPECT_EQ(read(line, milliseconds(2000)), LineRead::Line);
    EXPECT_EQ(line, "yes");
    drain(pipe, read);
  }
}

// The host's reader takes the line and no byte more: what follows stays for others.
TEST(LineWithin, PollTakesNothingPastTheLine) {
  HeldPipe pipe;
  pipe.give("n\nrest");
  std::string line;
  EXPECT_EQ(readLineWithin(pipe.ends[0], line, milliseconds(2000)), LineRead::Line);
  EXPECT_EQ(line, "n");
  char rest[8] = {};
  EXPECT_EQ(::read(pipe.ends[0], rest, sizeof rest), 4);
  EXPECT_EQ(std::string(rest, 4), "rest");
}

#endif

}  // namespace
}  // namespace orvelt
