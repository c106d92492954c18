// Every firmware call of the writing commands fails in turn, in both ways a call can fail:
// an invocation that reports failure, and a word whose return stays at 256 or more through
// every attempt. Wherever the fault hits, the run must end there and leave the area exactly
// as far as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/machine_state.h"
#include "firmware/test_scratch.h"
#include "platform/stand_in/machine_file.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::initializedArea;
using testing::MemoryMachine;
using testing::RecordedBox;
using testing::TestRun;
using testing::writeCallsAmong;

const RecordedBox kWriteFailed = testing::writeFailedBox();
constexpr const char* kNotSupported = "Does not support this system.";
constexpr size_t kProbeCalls = 2;

struct SweptMachine {
  const char* name;
  const char* what;
  uint8_t block2, block3;
  int bytes;  // read and written by each transfer
};

struct SweptCommand {
  const char* name;
  const char* what;
  std::vector<std::string> arguments;
  bool reads;
};

const SweptMachine kSweptMachines[] = {
    {"BothBlocks", "blocks 2 and 3 writable", kAttributeWritable, kAttributeWritable, kAreaSize},
    {"Block3Missing", "block 3 missing", kAttributeWritable, 0, kBlock2Size},
};

// Each machine and command is a test of its own, so that the sweeps run side by side.
using Sweep = std::tuple<SweptMachine, SweptCommand>;

std::string sweepName(const ::testing::TestParamInfo<Sweep>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// An area filled close to the machine's capacity with texts that a shorter edit shifts:
// the bytes it leaves differ from the old ones almost everywhere.
MachineState filledMachine(const SweptMachine& m) {
  TestRun fill;
  fill.machine.setAttributes(m.block2, m.block3);
  fill.machine.setArea(initializedArea());
  const std::string x50(50, 'x');
  std::vector<std::string> arguments{"-silent", "-set", "OWNERDATA.OWNERNAME=" + x50,
                                     "OWNERDATA.DEPARTMENT=" + std::string(40, 'd')};
  if (m.bytes == kAreaSize) {
    arguments.insert(arguments.end(), {"OWNERDATA.LOCATION=" + x50, "OWNERDATA.PHONE_NUMBER=" + x50,
                                       "LEASEDATA.LESSOR=" + std::string(12, 'l')});
  }
  fill.run(arguments);
  EXPECT_TRUE(fill.boxes.shown.empty()) << m.what;
  return fill.machine.state;
}

// The file that -set-from-file reads stands for this placeholder.
constexpr const char* kInputFile = "@input";

const SweptCommand kSweptCommands[] = {
    {"Initialize", "-initialize", {"-initialize"}, false},
    {"Set",
     "-set",
     {"-set", "OWNERDATA.OWNERNAME=Ann", "LEASEDATA.LEASE_TERM=36", "NETWORKCONNECTION.NUMNICS=1"},
     true},
    {"SetFromFile", "-set-from-file", {"-set-from-file", kInputFile}, true},
};

class FaultSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(FaultSweep, EveryFailingCallEndsTheRunAndLeavesTheAreaAsFarAsItWasWritten) {
  const fs::path folder = testing::freshTestFolder("fault-sweep");
  const std::string input = (folder / "input.txt").string();
  std::ofstream(input, std::ios::binary) << "OWNERDATA.OWNERNAME=Ann\r\nLEASEDATA.LEASE_TERM=36\r\n"
                                            "NETWORKCONNECTION.NUMNICS=1\r\n";
  const SweptMachine& m = std::get<0>(GetParam());
  SweptCommand c = std::get<1>(GetParam());
  std::replace(c.arguments.begin(), c.arguments.end(), std::string(kInputFile), input);

  size_t runs = 0, probeFaults = 0, readFaults = 0, writeFaults = 0;
  const MachineState old = filledMachine(m);
  const AreaImage oldArea = [&] {
    MemoryMachine machine;
    machine.state = old;
    return machine.area();
  }();
  SCOPED_TRACE(std::string(m.what) + ", " + c.what);
  TestRun reference;
  reference.machine.state = old;
  reference.boxes.answers = {AnswerYes};
  reference.run(c.arguments);
  ++runs;
  ASSERT_EQ(reference.boxes.shown.size(), 1u);
  const RecordedBox confirmation = reference.boxes.shown[0];
  ASSERT_NE(confirmation.style & BoxYesNo, 0u);
  const size_t readCalls = c.reads ? static_cast<size_t>(m.bytes) : 0;
  const size_t firstWrite = kProbeCalls + readCalls;
  ASSERT_EQ(reference.machine.calls.size(), firstWrite + static_cast<size_t>(m.bytes));
  const AreaImage newArea = reference.machine.area();
  // Without many changed bytes a write cut short could not be told from a whole one.
  size_t changed = 0;
  for (size_t i = 0; i < static_cast<size_t>(m.bytes); ++i) changed += oldArea[i] != newArea[i];
  ASSERT_GT(changed, static_cast<size_t>(m.bytes) / 2);

  for (bool asStatus : {true, false}) {
    for (size_t k = 0; k < reference.machine.calls.size(); ++k) {
      SCOPED_TRACE((asStatus ? "failing status at call " : "bad return at call ") +
                   std::to_string(k));
      TestRun run;
      run.machine.state = old;
      run.boxes.answers = {AnswerYes};
      run.machine.failAtCall = static_cast<long>(k);
      run.machine.failAsStatus = asStatus;
      run.run(c.arguments);
      ++runs;
      const std::vector<RecordedBox>& shown = run.boxes.shown;
      // Nothing reaches the firmware before the question is answered.
      const size_t callsBeforeQuestion =
          shown.empty() ? run.machine.calls.size() : run.boxes.callsBefore[0];
      EXPECT_EQ(writeCallsAmong(run.machine.calls, callsBeforeQuestion), 0u);
      // The failing word is the last one asked for: no attempt goes past it.
      const size_t attempts = asStatus ? 1 : kCallAttempts;
      EXPECT_EQ(run.machine.calls.size(), k + attempts);
      EXPECT_EQ(run.machine.calls.back().parameter, reference.machine.calls[k].parameter);

      if (k < kProbeCalls) {
        ++probeFaults;
        EXPECT_EQ(run.standardOutput.str(), kNotSupported);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(run.machine.state, old);
      } else if (k < firstWrite) {
        ++readFaults;
        EXPECT_EQ(run.standardOutput.str(), "");
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(run.machine.state, old);
      } else {
        ++writeFaults;
        EXPECT_EQ(run.standardOutput.str(), "");
        EXPECT_EQ(shown, (std::vector<RecordedBox>{confirmation, kWriteFailed}));
        const size_t written = k - firstWrite;
        AreaImage expected = oldArea;
        std::copy_n(newArea.begin(), written, expected.begin());
        EXPECT_EQ(run.machine.area(), expected);
        EXPECT_TRUE(
            std::equal(old.begin(), old.begin() + kBlock2StateOffset, run.machine.state.begin()));
      }
      if (::testing::Test::HasFailure()) return;  // one report, not hundreds
    }
  }
  const size_t faults = probeFaults + readFaults + writeFaults;
  ::testing::Test::RecordProperty("runs", static_cast<int>(runs));
  ::testing::Test::RecordProperty("faults", static_cast<int>(faults));
  std::printf("fault sweep: %zu runs, %zu faults (probe %zu, read %zu, write %zu)\n", runs, faults,
              probeFaults, readFaults, writeFaults);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweptMachines),
                                            ::testing::ValuesIn(kSweptCommands)),
                         sweepName);

