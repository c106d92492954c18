#include "firmware/step_watch.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orvelt {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Shared by the caller and the worker, which may outlive the caller's wait.
class SharedWatch : public StepWatch {
 public:
  void step(const std::string& name) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    step_ = name;
    stepStart_ = SteadyClock::now();
  }
  void methodCall(const std::string& name) override {
    step(name);
    const std::lock_guard<std::mutex> hold(mutex_);
    ++methodCalls_;
  }
  void wordsAnswered() override {
    const std::lock_guard<std::mutex> hold(mutex_);
    wordsAnswered_ = true;
  }
  void resultKnown(AccessResult result) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      result_ = result;
      resultKnown_ = true;
    }
    changed_.notify_all();
  }
  void warn(const std::string& text) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    warning_ = text;
  }
  void finished() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // Until the worker finished, or a step ran for `limit`. True when it finished.
  bool waitForWorker(std::chrono::milliseconds limit, WatchEnd& end, WatchedResult& taken) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      if (finished_) break;
      // A step that began later moves the deadline on.
      const SteadyClock::time_point deadline = stepStart_ + limit;
      if (SteadyClock::now() >= deadline) break;
      changed_.wait_until(hold, deadline);
    }
    end = {resultKnown_, wordsAnswered_, step_};
    taken.result = result_;
    taken.warning = warning_;
    taken.methodCalls = methodCalls_;
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string step_ = "the start of the invocation";
  SteadyClock::time_point stepStart_ = SteadyClock::now();
  bool wordsAnswered_ = false;
  bool resultKnown_ = false;
  bool finished_ = false;
  AccessResult result_ = AccessFailed;
  std::string warning_;
  uint64_t methodCalls_ = 0;
};

}  // namespace

std::string answeredThenSilentWarning(const std::string& step, int seconds,
                                      const std::string& methodName) {
  return "the WMI provider gave no answer to " + step + " within " + std::to_string(seconds) +
         " s after it had answered every call of " + methodName + ": that counts as done";
}

WatchOutcome watchOutcome(const WatchEnd& end, const std::string& methodName, int limitSeconds) {
  if (end.resultKnown) return {};
  if (end.wordsAnswered) {
    return {WatchOutcome::Kind::DoneDespiteTimeOut,
            {},
            answeredThenSilentWarning(end.step, limitSeconds, methodName)};
  }
  return {WatchOutcome::Kind::GivenUp,
          {FirmwareFailure::Kind::GivenUp, end.step, static_cast<uint32_t>(limitSeconds), {}},
          ""};
}

WatchedResult runWatched(std::function<AccessResult(StepWatch&)> work,
                         const std::string& methodName, std::chrono::milliseconds limit) {
  auto watch = std::make_shared<SharedWatch>();
  std::thread worker([watch, work = std::move(work)] {
    watch->resultKnown(work(*watch));
    watch->finished();
  });
  WatchEnd end;
  WatchedResult taken;
  if (watch->waitForWorker(limit, end, taken)) {
    worker.join();
  } else {
    // Left in the call that does not return; the run ends without it.
    worker.detach();
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  taken.outcome = watchOutcome(end, methodName, static_cast<int>(seconds));
  switch (taken.outcome.kind) {
    case WatchOutcome::Kind::WorkersResult: break;
    case WatchOutcome::Kind::DoneDespiteTimeOut:
      taken.result = AccessOk;
      taken.warning = taken.outcome.warning;
      break;
    case WatchOutcome::Kind::GivenUp: taken.result = AccessFailed; break;
  }
  return taken;
}

}  // namespace orvelt
