// A firmware invocation on a worker thread, watched step by step, so that a provider that
// never answers cannot hang the run: the caller waits for each step (a connection, a query,
// each method call) up to a limit, and then gives the invocation up. Its thread is left in
// the call that did not return, never resumed; the run ends, and the process with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/firmware_method.h"

namespace orvelt {

// How long the run waits for each step, unless ORVELT_PROVIDER_WITHIN shortens it.
constexpr int kStepWaitSeconds = 60;

// What the worker says of its progress; each call starts the wait for the next step again.
class StepWatch {
 public:
  virtual ~StepWatch() = default;
  // A call that may wait on the provider begins: "ConnectServer", "Next", ...
  virtual void step(const std::string& name) = 0;
  // The same for a method call, which is also counted.
  virtual void methodCall(const std::string& name) = 0;
  // Every word now has its answer: a step that hangs after this no longer matters.
  virtual void wordsAnswered() = 0;
  // The invocation's result is known; what follows is its clean-up.
  virtual void resultKnown(AccessResult result) = 0;
  // Said with the result (a warning of the run's).
  virtual void warn(const std::string& text) = 0;
};

// How the wait for an invocation ended, as the caller saw it.
struct WatchEnd {
  bool resultKnown = false;    // the worker gave its result (its clean-up may still run)
  bool wordsAnswered = false;  // ... or at least every word had its answer
  std::string step;            // the step that was running when the wait ended
};

// What the caller makes of it: the worker's result; or a time-out after the last word was
// answered, which counts as done with a warning; or a step given up, a failure that names it.
struct WatchOutcome {
  enum class Kind : uint8_t { WorkersResult, DoneDespiteTimeOut, GivenUp };
  Kind kind = Kind::WorkersResult;
  FirmwareFailure failure;  // GivenUp
  std::string warning;      // DoneDespiteTimeOut
};
WatchOutcome watchOutcome(const WatchEnd& end, const std::string& methodName, int limitSeconds);

// "the WMI provider gave no answer to Next within 60 s after it had answered every call of
// AssetIdByteWrite: that counts as done".
std::string answeredThenSilentWarning(const std::string& step, int seconds,
                                      const std::string& methodName);

// The invocation's result as the caller takes it, with the method calls it made.
struct WatchedResult {
  AccessResult result = AccessFailed;
  WatchOutcome outcome;
  std::string warning;  // the outcome's, or the worker's own
  uint64_t methodCalls = 0;
};

// Runs `work` on a worker thread and waits for each of its steps up to `limit`. `work` must
// keep everything it touches alive itself (shared ownership): once given up, it runs on
// after this returns. Its words are the caller's to read back only when the outcome is not
// GivenUp.
WatchedResult runWatched(std::function<AccessResult(StepWatch&)> work,
                         const std::string& methodName, std::chrono::milliseconds limit);

}  // namespace orvelt
