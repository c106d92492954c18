// In-process test doubles for the three platform seams: a machine kept in memory that
// records every firmware call and can be told to fail, message boxes that record every
// box and answer from a script, and an identity whose serial and names a test sets.
#pragma once

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "firmware/stand_in/simulated_machine.h"
#include "platform/clock.h"

namespace orvelt::testing {

struct FirmwareCall {
  FirmwareMethod method;
  uint32_t parameter;
};

class MemoryMachine : public Firmware {
 public:
  // A run calls the firmware once a byte, and again for a read-back: room for a whole
  // run's calls at once, not a growth each time.
  MemoryMachine() { calls.reserve(1024); }

  MachineState state = newMachineState();
  std::vector<FirmwareCall> calls;
  bool classesMissing = false;
  // Fault injection: the word whose first call has this index (0-based, over the whole
  // run) fails, either as AccessFailed at once or by answering 0xFFFFFFFF every time.
  long failAtCall = -1;
  bool failAsStatus = true;
  // The byte write with this call index answers 0 but stores the byte with its bits flipped.
  long misstoreAtCall = -1;
  // The call with this index throws std::bad_alloc, as a run out of memory does.
  long throwAtCall = -1;
  // Every invocation of this method (or of any, when unset) is denied access.
  bool denyAccess = false;
  std::optional<FirmwareMethod> deniedMethod;
  FirmwareFailure failure;

  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override;
  FirmwareFailure lastFailure() const override { return failure; }
  uint64_t methodCalls() const override { return calls.size(); }

  void setAttributes(uint8_t block2, uint8_t block3);
  AreaImage area() const;
  void setArea(const AreaImage& image);
};

struct RecordedBox {
  std::string text;
  unsigned style;
  bool operator==(const RecordedBox&) const = default;
};

class ScriptedBoxes : public MessageBoxes {
 public:
  std::vector<RecordedBox> shown;
  // For Yes/No boxes, first to last; No when the script runs out. A vector: a deque takes
  // memory even when empty, and a whole run's script is a few answers.
  std::vector<int> answers;
  // When set, every box notes how many firmware calls the machine had seen before it, so a
  // test can tell what reached the firmware before a question was answered.
  const MemoryMachine* machine = nullptr;
  std::vector<size_t> callsBefore;

  int showMessageBox(const std::string& text, unsigned style) override;
};

// A clock whose waits take no time: a wait moves it on instead. Its log stamps are the
// system's unless `seconds` is set.
class TestClock : public Clock {
 public:
  std::optional<int64_t> seconds;
  std::chrono::steady_clock::time_point time{};
  std::chrono::microseconds slept{0};

  int64_t secondsSince1970() override;
  std::optional<std::tm> localCalendar(int64_t at) override;
  std::chrono::steady_clock::time_point now() override { return time; }
  void sleepFor(std::chrono::microseconds duration) override {
    time += duration;
    slept += duration;
  }
};

// Who the machine is: unset values cannot be read.
class TestIdentity : public MachineIdentity {
 public:
  std::optional<std::string> serial;
  std::vector<std::string> names;

  bool serialNumber(std::string& value, std::string& why) override;
  bool computerNames(std::vector<std::string>& values, std::string& why) override;
};

// A machine lock that answers as told, and notes when it was asked and for how long.
class TestMachineLock : public MachineLock {
 public:
  LockAttempt answer;
  const MemoryMachine* machine = nullptr;
  std::vector<size_t> callsBefore;  // the firmware calls made before each acquire
  std::chrono::milliseconds within{0};

  LockAttempt acquire(std::chrono::milliseconds wait) override {
    within = wait;
    callsBefore.push_back(machine != nullptr ? machine->calls.size() : 0);
    return answer;
  }
};

// One whole run of the program in-process.
struct TestRun {
  MemoryMachine machine;
  ScriptedBoxes boxes;
  TestIdentity identity;
  std::ostringstream standardOutput;
  std::ostringstream standardError;
  std::istringstream standardInput;
  bool desktopVisible = true;  // a box can be answered here
  // Standard output fails at its first write, as a closed or full one does.
  bool standardOutputFails = false;
  AnswerWait answerWait{};
  // With AnswerWait::Kind::ReadWithin: standard input is read as it is, unless nothing ever
  // comes; the wait the run asked for is noted.
  bool answerNeverComes = false;
  std::vector<std::chrono::seconds> answersAskedWithin;
  Arguments nativeArguments;  // "orvelt"'s own is put in front, when there are any
  TestClock clock;
  // The files of the run: the system's (the scratch folder on the disk) unless set.
  Files* files = nullptr;
  // The machine's lock, when set; without one a run takes none.
  TestMachineLock* lock = nullptr;
  // The key of -output-registry: none unless set.
  Registry* registry = nullptr;
  int exitStatus = -1;

  void run(std::vector<std::string> arguments);  // "orvelt" is put in front
};

// How many of the first `count` calls were byte writes.
size_t writeCallsAmong(const std::vector<FirmwareCall>& calls, size_t count);

RecordedBox usageBox();
// The usage text as the console shows it: LF line ends.
std::string consoleUsage();
RecordedBox tooSmallBox();
RecordedBox writeFailedBox();
AreaImage initializedArea();

// The assignments that give the 56-byte worked image on an initialized area.
extern const std::vector<std::string> kWorkedImageAssignments;
// The assignments of the worked display and export example (USERASSETDATA and
// NETWORKCONNECTION).
extern const std::vector<std::string> kWorkedDisplayAssignments;

// What the platform says of a name that is not there, or whose folder is not: on the host
// strerror(ENOENT) for both, on Windows its own texts of errors 2 and 3.
std::string noSuchFileText();
std::string noSuchFolderText();

// "-silent", "-set" and then `assignments`.
std::vector<std::string> silentSet(const std::vector<std::string>& assignments);

}  // namespace orvelt::testing
