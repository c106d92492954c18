#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace orvelt {
namespace {

class PosixClock : public Clock {
 public:
  int64_t secondsSince1970() override { return static_cast<int64_t>(std::time(nullptr)); }
  std::optional<std::tm> localCalendar(int64_t seconds) override {
    std::tm local{};
    const std::time_t time = static_cast<std::time_t>(seconds);
    if (static_cast<int64_t>(time) != seconds || localtime_r(&time, &local) == nullptr) {
      return std::nullopt;
    }
    return local;
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::microseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& systemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace orvelt
