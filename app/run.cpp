// The frame of a run: the probe and its refusal, the command's selection and hand-over,
// what each outcome means, and the exit status.
#include "app/run.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "app/commands.h"
#include "app/registry_output.h"
#include "edit/safe_text.h"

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

// One run at a time reads, changes and writes the area: the lock comes before the probe and
// stays until the run ends. A run that cannot have it ends as a read that failed.
void takeMachineLock(Run& run) {
  MachineLock* lock = run.platform.machineLock;
  if (lock == nullptr) return;
  const LockAttempt attempt = lock->acquire(run.platform.machineLockWithin);
  run.log.event("machine lock", lockWaitText(attempt));
  const LockOutcome outcome = lockOutcome(attempt);
  if (!outcome.warning.empty())
    run.warn({Warning{.label = "", .what = outcome.warning, .notStored = "", .ignored = false}});
  if (outcome.goOn) return;
  run.tell("Unable to read the user information area.", RunStatus::FirmwareFailed);
  if (run.onConsole) {
    run.sayReason(outcome.reason);
  } else {
    run.log.event("reason", "orvelt: " + outcome.reason);
  }
  run.end(RunStatus::FirmwareFailed);
}

[[noreturn]] void refuse(Run& run, const Arguments& arguments, const Refusal& refusal) {
  run.refuseArgument(static_cast<int>(refusal.position), arguments[refusal.position], refusal.why);
}

// A line that -get answers with -output-registry: whether the key may be written is known
// before the probe, so that a run that cannot write it costs no firmware call and a
// machine the probe refuses is published too.
bool publishesToRegistry(const Arguments& arguments, const CommandLine& line) {
  if (!line.options.outputRegistry || line.wordAsValue != 0 || line.options.help ||
      line.valueMissing || (line.options.keyGiven && !keyOptionIsValid(line.options.keyName))) {
    return false;
  }
  const CommandRow* command = selectCommand(arguments, line.commandPosition);
  return command != nullptr && command->handler == &runGet;
}

// The probe comes first, unless the line's answer needs nothing of the machine.
void runCommand(Run& run, const Arguments& arguments, const CommandLine& line) {
  if (publishesToRegistry(arguments, line)) armRegistryOutput(run);
  if (probeComesFirst(arguments, line)) {
    takeMachineLock(run);
    const bool probed = run.firmwarePhase(
        "probe", [&] { return probeAreaBlocks(run.platform.firmware, run.blocks); });
    if (!probed) refuseMachine(run);
  }
  run.area.areaLength = kHeaderSize;
  if (arguments.size() <= 1) run.showUsage(RunStatus::Done);
  if (line.wordAsValue != 0) refuseWordAsValue(run, arguments, line.wordAsValue);
  // -help wins over a missing value: that can only be the last argument.
  if (line.options.help) run.showUsage(RunStatus::Done);
  const CommandRow* command = selectCommand(arguments, line.commandPosition);
  if (line.valueMissing || (line.options.keyGiven && !keyOptionIsValid(line.options.keyName)) ||
      command == nullptr) {
    refuse(run, arguments, syntaxRefusal(arguments, line));
  }
  if (const std::optional<Refusal> refusal = misappliedWord(arguments, *command)) {
    refuse(run, arguments, *refusal);
  }
  command->handler(run, arguments, line.commandPosition + 1);
}

// The arguments as a shell would take them back.
std::string commandLineText(const Arguments& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    const bool plain = !argument.empty() && argument.find_first_of(" \t\"") == std::string::npos;
    const std::string shown = withControlsShown(argument);
    text += plain ? shown : "\"" + shown + "\"";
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
  run.showError("Unable to open log file " + quoted(name.shown));
  if (opened == LogFile::Open::Refused || run.onConsole) run.sayReason(run.outputFailure(problem));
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
    // The reason of status 8 says whether the area had been written.
    const auto reasonOf = [&](const std::string& problem) {
      return status == RunStatus::OutputFile ? run.outputFailure(problem) : problem;
    };
    if (!platform.standardOutput.flush()) {
      const std::string why =
          platform.standardOutputProblem ? platform.standardOutputProblem() : "the stream failed";
      if (run.options.console && status == RunStatus::Done) status = RunStatus::OutputFile;
      run.sayReason(reasonOf("standard output could not be written: " + why));
    }
    // The outcome logged is the one the run ends with, as far as it is known yet.
    if (run.log.failed() && run.options.console && status == RunStatus::Done) {
      status = RunStatus::OutputFile;
    }
    if (run.log.isOpen()) {
      run.log.event("outcome", std::to_string(static_cast<int>(status)) + " " +
                                   std::string(statusMeaning(status)));
    }
    if (run.log.failed()) {
      if (run.options.console && status == RunStatus::Done) status = RunStatus::OutputFile;
      // Not to the log: it is what failed.
      platform.standardError << "orvelt: "
                             << reasonOf("the log " + quoted(run.log.name().shown) +
                                         " could not be written: " +
                                         withControlsShown(run.log.problem()))
                             << "\n"
                             << std::flush;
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
    case RunStatus::NotAllMerged: return "merged; some inputs were left out";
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
      if (run.log.isOpen()) run.log.event("command line", commandLineText(arguments));
      runCommand(run, arguments, line);
    } catch (const RunEnded& ended) {
      status = ended.status;
    }
    if (run.publishesRegistry) status = publishRegistry(run, status);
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
