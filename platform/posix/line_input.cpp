/*
 * Collects one line by alternating poll with a read of a single byte, until a line feed, the end
 * of input or the deadline.
 */
#include "platform/posix/line_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvelt {

LineRead readLineWithin(int descriptor, std::string& line, std::chrono::milliseconds within) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + within;
  std::string bytes;
  for (;;) {
    const auto now = steady_clock::now();
    // With `within` at zero this returns before anything is read, and `line` is left as it was.
    if (now >= deadline) return LineRead::NotInTime;
    // Rounded up: with 0.3 ms left, poll waits 1 ms instead of spinning on a time-out of 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd wanted{descriptor, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineRead::End;
    if (ready == 0) continue;  // the deadline, told at the top
    char byte = 0;
    const ssize_t read = ::read(descriptor, &byte, 1);
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (read <= 0) {
      if (bytes.empty()) return LineRead::End;
      line = std::move(bytes);
      return LineRead::Line;
    }
    if (byte == '\n') {
      line = std::move(bytes);
      return LineRead::Line;
    }
    bytes += byte;
  }
}

}  // namespace orvelt
