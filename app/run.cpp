// The frame of a run: the probe and its refusal, the command's selection and hand-over,
// what each outcome means, and the exit status.
#include "app/run.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace orvelt {
namespace {

// The refusal, and on standard error why: the firmware's failure, or block 2.
[[noreturn]] void refuseMachine(Run& run) {
  const std::string refusal = "Does not support this system.";
  run.platform.standardOutput << refusal << (run.onConsole ? "\n" : "") << std::flush;
  run.log.event("standard output", refusal);
  if (run.blocks.attributesRead) {
    run.sayReason("block 2 of the user information area is not usable (attribute " +
                  std::to_string(run.blocks.block2Attribute) + ")");
    run.end(RunStatus::NotSupported);
  }
  const FirmwareFailure failure = run.platform.firmware.lastFailure();
  run.sayFailure(failure);
  run.end(statusOf(failure, FirmwareStep::Probe));
}

// A value that spells a word where a file name belongs: the script that built the line most
// likely left a variable empty.
[[noreturn]] void refuseWordAsValue(Run& run, const Arguments& arguments, size_t position) {
  run.refuseArgument(static_cast<int>(position), arguments[position],
                     arguments[position - 1] + " takes a file name, and this is a word of Orvelt");
}

// The probe comes first, unless the line's answer needs nothing of the machine.
void runCommand(Run& run, const Arguments& arguments, const CommandLine& line) {
  if (probeComesFirst(arguments, line)) {
    const bool probed = run.firmwarePhase(
        "probe", [&] { return probeAreaBlocks(run.platform.firmware, run.blocks); });
    if (!probed) refuseMachine(run);
  }
  run.area.areaLength = kHeaderSize;
  if (arguments.size() <= 1) run.showUsage(RunStatus::Done);
  if (line.wordAsValue != 0) refuseWordAsValue(run, arguments, line.wordAsValue);
  // -help wins over a missing value: that can only be the last argument.
  if (line.options.help) run.showUsage(RunStatus::Done);
  if (line.valueMissing) run.showUsage(RunStatus::Usage);
  if (line.options.keyGiven && !keyOptionIsValid(line.options.keyName)) run.showUsage();
  const CommandRow* command = selectCommand(arguments, line.commandPosition);
  if (command == nullptr) run.showUsage();
  command->handler(run, arguments, line.commandPosition + 1);
}

// The arguments as a shell would take them back.
std::string commandLineText(const Arguments& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    const bool plain = !argument.empty() && argument.find_first_of(" \t\"") == std::string::npos;
    text += plain ? argument : "\"" + argument + "\"";
  }
  return text;
}

void openLog(Run& run) {
  // A log named by a word is no log: the line is refused after the probe.
  if (!run.options.logGiven || spellsWord(run.options.logPath)) return;
  RunLog& log = run.log;
  log.setWarnings(&run.platform.standardError);
  const FileName name = run.fileName(run.optionArguments.log);
  std::string problem;
  const LogFile::Open opened = log.open(run.platform.files, run.platform.clock, name, problem);
  if (opened == LogFile::Open::Opened) return;
  run.showError("Unable to open log file '" + name.shown + "'");
  if (opened == LogFile::Open::Refused) run.sayReason(problem);
  run.end(RunStatus::OutputFile);
}

// Nothing aborts: whatever reached the entry point is said, and the run ends as failed.
RunStatus sayInternalError(Run& run, const char* what) {
  try {
    run.sayReason(std::string("internal error: ") + what);
  } catch (...) {
    std::fputs("orvelt: internal error\n", stderr);
  }
  return RunStatus::InternalError;
}

