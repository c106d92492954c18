/*
 * Runs the whole program in-process against a machine held in memory, and supplies the boxes,
 * identity, clock and sample data that tests use with it. TestRun::run joins the doubles into one
 * Platform, passes it to runOrvelt and keeps the exit status. Firmware calls end in MemoryMachine,
 * which logs each attempt before answering it from its state. The length of that log is also the
 * index by which faults are injected and the count that boxes and the machine lock note, so an
 * attempt that went unlogged would shift them all.
 */
#include "app/test_platform.h"

#include <algorithm>
#include <new>
#include <streambuf>

#include "area/test_images.h"

#ifdef _WIN32
#include "platform/windows/errors.h"
#else
#include <cerrno>
#include <cstring>
#endif

namespace orvelt::testing {

// `words` is both input and output: each parameter is replaced by its answer. The first word that
// fails for good ends the call and leaves the words after it unsent. A denied or missing class
// returns before anything is logged. `failure` is not cleared on success, so it is meaningful only
// after a result other than AccessOk.
AccessResult MemoryMachine::invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                                 size_t count) {
  if (classesMissing) {
    failure = {FirmwareFailure::Kind::ClassesMissing, "ExecQuery", kWbemInvalidClass, {}};
    return AccessClassMissing;
  }
  if (denyAccess && (!deniedMethod || *deniedMethod == method)) {
    failure = {FirmwareFailure::Kind::AccessDenied, "ConnectServer", kWbemAccessDenied,
               FirmwareFailure::Elevation::NotElevated};
    return AccessFailed;
  }
  for (size_t i = 0; i < count; ++i) {
    // Copied because words[i] is overwritten by the answer; a second attempt would otherwise send
    // the first one's answer as its parameter.
    const uint32_t parameter = words[i];
    // A failing word keeps failing on every attempt.
    const bool failing = static_cast<long>(calls.size()) == failAtCall;
    for (int attempt = 1;; ++attempt) {
      // Tested before the call is logged, so the call that throws is not counted, and on each
      // attempt, so a retry can be made to throw as well.
      if (static_cast<long>(calls.size()) == throwAtCall) throw std::bad_alloc();
      calls.push_back({method, parameter});
      if (failing && failAsStatus) {
        failure = {FirmwareFailure::Kind::StepFailed, "ExecMethod", 0x80041001u, {}};
        return AccessFailed;
      }
      bool changed = false;
      // The call is already logged here, so its index is the size less one, unlike the two checks
      // above that run before the push.
      const bool misstored = static_cast<long>(calls.size()) - 1 == misstoreAtCall;
      // Flips the top eight bits and leaves the rest: 0x41000012 is stored as 0xBE000012. The log
      // keeps the parameter as it was sent, so the difference shows only when the area is read
      // back.
      const uint32_t stored = misstored ? parameter ^ 0xFF000000u : parameter;
      words[i] = failing ? kFirmwareRefused : answerMethodCall(state, method, stored, changed);
      if (words[i] < kFirstFailedReturn) break;
      if (attempt == kCallAttempts) {
        failure = badReturn(method, parameter, words[i]);
        return AccessBadReturn;
      }
    }
  }
  return AccessOk;
}

void MemoryMachine::setAttributes(uint8_t block2, uint8_t block3) {
  // Qualified because the member of the same name hides the free function, and the plain name
  // would not find it.
  orvelt::setAttributes(state, block2, block3);
}

AreaImage MemoryMachine::area() const { return areaOf(state); }

void MemoryMachine::setArea(const AreaImage& image) { putArea(state, image); }

int64_t TestClock::secondsSince1970() {
  // `seconds` stands apart from `time`: sleepFor moves the latter on, so a set stamp stays the
  // same through any number of waits.
  return seconds ? *seconds : systemClock().secondsSince1970();
}

std::optional<std::tm> TestClock::localCalendar(int64_t at) {
  return systemClock().localCalendar(at);
}

