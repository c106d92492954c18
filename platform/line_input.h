// A line of input read within a deadline, where nobody may ever write it: a pipe a script
// holds open, a console nobody types into.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvelt {

enum class LineRead {
  Line,       // a line, its LF taken off (the last one may lack it)
  End,        // the end of input, or a read that failed
  NotInTime,  // nothing whole came within the deadline
};

// Reads lines on a thread of its own, for a source that can be neither polled nor
// cancelled (under Wine, a pipe from the host cannot be peeked, nor its read cancelled).
// At a deadline the caller goes on and the thread stays blocked in its read: it is left
// behind, and ends with the process. Bytes it reads later wait for the next line asked.
class LineReaderThread {
 public:
  // `readByte` gives one byte, or false at the end or on an error; it may block.
  explicit LineReaderThread(std::function<bool(char& byte)> readByte);
  LineRead readLine(std::string& line, std::chrono::milliseconds within);

 private:
  struct Shared;
  std::function<bool(char& byte)> readByte_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvelt
