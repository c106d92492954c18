// The host's machine lock: an exclusive flock on "<state file>.lock" beside the simulated
// machine's state file (not on the state file, which every write replaces). The file is
// made when missing and never removed: removing it would let two runs lock two files.
#pragma once

#include <string>

#include "platform/machine_lock.h"

namespace orvelt {

class FlockMachineLock : public MachineLock {
 public:
  explicit FlockMachineLock(std::string statePath) : path_(std::move(statePath) + ".lock") {}
  FlockMachineLock(const FlockMachineLock&) = delete;
  FlockMachineLock& operator=(const FlockMachineLock&) = delete;
  ~FlockMachineLock() override;

  LockAttempt acquire(std::chrono::milliseconds within) override;

 private:
  std::string path_;
  int descriptor_ = -1;
};

}  // namespace orvelt
