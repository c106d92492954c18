// The machine's lock: what a run makes of each answer, whose lock is trusted, and where in
// a run the lock is taken (before the first firmware call, and only where the firmware is).
#include "platform/machine_lock.h"

#include <gtest/gtest.h>

#include "app/test_platform.h"

namespace orvelt {
namespace {

using Result = LockAttempt::Result;

// Each row pairs one Result with the flag, warning and reason that lockOutcome must give for it.
// Warnings are matched by a part of their text and reasons by their beginning, so the rows need
// not repeat the long messages in full.
TEST(LockOutcome, GoesOnWithOrWithoutTheLockOrEndsWithTheReason) {
  const struct {
    LockAttempt attempt;
    bool goOn;
    const char* warningHas;  // empty: no warning
    const char* reason;      // empty: none; else the reason begins so
  } cases[] = {
      {{Result::Taken, "", std::chrono::milliseconds(5)}, true, "", ""},
      {{Result::Abandoned, "", {}}, true, "ended without letting it go", ""},
      {{Result::Unavailable, "Access is denied (error 5)", {}},
       true,
       "could not be made (Access is denied (error 5))",
       ""},
      {{Result::TimedOut, "", std::chrono::milliseconds(60000)},
       false,
       "",
       "another Orvelt run is using the firmware"},
      {{Result::OwnerRefused, "'PC1\\ann' (S-1-5-21-1-2-3-1001)", {}},
       false,
       "",
       "the machine's lock is owned by 'PC1\\ann' (S-1-5-21-1-2-3-1001), not by SYSTEM"},
  };
  for (const auto& c : cases) {
    const LockOutcome outcome = lockOutcome(c.attempt);
    // The log's text for the attempt doubles as the label of a failed check, so that the output
    // tells which row it came from.
    const std::string what = lockWaitText(c.attempt);
    EXPECT_EQ(outcome.goOn, c.goOn) << what;
    if (*c.warningHas == '\0') {
      EXPECT_EQ(outcome.warning, "") << what;
    } else {
      EXPECT_NE(outcome.warning.find(c.warningHas), std::string::npos) << outcome.warning;
    }
    // For a row without a reason this compares two empty strings and so passes whatever the reason
    // is; the next check is the one that catches an unexpected reason there. It also holds the
    // rule that a reason is given exactly when the run does not go on.
    EXPECT_EQ(outcome.reason.substr(0, std::string(c.reason).size()), c.reason) << what;
    EXPECT_EQ(outcome.reason.empty(), c.goOn) << what;
  }
  // The exact reason is the one the guide and scripts look for.
  EXPECT_EQ(lockOutcome({Result::TimedOut, "", {}}).reason,
            "another Orvelt run is using the firmware");
}

TEST(LockWaitText, SaysHowLongTheRunWaited) {
  EXPECT_EQ(lockWaitText({Result::Taken, "", std::chrono::milliseconds(12)}), "taken after 12 ms");
  EXPECT_EQ(lockWaitText({Result::TimedOut, "", std::chrono::milliseconds(3000)}),
            "held by another run for the whole wait after 3000 ms");
  EXPECT_EQ(lockWaitText({Result::Unavailable, "no folder", {}}), "not made: no folder");
}

// The refused rows include near misses: "S-1-5-18-1" and "S-1-5-32-5440" each begin with an
// accepted SID, so a comparison by prefix would let them through.
TEST(LockOwnerAcceptable, OnlySystemAndTheAdministrators) {
  const struct {
    const char* sid;
    bool acceptable;
  } cases[] = {
      {"S-1-5-18", true},              // SYSTEM
      {"S-1-5-32-544", true},          // BUILTIN\Administrators
      {"S-1-5-21-1-2-3-500", false},   // the built-in Administrator account, one user
      {"S-1-5-21-1-2-3-1001", false},  // a standard user took the name first
      {"S-1-5-32-545", false},         // Users
      {"S-1-5-19", false},             // LOCAL SERVICE
      {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
       false},  // TrustedInstaller
      {"S-1-5-18-1", false},
      {"S-1-5-32-5440", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lockOwnerAcceptable(c.sid), c.acceptable) << c.sid;
}

// A run with the lock double: the machine initialized, so that a set can write.
struct LockedRun : ::testing::Test {
  testing::TestRun run;
  testing::TestMachineLock lock;
  void SetUp() override {
    run.machine.setArea(testing::initializedArea());
    run.lock = &lock;
  }
};

TEST_F(LockedRun, TakesTheLockBeforeTheFirstFirmwareCallForTheRunsWholeWork) {
  run.run({"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
  // One entry means that the lock was asked for once, and its value 0 that no firmware call came
  // before it. ASSERT stops the test here, since the checks below mean little if the lock was not
  // taken.
  ASSERT_EQ(lock.callsBefore, std::vector<size_t>{0});
  // Seven seconds differ from the 60 of kLockWaitSeconds, so this shows that a shortened wait
  // reaches acquire.
  EXPECT_EQ(lock.within, std::chrono::seconds(7));
  EXPECT_EQ(run.standardError.str(), "");
  // Shows that the set really wrote, so the checks above are not met by a run that did nothing.
  EXPECT_GT(testing::writeCallsAmong(run.machine.calls, run.machine.calls.size()), 0u);
}

TEST_F(LockedRun, ABusyLockEndsTheRunAsAFailedReadWithNothingAskedOfTheFirmware) {
  lock.answer = {Result::TimedOut, "", std::chrono::milliseconds(7000)};
  // A copy made before the run, to be compared with the area after it.
  const AreaImage before = run.machine.area();
  run.run({"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"});
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_EQ(run.standardError.str(),
            "Unable to read the user information area.\n"
            "orvelt: another Orvelt run is using the firmware\n");
  EXPECT_EQ(run.standardOutput.str(), "");
  // Stronger than the unchanged area below: the firmware was not even read while another run held
  // the lock.
  EXPECT_TRUE(run.machine.calls.empty());
  EXPECT_EQ(run.machine.area(), before);
}

// The same busy lock without -console gives status 0 and no text. Rather than trust those values
// alone, the test makes a second run whose firmware read fails and requires the same boxes, output
// and status from both.
TEST_F(LockedRun, ABusyLockWithoutConsoleEndsAsItsFailedReadDoesWithoutABox) {
  lock.answer = {Result::TimedOut, "", std::chrono::milliseconds(7000)};
  run.run({"-get"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.boxes.shown.empty());
  EXPECT_EQ(run.standardOutput.str(), "");
  EXPECT_TRUE(run.machine.calls.empty());
  // As a read that fails there: the same texts and status.
  testing::TestRun failing;
  failing.machine.setArea(testing::initializedArea());
  failing.machine.failAtCall = 2;  // past the probe's two words
  failing.run({"-get"});
  EXPECT_EQ(failing.boxes.shown, run.boxes.shown);
  EXPECT_EQ(failing.standardOutput.str(), run.standardOutput.str());
  EXPECT_EQ(failing.exitStatus, run.exitStatus);
}

TEST_F(LockedRun, ALockOfSomeoneElsesIsRefusedWithItsOwner) {
  lock.answer = {Result::OwnerRefused, "'PC1\\ann' (S-1-5-21-1-2-3-1001)", {}};
  run.run({"-console", "-get"});
  EXPECT_EQ(run.exitStatus, 4);
  // The text is searched for rather than compared whole, so the rest of the long reason may be
  // reworded without breaking this test.
  EXPECT_NE(run.standardError.str().find("orvelt: the machine's lock is owned by 'PC1\\ann'"),
            std::string::npos)
      << run.standardError.str();
  EXPECT_TRUE(run.machine.calls.empty());
}

TEST_F(LockedRun, AnAbandonedOrUnmadeLockIsAWarningAndTheRunGoesOn) {
  const struct {
    LockAttempt answer;
    const char* warning;
  } cases[] = {
      {{Result::Abandoned, "", {}}, "orvelt: warning: the machine's lock was taken over"},
      {{Result::Unavailable, "not elevated", {}},
       "orvelt: warning: the machine's lock could not be made (not elevated)"},
  };
  for (const auto& c : cases) {
    // Each case has its own run and lock double in place of the fixture's, so the recorded calls
    // and error text of the first case cannot satisfy the checks of the second.
    testing::TestRun each;
    testing::TestMachineLock answering;
    answering.answer = c.answer;
    each.machine.setArea(testing::initializedArea());
    each.lock = &answering;
    each.run({"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"});
    EXPECT_EQ(each.exitStatus, 0) << each.standardError.str();
    // rfind with position 0 can match only at the very start, so the warning has to come before
    // any other error text.
    EXPECT_EQ(each.standardError.str().rfind(c.warning, 0), 0u) << each.standardError.str();
    EXPECT_GT(testing::writeCallsAmong(each.machine.calls, each.machine.calls.size()), 0u);
  }
}

// These lines must work while another run holds the lock, so neither the lock nor the firmware may
// be asked. The machine is given no area here, and the last word of the line labels a failed
// check.
TEST_F(LockedRun, LinesThatNeedNoFirmwareTakeNoLock) {
  const std::vector<std::vector<std::string>> lines = {
      {"-version"},
      {"-console", "-version"},
      {"-console", "-help"},
      {"-console", "-validate", "OWNERDATA.OWNERNAME=Ann"},
      {"-console", "-merge-tables"},
  };
  for (const auto& line : lines) {
    testing::TestRun each;
    testing::TestMachineLock unused;
    each.lock = &unused;
    each.run(line);
    EXPECT_TRUE(unused.callsBefore.empty()) << line.back();
    EXPECT_TRUE(each.machine.calls.empty()) << line.back();
  }
}

}  // namespace
}  // namespace orvelt
