// What the steps make of a file, whichever step fails: a file Orvelt makes is whole or left
// as it was, with nothing beside it; a read says why it stopped; a log record waits for its
// lock on the run's clock and never sleeps.
#include "platform/memory_files.h"

#include <gtest/gtest.h>

#include "app/test_platform.h"

namespace orvelt {
namespace {

using testing::MemoryFiles;
using Step = MemoryFiles::Step;

const FileName kOut{"out.txt", "/d/out.txt"};

TEST(WholeFileWrite, EveryFailingStepLeavesTheOldFileAndNothingBeside) {
  MemoryFiles reference;
  reference.put(kOut.native, "old");
  std::string problem;
  ASSERT_EQ(writeWholeFile(reference, kOut, "new", false, problem), FileWrite::Written);
  EXPECT_EQ(reference.files.at(kOut.native), "new");
  std::vector<Step> steps;
  for (const auto& event : reference.events) steps.push_back(event.step);
  ASSERT_EQ(steps,
            (std::vector<Step>{Step::Open, Step::Write, Step::Flush, Step::Close, Step::Rename}));

  const struct {
    Step step;
    FileWrite result;
    const char* problem;
  } cases[] = {
      {Step::Open, FileWrite::CannotOpen, "cannot create a file beside 'out.txt': the disk failed"},
      {Step::Write, FileWrite::Failed, "cannot write 'out.txt': the disk failed"},
      {Step::Flush, FileWrite::Failed, "cannot write 'out.txt': the disk failed"},
      {Step::Close, FileWrite::Failed, "cannot write 'out.txt': the disk failed"},
      {Step::Rename, FileWrite::Failed, "cannot replace 'out.txt': the disk failed"},
  };
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(MemoryFiles::stepName(steps[k]));
    ASSERT_EQ(cases[k].step, steps[k]);
    MemoryFiles files;
    files.put(kOut.native, "old");
    files.fault = {k};
    EXPECT_EQ(writeWholeFile(files, kOut, "new", false, problem), cases[k].result);
    EXPECT_EQ(problem, cases[k].problem);
    EXPECT_EQ(files.files.at(kOut.native), "old");
    EXPECT_TRUE(files.strays().empty());
    // The fresh file was removed once the write had begun.
    EXPECT_EQ(files.events.back().step, k == 0 ? Step::Open : Step::Remove);
  }
}

TEST(WholeFileWrite, MakesTheMissingFoldersOnlyWhenAsked) {
  const FileName deep{"a/b/out.txt", "/a/b/out.txt"};
  MemoryFiles files;
  std::string problem;
  EXPECT_EQ(writeWholeFile(files, deep, "x", false, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot create a file beside 'a/b/out.txt': no such folder in memory");
  ASSERT_EQ(writeWholeFile(files, deep, "x", true, problem), FileWrite::Written) << problem;
  EXPECT_EQ(files.files.at(deep.native), "x");

  MemoryFiles failing;
  failing.fault = {1};  // the second folder
  EXPECT_EQ(writeWholeFile(failing, deep, "x", true, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot create the folder of 'a/b/out.txt': the disk failed");
  EXPECT_EQ(failing.folders.count("/a"), 1u);
  EXPECT_TRUE(failing.files.empty());
}

// An antivirus or an indexer holds the file: the open and the rename are tried again on the
// run's clock for 2 s, then the reason names the hold; the fresh file goes, or is named.
TEST(WholeFileWrite, AHeldFileIsTriedAgainForTwoSecondsOfTheRunsClock) {
  using enum FileFault;
  using namespace std::chrono_literals;
  constexpr size_t kRename = 4;  // open, write, flush, close, rename
  constexpr size_t kForGood = 1000;
  const struct {
    const char* what;
    std::optional<MemoryFiles::Fault> fault;
    size_t heldExaminations;
    FileWrite result;
    std::chrono::milliseconds slept;
    const char* problem;
  } cases[] = {
      {"a rename held three times", MemoryFiles::Fault{kRename, "in use", Held, 3}, 0,
       FileWrite::Written, 150ms, ""},
      {"a rename denied once", MemoryFiles::Fault{kRename, "denied", Denied, 1}, 0,
       FileWrite::Written, 50ms, ""},
      {"a rename that fails otherwise", MemoryFiles::Fault{kRename, "gone", Other, 1}, 0,
       FileWrite::Failed, 0ms, "cannot replace 'out.txt': gone"},
      {"a rename held for good", MemoryFiles::Fault{kRename, "in use", Held, kForGood}, 0,
       FileWrite::Failed, 2000ms,
       "cannot replace 'out.txt': another program holds 'out.txt' open (tried for 2 s): in use"},
      {"a rename denied for good", MemoryFiles::Fault{kRename, "denied", Denied, kForGood}, 0,
       FileWrite::Failed, 2000ms,
       "cannot replace 'out.txt': another program holds 'out.txt' open, or this account may not "
       "replace it (tried for 2 s): denied"},
      {"a destination held twice", std::nullopt, 2, FileWrite::Written, 100ms, ""},
      {"a destination held for good", std::nullopt, kForGood, FileWrite::CannotOpen, 2000ms,
       "cannot open 'out.txt': another program holds 'out.txt' open (tried for 2 s): held by "
       "another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles files;
    files.put(kOut.native, "old");
    files.fault = c.fault;
    files.held[kOut.native] = c.heldExaminations;
    testing::TestClock clock;
    std::string problem;
    EXPECT_EQ(writeWholeFile(files, kOut, "new", false, problem, clock), c.result);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(files.files.at(kOut.native), c.result == FileWrite::Written ? "new" : "old");
    EXPECT_TRUE(files.strays().empty());
    // Whole pauses, the last one ending at 2 s or just past it.
    EXPECT_GE(clock.slept, c.slept);
    EXPECT_LT(clock.slept, c.slept + 50ms);
  }
}

TEST(WholeFileWrite, AFreshFileThatCannotBeRemovedIsNamed) {
  MemoryFiles files;
  files.put(kOut.native, "old");
  files.fault = {4, "the share went away"};  // the rename
  files.alwaysFails = Step::Remove;
  std::string problem;
  EXPECT_EQ(writeWholeFile(files, kOut, "new", false, problem), FileWrite::Failed);
  ASSERT_EQ(files.strays().size(), 1u);
  EXPECT_EQ(problem, "cannot replace 'out.txt': the share went away; the unfinished file '" +
                         files.strays().front() + "' could not be removed: it always fails");
  EXPECT_EQ(files.files.at(kOut.native), "old");

  MemoryFiles failedWrite;
  failedWrite.folders.insert("/d");
  failedWrite.fault = {1, "the disk is full"};  // the write
  failedWrite.alwaysFails = Step::Remove;
  EXPECT_EQ(writeWholeFile(failedWrite, kOut, "new", false, problem), FileWrite::Failed);
  ASSERT_EQ(failedWrite.strays().size(), 1u);
  EXPECT_EQ(problem, "cannot write 'out.txt': the disk is full; the unfinished file '" +
                         failedWrite.strays().front() + "' could not be removed: it always fails");
}

TEST(WholeFileRead, SaysWhyItCouldNotOpenOrRead) {
  const FileName in{"in.csv", "/d/in.csv"};
  const struct {
    size_t failing;
    FileRead result;
  } cases[] = {{0, FileRead::CannotOpen}, {1, FileRead::Failed}};
  for (const auto& c : cases) {
    MemoryFiles files;
    files.put(in.native, "SERIAL\n");
    files.fault = {c.failing, "the share went away"};
    FileBytes bytes;
    FileFacts facts;
    std::string why;
    EXPECT_EQ(readWholeFile(files, in, bytes, facts, why), c.result);
    EXPECT_EQ(why, "the share went away");
    EXPECT_TRUE(bytes.view().empty());
  }
  MemoryFiles files;
  FileBytes bytes;
  FileFacts facts;
  std::string why;
  EXPECT_EQ(readWholeFile(files, in, bytes, facts, why), FileRead::CannotOpen);
  EXPECT_EQ(why, "no such file in memory");
  files.put(in.native, "SERIAL\nPC1\n");
  ASSERT_EQ(readWholeFile(files, in, bytes, facts, why), FileRead::Read);
  EXPECT_EQ(bytes.view(), "SERIAL\nPC1\n");
  EXPECT_EQ(facts.identity, files.identity(in));
}

TEST(LogOpen, AHeldLogIsTriedAgainForTwoSecondsOfTheRunsClock) {
  using namespace std::chrono_literals;
  const FileName log{"run.log", "/d/run.log"};
  const struct {
    MemoryFiles::Fault fault;
    LogFile::Open result;
    std::chrono::milliseconds slept;
    const char* problem;
  } cases[] = {
      {{0, "in use", FileFault::Held, 3}, LogFile::Open::Opened, 150ms, ""},
      {{0, "in use", FileFault::Held, 1000},
       LogFile::Open::Failed,
       2000ms,
       "cannot open 'run.log': another program holds 'run.log' open (tried for 2 s): in use"},
      {{0, "denied", FileFault::Denied, 1000},
       LogFile::Open::Failed,
       2000ms,
       "cannot open 'run.log': another program holds 'run.log' open, or this account may not "
       "write it (tried for 2 s): denied"},
      {{0, "no room", FileFault::Other, 1},
       LogFile::Open::Failed,
       0ms,
       "cannot open 'run.log': no room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.why + " " + std::to_string(c.fault.times));
    MemoryFiles files;
    files.folders.insert("/d");
    files.fault = c.fault;
    testing::TestClock clock;
    LogFile file;
    std::string problem;
    EXPECT_EQ(file.open(files, log, problem, clock), c.result);
    EXPECT_EQ(problem, c.problem);
    EXPECT_GE(clock.slept, c.slept);
    EXPECT_LT(clock.slept, c.slept + 50ms);
  }
}

TEST(LogRecord, WaitsForTheLockOnTheRunsClockThenGoesWithoutIt) {
  const FileName log{"run.log", "/d/run.log"};
  MemoryFiles files;
  files.folders.insert("/d");
  LogFile file;
  std::string problem;
  ASSERT_EQ(file.open(files, log, problem), LogFile::Open::Opened);
  testing::TestClock clock;
  bool timedOut = false;
  ASSERT_TRUE(file.append("one\n", clock, std::chrono::seconds(10), timedOut, problem));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(clock.slept.count(), 0);

  // Another run holds the lock for good: the record waits ten seconds of the clock's time.
  files.alwaysFails = Step::Lock;
  ASSERT_TRUE(file.append("two\n", clock, std::chrono::seconds(10), timedOut, problem));
  EXPECT_TRUE(timedOut);
  EXPECT_GE(clock.slept, std::chrono::seconds(10));
  EXPECT_LT(clock.slept, std::chrono::seconds(10) + std::chrono::milliseconds(1));
  EXPECT_EQ(files.files.at(log.native), "one\ntwo\n");

  files.alwaysFails.reset();
  files.fault = {files.events.size() + 1, "the disk is full"};  // the write after the lock
  EXPECT_FALSE(file.append("three\n", clock, std::chrono::seconds(10), timedOut, problem));
  EXPECT_EQ(problem, "the disk is full");
  EXPECT_EQ(files.files.at(log.native), "one\ntwo\n");
}

}  // namespace
}  // namespace orvelt