// The outcome, and what could not be written of the run: said in every mode; with
// "-console" a run that would have ended 0 ends with status 8.
RunStatus finish(Run& run, RunStatus status) {
  try {
    Platform& platform = run.platform;
    if (!platform.standardOutput.flush()) {
      const std::string why =
          platform.standardOutputProblem ? platform.standardOutputProblem() : "the stream failed";
      run.sayReason("standard output could not be written: " + why);
      if (run.options.console && status == RunStatus::Done) status = RunStatus::OutputFile;
    }
    // The outcome logged is the one the run ends with, as far as it is known yet.
    if (run.log.failed() && run.options.console && status == RunStatus::Done) {
      status = RunStatus::OutputFile;
    }
    run.log.event("outcome", std::to_string(static_cast<int>(status)) + " " +
                                 std::string(statusMeaning(status)));
    if (run.log.failed()) {
      // Not to the log: it is what failed.
      platform.standardError << "orvelt: the log '" << run.log.name().shown
                             << "' could not be written: " << run.log.problem() << "\n"
                             << std::flush;
      if (run.options.console && status == RunStatus::Done) status = RunStatus::OutputFile;
    }
  } catch (...) {
    std::fputs("orvelt: internal error\n", stderr);
    status = RunStatus::InternalError;
  }
  return status;
}

}  // namespace

std::string_view statusMeaning(RunStatus status) {
  switch (status) {
    case RunStatus::Done: return "done";
    case RunStatus::Usage: return "usage: the command line or the input is not valid";
    case RunStatus::NotSupported: return "not supported: this machine does not offer the area";
    case RunStatus::AccessDenied: return "access denied: run Orvelt as an administrator";
    case RunStatus::FirmwareFailed: return "the firmware failed";
    case RunStatus::NotInitialized: return "the area is not initialized or its header is damaged";
    case RunStatus::TooSmall: return "the area is too small for the requested contents";
    case RunStatus::InputFile: return "the input file cannot be opened or read";
    case RunStatus::OutputFile: return "the output file or the log cannot be opened or written";
    case RunStatus::WriteFailed: return "the write failed: nothing or only a part was written";
    case RunStatus::Declined: return "declined: nothing was written";
    case RunStatus::InternalError: return "internal error";
    case RunStatus::VerifyFailed: return "the area did not read back as written";
    case RunStatus::Differs: return "the area differs from these contents";
    case RunStatus::NoRow: return "this machine has no row in the table";
  }
  return "unknown";
}

std::string firmwarePhaseText(uint64_t methodCalls, std::chrono::steady_clock::duration elapsed) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  return std::to_string(methodCalls) +
         (methodCalls == 1 ? " method call in " : " method calls in ") +
         std::to_string(milliseconds.count()) + " ms";
}

RunStatus statusOf(const FirmwareFailure& failure, FirmwareStep step) {
  using Kind = FirmwareFailure::Kind;
  if (failure.kind == Kind::AccessDenied) return RunStatus::AccessDenied;
  switch (step) {
    case FirmwareStep::Probe:
      return failure.kind == Kind::ClassesMissing || failure.kind == Kind::NoInstance
                 ? RunStatus::NotSupported
                 : RunStatus::FirmwareFailed;
    case FirmwareStep::Read: return RunStatus::FirmwareFailed;
    case FirmwareStep::Write: return RunStatus::WriteFailed;
  }
  return RunStatus::FirmwareFailed;
}

FileName Run::fileName(size_t index) const {
  const std::string& shown = arguments.at(index);
  const Arguments& native = platform.nativeArguments;
  return {shown, index < native.size() ? native[index] : shown};
}

int runOrvelt(const Arguments& arguments, Platform& platform) {
  Run run(platform, arguments);
  RunStatus status = RunStatus::Done;
  try {
    const CommandLine line = scanOptions(arguments);
    run.options = line.options;
    run.optionArguments = line.optionArguments;
    // -json is for scripts: the console dialogue and its exit statuses come with it.
    if (run.options.json) run.options.console = true;
    run.onConsole = run.options.console || !platform.boxCanBeAnswered;
    try {
      openLog(run);
      run.log.event("command line", commandLineText(arguments));
      runCommand(run, arguments, line);
    } catch (const RunEnded& ended) {
      status = ended.status;
    }
  } catch (const std::exception& exception) {
    status = sayInternalError(run, exception.what());
  } catch (...) {
    status = sayInternalError(run, "an exception of unknown type");
  }
  status = finish(run, status);
  // -check answers through the exit status: that is what it is for.
  return run.options.console || run.options.check || run.answersByStatus ? static_cast<int>(status)
                                                                         : 0;
}

int runGuarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "orvelt: internal error: %s\n", exception.what());
  } catch (...) {
    std::fputs("orvelt: internal error\n", stderr);
  }
  return static_cast<int>(RunStatus::InternalError);
}

}  // namespace orvelt
