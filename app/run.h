// The state of one run and the one way a run ends early: an ending path says its text and
// throws RunEnded with the outcome, which only the entry point catches.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/run_log.h"
#include "area/codec.h"
#include "edit/assignment.h"
#include "firmware/blocks.h"
#include "firmware/firmware_method.h"
#include "firmware/machine_identity.h"
#include "platform/platform.h"
#include "present/export.h"

namespace orvelt {

// The outcome of a run; with "-console" it is the exit status. Deployment tools reserve
// 1618, 1641, 1707 and 3010, so the codes stay small.
enum class RunStatus : int {
  Done = 0,
  Usage = 1,
  NotSupported = 2,
  AccessDenied = 3,
  FirmwareFailed = 4,
  NotInitialized = 5,
  TooSmall = 6,
  InputFile = 7,
  OutputFile = 8,
  WriteFailed = 9,
  Declined = 10,
  InternalError = 11,
  VerifyFailed = 12,
  Differs = 13,
  NoRow = 14,
  NotAllMerged = 15,  // -merge-tables -skip-invalid wrote the merge of the other inputs
};

// "done", "usage", ...: the meaning of a status, as the log and the guide name it.
std::string_view statusMeaning(RunStatus status);

// What the run asked of the firmware when an invocation failed.
enum class FirmwareStep : uint8_t { Probe, Read, Write };

// The outcome of a failed invocation: access denied is always that; at the probe, a machine
// without the maker's classes (or their instance) does not offer the area; else the
// firmware failed, and at a write, the write did.
RunStatus statusOf(const FirmwareFailure& failure, FirmwareStep step);

struct RunEnded {
  RunStatus status;
};

// What a firmware phase cost, as its log event says it: "248 method calls in 251 ms".
std::string firmwarePhaseText(uint64_t methodCalls, std::chrono::steady_clock::duration elapsed);

struct Run {
  Run(Platform& p, const Arguments& a) : platform(p), arguments(a) {}

  Platform& platform;
  const Arguments& arguments;
  RunOptions options;
  OptionArguments optionArguments;
  AreaBlocks blocks;
  Area area;
  // The dialogue is on the console: with "-console", and where no box can be answered.
  bool onConsole = false;
  // The outcome is the exit status also without "-console", as for -check.
  bool answersByStatus = false;
  // What the assignments asked for that the image to write does not hold: -check says so.
  std::vector<Unstored> unstored;
  RunLog log;
  // The firmware took every byte of this run's write.
  bool areaWritten = false;
  // -output-registry: the key may be written, and is at the run's end with its outcome;
  // the fields (the export's lines) and the time once the area is read.
  bool publishesRegistry = false;
  std::optional<std::vector<ExportAssignment>> registryFields;
  std::optional<int64_t> readAt;

  // The dialogue. Each text is a box, or on the console the text and a line end: what the
  // user asked for on standard output, errors and questions on standard error.
  void inform(const std::string& text);               // MB_OK
  bool ask(const std::string& text, unsigned style);  // true for Yes
  void showError(const std::string& text);            // MB_ICONERROR, and the run goes on
  [[noreturn]] void fail(const std::string& text, RunStatus status);  // MB_ICONERROR
  // The usage text: asked for (standard output, done) or after a syntax error.
  [[noreturn]] void showUsage(RunStatus status = RunStatus::Usage);
  // How a command says that its input file could not be read: a text when it cannot be
  // opened, one when its reading failed (empty: none), and whether the usage text follows.
  struct InputFileTexts {
    std::string cannotOpen;
    std::string failed;
    bool usage = false;
  };
  // The whole input file, with the facts of what was read when `facts` is given. When it
  // cannot be read, the command's text, then with -console and in the log the system's
  // reason, then the usage text if the command shows it: the run ends (InputFile).
  FileBytes readInputFile(const FileName& name, const InputFileTexts& texts,
                          FileFacts* facts = nullptr);
  // Text in UTF-8 on standard output, where every other text is in the ANSI code page.
  void printUtf8(const std::string& text);
  // A line that only the console dialogue says (boxes stay as they always were).
  void tell(const std::string& line, RunStatus status);
  // "orvelt: <why>" on standard error.
  void sayReason(const std::string& why);
  // A refused assignment: "orvelt: <where>: <why>" on the console and in the log (a box
  // says nothing more than the usage text), then the usage text.
  [[noreturn]] void refuseAssignment(const AssignmentPlace& place, const std::string& why);
  // The same for an argument at `position` that is not an assignment.
  [[noreturn]] void refuseArgument(int position, const std::string& argument,
                                   const std::string& why);
  // Why a file or stream of the run could not be written, said as the reason of status 8:
  // whether the area had been written before ("The area was written; then <problem>" or
  // "Nothing was written: <problem>"), so a retry knows what it repeats.
  std::string outputFailure(const std::string& problem) const;
  // The reason of a failed invocation, unless the platform has said it already.
  void sayFailure(const FirmwareFailure& failure);
  void warn(const Warnings& warnings);
  // The firmware's warning of its last invocation, if it gave one.
  void warnOfFirmware();
  [[noreturn]] void end(RunStatus status) { throw RunEnded{status}; }

  // The file that the argument at `index` names.
  FileName fileName(size_t index) const;

  // The area read and decoded; on failure the run ends with what went wrong.
  void loadArea();
  // The end of every writing command, with the image to write in area.image: the check
  // (-check), the backup (-backup), the question (unless -silent), the write and its
  // verification (-verify). Never returns.
  [[noreturn]] void completeWrite(const std::string& question, unsigned style);
  // Writes the built image; the run ends when the firmware did not take every byte.
  void writeArea();
  // After a confirmation or question answered No: nothing was written.
  [[noreturn]] void decline();

  // One phase of the firmware access (probe, read, write, read-back): `access` makes its
  // invocation, and the log gets its method calls and duration as one event, so a slow
  // firmware shows before a deployment tool's time-out ends the run.
  template <typename Access>
  bool firmwarePhase(std::string_view phase, Access access) {
    const uint64_t callsBefore = platform.firmware.methodCalls();
    const auto start = std::chrono::steady_clock::now();
    const bool done = access();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (log.isOpen()) {
      log.event("firmware " + std::string(phase),
                firmwarePhaseText(platform.firmware.methodCalls() - callsBefore, elapsed));
    }
    if (done) warnOfFirmware();
    return done;
  }

 private:
  // The area as the firmware held it before this run wrote anything: read once.
  const AreaImage& areaAsRead();
  [[noreturn]] void failToRead();
  [[noreturn]] void checkWrite();
  void writeBackup();
  void verifyWrite();
  std::optional<AreaImage> areaAsRead_;

  int showBox(const std::string& text, unsigned style);
  void print(std::ostream& stream, std::string_view text);
  // On the console, and in the log.
  void printOut(const std::string& text);
  void printError(const std::string& text);
};

// The whole program: argument 0 is the program's name. Returns the exit status: 0, or
// with "-console" the outcome.
int runOrvelt(const Arguments& arguments, Platform& platform);

// An entry point's whole work, `body`, with nothing left to abort the process: what
// escapes it (before or around runOrvelt, which catches its own) is said on standard error
// and ends with the internal-error status.
int runGuarded(const std::function<int()>& body);

}  // namespace orvelt
