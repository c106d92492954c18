// Windows only: the machine's lock, a mutex in the global namespace (one for every session,
// so that a scheduled task in session 0 and an administrator at the desktop share it), made
// with a security descriptor that the Administrators own and only they and SYSTEM may use.
#pragma once

#include <windows.h>

#include "platform/machine_lock.h"
#include "platform/windows/holders.h"

namespace orvelt {

constexpr wchar_t kMachineLockName[] = L"Global\\Orvelt.Firmware";

class MutexMachineLock : public MachineLock {
 public:
  MutexMachineLock() = default;
  MutexMachineLock(const MutexMachineLock&) = delete;
  MutexMachineLock& operator=(const MutexMachineLock&) = delete;
  // Let go before the handle closes, so that the next run finds it released, not abandoned.
  ~MutexMachineLock() override;

  LockAttempt acquire(std::chrono::milliseconds within) override;

 private:
  // Unavailable or OwnerRefused with its detail; Taken (with no detail) when the handle is ours.
  LockAttempt open();

  KernelHandle mutex_;
  bool held_ = false;
};

}  // namespace orvelt
