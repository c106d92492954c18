// The frame of a run: the probe and its refusal, the command's selection and hand-over,
// what each outcome means, and the exit status.
#include "app/run.h"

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
    case RunStatus::InternalError: return "internal error, buffer too small";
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

int runOrvelt(const Arguments& arguments, Platform& platform) {
  Run run(platform);
  const CommandLine line = scanOptions(arguments);
  run.options = line.options;
  // -json is for scripts: the console dialogue and its exit statuses come with it.
  if (run.options.json) run.options.console = true;
  run.onConsole = run.options.console || !platform.desktopVisible;
  RunStatus status = RunStatus::Done;
  try {
    // A log named by a word is no log: the line is refused below.
    if (run.options.logGiven && !spellsWord(run.options.logPath) &&
        !run.log.open(run.options.logPath)) {
      run.fail("Unable to open log file '" + run.options.logPath + "'", RunStatus::OutputFile);
    }
    run.log.event("command line", commandLineText(arguments));
    runCommand(run, arguments, line);
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  run.log.event("outcome", std::to_string(static_cast<int>(status)) + " " +
                               std::string(statusMeaning(status)));
  // -check answers through the exit status: that is what it is for.
  return run.options.console || run.options.check ? static_cast<int>(status) : 0;
}

}  // namespace orvelt