// The same sweep with -verify and -backup, on the console: wherever the fault hits, the
// backup is the area as it was (or was never made, when the fault came first) and the
// status says what happened.
const SweptCommand kVerifiedCommands[] = {
    {"Initialize", "-initialize", {"-initialize"}, true},  // reads for the backup
    {"Set", "-set", {"-set", "OWNERDATA.OWNERNAME=Ann", "NETWORKCONNECTION.NUMNICS=1"}, true},
};

class VerifiedFaultSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(VerifiedFaultSweep, TheBackupStaysIntactAndTheStatusTellsThePhase) {
  const fs::path folder = testing::freshTestFolder("fault-sweep-verify");
  const std::string backup = (folder / "area.bak").string();
  const SweptMachine& m = std::get<0>(GetParam());
  const SweptCommand& c = std::get<1>(GetParam());
  size_t runs = 0;
  const MachineState old = filledMachine(m);
  SCOPED_TRACE(std::string(m.what) + ", " + c.what);
  std::vector<std::string> arguments{"-console", "-verify", "-backup", backup};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  TestRun reference;
  reference.machine.state = old;
  reference.standardInput.str("y\n");
  reference.run(arguments);
  ASSERT_EQ(reference.exitStatus, 0) << reference.standardError.str();
  const size_t bytes = static_cast<size_t>(m.bytes);
  const size_t firstWrite = kProbeCalls + bytes;
  const size_t firstReadBack = firstWrite + bytes;
  ASSERT_EQ(reference.machine.calls.size(), firstReadBack + bytes);
  for (bool asStatus : {true, false}) {
    for (size_t k = 0; k < reference.machine.calls.size(); ++k) {
      SCOPED_TRACE((asStatus ? "failing status at call " : "bad return at call ") +
                   std::to_string(k));
      fs::remove(backup);
      TestRun run;
      run.machine.state = old;
      run.standardInput.str("y\n");
      run.machine.failAtCall = static_cast<long>(k);
      run.machine.failAsStatus = asStatus;
      run.run(arguments);
      ++runs;
      MachineState saved{};
      std::string problem;
      const bool backedUp = readMachineFile(backup, saved, problem) == MachineFileRead::Read;
      int expected = 0;
      if (k < kProbeCalls) {
        expected = 4;  // the probe: not supported, the firmware failed
      } else if (k < firstWrite) {
        expected = 4;  // the read, before the backup
      } else if (k < firstReadBack) {
        expected = 9;  // the write
      } else {
        expected = 12;  // the read-back
      }
      EXPECT_EQ(run.exitStatus, expected) << run.standardError.str();
      EXPECT_EQ(backedUp, k >= firstWrite);
      if (backedUp) {
        EXPECT_EQ(saved, old);
      }
      if (k < firstWrite) {
        EXPECT_EQ(run.machine.state, old);
      } else if (k >= firstReadBack) {
        EXPECT_EQ(run.machine.state, reference.machine.state);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("fault sweep with -verify and -backup: %zu runs\n", runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifiedFaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweptMachines),
                                            ::testing::ValuesIn(kVerifiedCommands)),
                         sweepName);

}  // namespace
}  // namespace orvelt
