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

// The first name is the one messages show, the second the one the in-memory maps use as key.
// Keeping them different shows a mix-up of the two.
const FileName kOut{"out.txt", "/d/out.txt"};

// A run without faults first gives the list of steps; then the write is repeated once per step
// with that step failing. put records no step, so a position in the list is also the fault's
// index.
TEST(WholeFileWrite, EveryFailingStepLeavesTheOldFileAndNothingBeside) {
  MemoryFiles reference;
  reference.put(kOut.native, "old");
  std::string problem;
  ASSERT_EQ(writeWholeFile(reference, kOut, "new", false, problem), FileWrite::Written);
  EXPECT_EQ(reference.files.at(kOut.native), "new");
  std::vector<Step> steps;
  for (const auto& event : reference.events) steps.push_back(event.step);
  // ASSERT is needed: the loop below indexes `cases` by step, so a longer list would run past its
  // five rows.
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
    // Sets only the index; the reason stays "the disk failed" and the fault strikes once, so the
    // Remove that follows can succeed.
    files.fault = {k};
    EXPECT_EQ(writeWholeFile(files, kOut, "new", false, problem), cases[k].result);
    EXPECT_EQ(problem, cases[k].problem);
    EXPECT_EQ(files.files.at(kOut.native), "old");
    EXPECT_TRUE(files.strays().empty());
    // The fresh file was removed once the write had begun.
    EXPECT_EQ(files.events.back().step, k == 0 ? Step::Open : Step::Remove);
  }
}

// The same write is tried twice on one MemoryFiles, so the second call shows that the refused
// first one left nothing in its way.
TEST(WholeFileWrite, MakesTheMissingFoldersOnlyWhenAsked) {
  const FileName deep{"a/b/out.txt", "/a/b/out.txt"};
  MemoryFiles files;
  std::string problem;
  EXPECT_EQ(writeWholeFile(files, deep, "x", false, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot create a file beside 'a/b/out.txt': no such folder in memory");
  ASSERT_EQ(writeWholeFile(files, deep, "x", true, problem), FileWrite::Written) << problem;
  EXPECT_EQ(files.files.at(deep.native), "x");

  MemoryFiles failing;
  // Step 0 makes "/a" and step 1, for "/a/b", fails. The outer folder stays, and no file is
  // created because the write stops before it opens one.
  failing.fault = {1};  // the second folder
  EXPECT_EQ(writeWholeFile(failing, deep, "x", true, problem), FileWrite::CannotOpen);
  EXPECT_EQ(problem, "cannot create the folder of 'a/b/out.txt': the disk failed");
  EXPECT_EQ(failing.folders.count("/a"), 1u);
  EXPECT_TRUE(failing.files.empty());
}

// Step 0 is the open and step 1 the first read, so the two rows tell a file that cannot be opened
// from one that fails while it is read. In both, the fault's reason must come through unchanged
// and no bytes may be handed over.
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
  // Asking again gives the number assigned at the open, since identities are kept by name.
  EXPECT_EQ(facts.identity, files.identity(in));
}

// One log file takes three records in turn: with the lock free, with it held for good, and with
// the write failing. The order matters, because each later check of the bytes builds on the
// records before it.
TEST(LogRecord, WaitsForTheLockOnTheRunsClockThenGoesWithoutIt) {
  const FileName log{"run.log", "/d/run.log"};
  MemoryFiles files;
  // Opening for appending makes the file but not its folder.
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
  // A timeout is not a failure: append returns true, reports it through `timedOut` and still
  // writes the record.
  ASSERT_TRUE(file.append("two\n", clock, std::chrono::seconds(10), timedOut, problem));
  EXPECT_TRUE(timedOut);
  EXPECT_GE(clock.slept, std::chrono::seconds(10));
  // The first record slept for nothing, so the total is this record's wait alone. It may pass the
  // limit by less than a millisecond, so a fixed pause that overshoots the ten seconds would fail
  // here.
  EXPECT_LT(clock.slept, std::chrono::seconds(10) + std::chrono::milliseconds(1));
  EXPECT_EQ(files.files.at(log.native), "one\ntwo\n");

  files.alwaysFails.reset();
  // The next step has the index events.size() and is the lock, so one more is the write. The lock
  // has to be free again first, or the step after the first try need not be the write.
  files.fault = {files.events.size() + 1, "the disk is full"};  // the write after the lock
  EXPECT_FALSE(file.append("three\n", clock, std::chrono::seconds(10), timedOut, problem));
  EXPECT_EQ(problem, "the disk is full");
  EXPECT_EQ(files.files.at(log.native), "one\ntwo\n");
}

}  // namespace
}  // namespace orvelt
