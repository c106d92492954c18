// The clock of a run: the time its log stamps and its calendar, and the time that its waits
// (a lock another run holds) are measured by. A test's clock moves only when told, and a
// wait on it moves it instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

namespace orvelt {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC, 64 bits wide on every build.
  virtual int64_t secondsSince1970() = 0;
  // The local calendar of that moment, or none when it cannot be told.
  virtual std::optional<std::tm> localCalendar(int64_t seconds) = 0;
  // A time that only moves forwards, for waits and durations.
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleepFor(std::chrono::microseconds duration) = 0;
};

// The clock of the platform the program runs on.
Clock& systemClock();

}  // namespace orvelt
