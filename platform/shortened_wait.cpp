#include "platform/shortened_wait.h"

namespace orvelt {

int secondsWithin(std::string_view text, int limit, int otherwise) {
  if (text.empty()) return otherwise;
  long long seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return otherwise;
    seconds = seconds * 10 + (c - '0');
    // Past the limit it can only grow: no digit string overflows.
    if (seconds > limit) return otherwise;
  }
  return seconds >= 1 ? static_cast<int>(seconds) : otherwise;
}

}  // namespace orvelt
