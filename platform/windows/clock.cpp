#include <windows.h>

#include <ctime>

#include "platform/clock.h"

namespace orvelt {
namespace {

class WindowsClock : public Clock {
 public:
  // The 64-bit forms: a 32-bit time_t would end in 2038.
  int64_t secondsSince1970() override { return _time64(nullptr); }
  std::optional<std::tm> localCalendar(int64_t seconds) override {
    std::tm local{};
    const __time64_t time = seconds;
    if (_localtime64_s(&local, &time) != 0) return std::nullopt;
    return local;
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::microseconds duration) override {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

Clock& systemClock() {
  static WindowsClock clock;
  return clock;
}

}  // namespace orvelt
