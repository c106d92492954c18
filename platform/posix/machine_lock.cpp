#include "platform/posix/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace orvelt {

FlockMachineLock::~FlockMachineLock() {
  if (descriptor_ >= 0) close(descriptor_);
}

LockAttempt FlockMachineLock::acquire(std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto waited = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  };
  if (descriptor_ < 0) {
    // Read access suffices for flock, so runs of other users can share a file root made.
    // Never through a link: a planted one would make a root run create a file elsewhere.
    descriptor_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
      return {LockAttempt::Result::Unavailable, "'" + path_ + "': " + std::strerror(errno),
              waited()};
    }
  }
  // flock has no time-out: it is tried again until the wait is over.
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (flock(descriptor_, LOCK_EX | LOCK_NB) == 0)
      return {LockAttempt::Result::Taken, "", waited()};
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return {LockAttempt::Result::Unavailable, "'" + path_ + "': " + std::strerror(errno),
              waited()};
    }
    if (Clock::now() - start >= within) return {LockAttempt::Result::TimedOut, "", waited()};
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

}  // namespace orvelt
