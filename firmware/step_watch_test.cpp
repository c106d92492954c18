// The watched invocation: what a wait that ends makes of it, and a worker that hangs at a
// step, after its last word, or in its clean-up.
#include "firmware/step_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orvelt {
namespace {

using std::chrono::milliseconds;
using Kind = WatchOutcome::Kind;

TEST(WatchOutcome, TheWorkersResultOrDoneDespiteATimeOutOrTheStepGivenUp) {
  const struct {
    WatchEnd end;
    Kind kind;
  } cases[] = {
      {{true, false, "the clean-up"}, Kind::WorkersResult},
      {{true, true, "Next"}, Kind::WorkersResult},
      {{false, true, "Next"}, Kind::DoneDespiteTimeOut},
      {{false, false, "ConnectServer"}, Kind::GivenUp},
      {{false, false, "ExecMethod AssetIdByteWrite"}, Kind::GivenUp},
  };
  for (const auto& c : cases) {
    const WatchOutcome outcome = watchOutcome(c.end, "AssetIdByteWrite", 60);
    EXPECT_EQ(outcome.kind, c.kind) << c.end.step;
    EXPECT_EQ(outcome.warning.empty(), c.kind != Kind::DoneDespiteTimeOut) << c.end.step;
    if (c.kind != Kind::GivenUp) {
      EXPECT_EQ(outcome.failure.kind, FirmwareFailure::Kind::None);
      continue;
    }
    EXPECT_EQ(outcome.failure.kind, FirmwareFailure::Kind::GivenUp);
    EXPECT_EQ(describeFailure(outcome.failure),
              "the WMI provider gave no answer to " + c.end.step + " within 60 s");
  }
  EXPECT_EQ(watchOutcome({false, true, "Next"}, "AssetIdByteWrite", 3).warning,
            "the WMI provider gave no answer to Next within 3 s after it had answered every "
            "call of AssetIdByteWrite: that counts as done");
}

// A gate that a worker can be held at, opened at the end of the test so the worker ends.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> hold(mutex);
    opened.wait(hold, [&] { return open; });
  }
  void release() {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

TEST(RunWatched, AWorkerThatFinishesGivesItsResultCallsAndWarning) {
  const WatchedResult done = runWatched(
      [](StepWatch& watch) {
        watch.step("ConnectServer");
        for (int i = 0; i < 3; ++i) watch.methodCall("ExecMethod AssetIdByteRead");
        watch.wordsAnswered();
        watch.warn("a warning of the worker's");
        return AccessBadReturn;
      },
      "AssetIdByteRead", milliseconds(5000));
  EXPECT_EQ(done.result, AccessBadReturn);
  EXPECT_EQ(done.outcome.kind, Kind::WorkersResult);
  EXPECT_EQ(done.methodCalls, 3u);
  EXPECT_EQ(done.warning, "a warning of the worker's");
}

TEST(RunWatched, EachStepGetsTheWholeWaitNotTheInvocation) {
  const WatchedResult done = runWatched(
      [](StepWatch& watch) {
        for (int i = 0; i < 6; ++i) {
          watch.methodCall("ExecMethod AssetIdByteRead");
          std::this_thread::sleep_for(milliseconds(40));
        }
        return AccessOk;
      },
      "AssetIdByteRead", milliseconds(150));
  EXPECT_EQ(done.outcome.kind, Kind::WorkersResult);
  EXPECT_EQ(done.result, AccessOk);
  EXPECT_EQ(done.methodCalls, 6u);
}

TEST(RunWatched, AHungStepIsGivenUpAndNamedAndItsWorkerLeftBehind) {
  const struct {
    const char* what;
    bool answerWords;  // the worker hangs after every word had its answer
    bool giveResult;   // ... or in its clean-up, after its result
    Kind kind;
    AccessResult result;
    const char* step;
  } cases[] = {
      {"a hung call", false, false, Kind::GivenUp, AccessFailed, "ExecMethod AssetIdByteWrite"},
      {"after the last word", true, false, Kind::DoneDespiteTimeOut, AccessOk, "Next"},
      {"in the clean-up", true, true, Kind::WorkersResult, AccessBadReturn, "the clean-up"},
  };
  for (const auto& c : cases) {
    auto gate = std::make_shared<Gate>();
    auto left = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    const WatchedResult given = runWatched(
        [gate, left, c](StepWatch& watch) {
          watch.methodCall("ExecMethod AssetIdByteWrite");
          if (c.answerWords) {
            watch.wordsAnswered();
            watch.step("Next");
          }
          if (c.giveResult) {
            watch.resultKnown(AccessBadReturn);
            watch.step("the clean-up");
          }
          gate->wait();
          *left = true;
          return AccessBadReturn;
        },
        "AssetIdByteWrite", milliseconds(100));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(given.outcome.kind, c.kind) << c.what;
    EXPECT_EQ(given.result, c.result) << c.what;
    EXPECT_GE(waited, milliseconds(100)) << c.what;
    EXPECT_LT(waited, milliseconds(5000)) << c.what;
    EXPECT_FALSE(*left) << c.what << ": the worker was not resumed";
    if (c.kind == Kind::GivenUp) {
      EXPECT_EQ(given.outcome.failure.step, c.step);
      EXPECT_EQ(given.outcome.failure.status, 0u) << "under a second";
    }
    EXPECT_EQ(given.methodCalls, 1u);
    gate->release();
    // The detached worker ends on its own; its state is its own.
    while (!*left) std::this_thread::sleep_for(milliseconds(1));
  }
}

}  // namespace
}  // namespace orvelt
