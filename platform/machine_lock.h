// The machine's lock: one Orvelt run at a time uses the firmware, from its first read to
// the end of its write and read-back, so that two runs that each read, change and write the
// whole area cannot lose each other's changes. The platform takes the lock and says what
// happened (platform/windows: a Global\ mutex; platform/posix: a flock beside the simulated
// machine); the decisions here say what the run makes of it, the same on every platform.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvelt {

// How long a run waits for the lock that another holds, unless ORVELT_LOCK_WITHIN shortens it.
constexpr int kLockWaitSeconds = 60;

// What became of one try to take the lock.
struct LockAttempt {
  enum class Result {
    Taken,
    Abandoned,     // taken over from a run that ended without letting it go
    TimedOut,      // another run held it for the whole wait
    OwnerRefused,  // a lock of that name exists, owned by someone who could hold it for ever
    Unavailable,   // the lock could not be made here: the run goes on without it
  };
  Result result = Result::Taken;
  // OwnerRefused: the owner, as the reason names it; Unavailable: why it could not be made.
  std::string detail;
  std::chrono::milliseconds waited{0};
};

class MachineLock {
 public:
  virtual ~MachineLock() = default;
  // Waits up to `within` for the lock; once taken it is held until the process ends.
  virtual LockAttempt acquire(std::chrono::milliseconds within) = 0;
};

// What the run does with an attempt: go on (with the lock, or without it) or end as a read
// of the area that failed, with `reason`; a warning is said either way when it is not empty.
struct LockOutcome {
  bool goOn = true;
  std::string warning;
  std::string reason;
};
LockOutcome lockOutcome(const LockAttempt& attempt);

// The log's account of the wait: "taken after 12 ms", "not taken: ... after 60000 ms".
std::string lockWaitText(const LockAttempt& attempt);

// A lock of the machine's name found made by someone else is trusted only when SYSTEM
// (S-1-5-18) or the Administrators (S-1-5-32-544) own it: nobody else can have made it in
// the global namespace with the security Orvelt gives it. `ownerSid` in the S-1-... form.
bool lockOwnerAcceptable(std::string_view ownerSid);

}  // namespace orvelt
