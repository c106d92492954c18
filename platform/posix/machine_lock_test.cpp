// The host's machine lock on the disk: one holder at a time, a wait that ends, a lock file
// that stays, and no lock through a link.
#include "platform/posix/machine_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using Result = LockAttempt::Result;
using std::chrono::milliseconds;

TEST(FlockMachineLock, OneHolderAtATimeAndTheLockFileStays) {
  const fs::path folder = testing::freshTestFolder("flock");
  const std::string state = (folder / "machine.bin").string();
  {
    FlockMachineLock first(state);
    EXPECT_EQ(first.acquire(milliseconds(0)).result, Result::Taken);
    EXPECT_TRUE(fs::is_regular_file(state + ".lock"));
    EXPECT_FALSE(fs::exists(state));  // the state file is not the lock's business
    FlockMachineLock second(state);
    const LockAttempt busy = second.acquire(milliseconds(60));
    EXPECT_EQ(busy.result, Result::TimedOut);
    EXPECT_GE(busy.waited, milliseconds(60));
    EXPECT_LT(busy.waited, milliseconds(2000));
  }
  // Its holder gone, the next run takes it; the file is never removed.
  FlockMachineLock third(state);
  EXPECT_EQ(third.acquire(milliseconds(0)).result, Result::Taken);
  EXPECT_TRUE(fs::is_regular_file(state + ".lock"));
}

TEST(FlockMachineLock, ALockThatCannotBeMadeIsUnavailable) {
  const fs::path folder = testing::freshTestFolder("flock");
  const fs::path target = folder / "elsewhere";
  fs::create_symlink(target, folder / "machine.bin.lock");
  const struct {
    const char* what;
    std::string state;
  } cases[] = {
      {"a folder that is not there", (folder / "missing" / "machine.bin").string()},
      {"a link at the lock's name", (folder / "machine.bin").string()},
  };
  for (const auto& c : cases) {
    FlockMachineLock lock(c.state);
    const LockAttempt attempt = lock.acquire(milliseconds(0));
    EXPECT_EQ(attempt.result, Result::Unavailable) << c.what;
    EXPECT_NE(attempt.detail.find(c.state + ".lock"), std::string::npos) << attempt.detail;
  }
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace orvelt