int ScriptedBoxes::showMessageBox(const std::string& text, unsigned style) {
  shown.push_back({text, style});
  if (machine != nullptr) callsBefore.push_back(machine->calls.size());
  // A box without Yes and No takes nothing from the script, so `answers` lists replies to
  // questions alone.
  if ((style & BoxYesNo) == 0) return AnswerOk;
  if (answers.empty()) return AnswerNo;
  const int answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

bool TestIdentity::serialNumber(std::string& value, std::string& why) {
  if (!serial) {
    why = "the test machine has no serial number";
    return false;
  }
  value = *serial;
  return true;
}

bool TestIdentity::computerNames(std::vector<std::string>& values, std::string& why) {
  if (names.empty()) {
    why = "the test machine has no name";
    return false;
  }
  values = names;
  return true;
}

namespace {

// Takes nothing, as a closed pipe or a full disk.
class FailingOutput : public std::streambuf {
 protected:
  // Both ways into the buffer are closed: a block write reports 0 characters taken and a single
  // character gets end of file. Either one makes the stream set its bad bit.
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int_type overflow(int_type) override { return traits_type::eof(); }
};

}  // namespace

// `exitStatus` is set only when runOrvelt returns, so it keeps its earlier value, -1 on a fresh
// TestRun, if an exception gets out.
void TestRun::run(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "orvelt");
  boxes.machine = &machine;
  FailingOutput failing;
  std::ostream failingOutput(&failing);
  std::ostream& output = standardOutputFails ? failingOutput : standardOutput;
  Platform platform{machine,       boxes,  identity,      files != nullptr ? *files : systemFiles(),
                    clock,         output, standardError, standardInput,
                    desktopVisible};
  if (standardOutputFails) platform.standardOutputProblem = [] { return "Broken pipe"; };
  platform.answerWait = answerWait;
  platform.readAnswerWithin = [this](std::string& line, std::chrono::seconds within) {
    answersAskedWithin.push_back(within);
    if (answerNeverComes) return LineRead::NotInTime;
    return std::getline(standardInput, line) ? LineRead::Line : LineRead::End;
  };
  if (lock != nullptr) {
    lock->machine = &machine;
    platform.machineLock = lock;
    platform.machineLockWithin = std::chrono::seconds(7);
  }
  platform.nativeArguments = nativeArguments;
  platform.registry = registry;
  // An empty list stays empty, so a run without native arguments is not given one that holds just
  // the program name.
  if (!nativeArguments.empty())
    platform.nativeArguments.insert(platform.nativeArguments.begin(), "orvelt");
  exitStatus = runOrvelt(arguments, platform);
}

size_t writeCallsAmong(const std::vector<FirmwareCall>& calls, size_t count) {
  // The count is capped at the size of the log, so a larger one takes in all calls instead of
  // running past the end.
  const auto end = calls.begin() + static_cast<long>(std::min(count, calls.size()));
  return static_cast<size_t>(std::count_if(calls.begin(), end, [](const FirmwareCall& call) {
    return call.method == FirmwareMethod::WriteByte;
  }));
}

RecordedBox usageBox() { return {kUsageText, BoxOk}; }

std::string consoleUsage() {
  std::string text;
  for (const char* c = kUsageText; *c != '\0'; ++c) {
    if (*c != '\r') text += *c;
  }
  return text;
}

RecordedBox tooSmallBox() {
  return {"User information area is too small to contain the requested information.", BoxIconError};
}

RecordedBox writeFailedBox() {
  return {"Unable to write the user information area.", BoxIconError};
}

// The `extern` declaration in the header gives this linkage beyond this file; a const at namespace
// scope would otherwise be local to it.
const std::vector<std::string> kWorkedImageAssignments{
    "OWNERDATA.OWNERNAME=Ann",
    "LEASEDATA.LEASE_START_DATE=20141120",
    "LEASEDATA.LEASE_TERM=36",
    "NETWORKCONNECTION.NUMNICS=1",
    "NETWORKCONNECTION.GATEWAY=10.0.0.1",
    "NETWORKCONNECTION.IPADDRESS1=10.0.0.5",
    "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0"};

const std::vector<std::string> kWorkedDisplayAssignments{
    "USERASSETDATA.PURCHASE_DATE=20141120",
    "USERASSETDATA.LAST_INVENTORIED=20150105",
    "USERASSETDATA.WARRANTY_DURATION=36",
    "USERASSETDATA.AMOUNT=1250",
    "NETWORKCONNECTION.NUMNICS=2",
    "NETWORKCONNECTION.GATEWAY=192.168.0.1",
    "NETWORKCONNECTION.IPADDRESS1=192.168.0.10",
    "NETWORKCONNECTION.IPADDRESS2=10.0.0.5",
    "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0",
    "NETWORKCONNECTION.SUBNETMASK2=255.0.0.0",
    "NETWORKCONNECTION.SYSTEMNAME=PC042"};

#ifdef _WIN32
std::string noSuchFileText() { return windowsErrorText(ERROR_FILE_NOT_FOUND); }
std::string noSuchFolderText() { return windowsErrorText(ERROR_PATH_NOT_FOUND); }
#else
std::string noSuchFileText() { return std::strerror(ENOENT); }
std::string noSuchFolderText() { return std::strerror(ENOENT); }
#endif

// Leaves out the program name, because TestRun::run puts it in front itself.
std::vector<std::string> silentSet(const std::vector<std::string>& assignments) {
  std::vector<std::string> arguments{"-silent", "-set"};
  arguments.insert(arguments.end(), assignments.begin(), assignments.end());
  return arguments;
}

AreaImage initializedArea() { return imageOf(kHeaderAlone); }

}  // namespace orvelt::testing
