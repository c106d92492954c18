// Entry point, option scan, command selection, usage and initialization.
#include "app/run.h"

#include "orvelt_version.h"

#include <array>
#include <string_view>

namespace orvelt {
namespace {

constexpr size_t kMaxKeywordArgument = 20;  // prefix included

constexpr std::array<std::string_view, 8> kOptionTable{
    "HELP", "SILENT", "OUTPUT-FILE", "CONSOLE", "LOG", "VERIFY", "BACKUP", "CHECK"};
enum OptionCode : uint8_t {
  OptionHelp = 0,
  OptionSilent = 1,
  OptionOutputFile = 2,
  OptionConsole = 3,
  OptionLog = 4,
  OptionVerify = 5,
  OptionBackup = 6,
  OptionCheck = 7,
};

constexpr std::array<std::string_view, 8> kCommandTable{
    "GET", "SET", "SET-FROM-FILE", "INIT", "INITIALIZE", "RESTORE", "VERSION", "SET-FROM-TABLE"};
enum CommandCode : uint8_t {
  CommandGet = 0,
  CommandSet = 1,
  CommandSetFromFile = 2,
  CommandInit = 3,
  CommandInitialize = 4,
  CommandRestore = 5,
  CommandVersion = 6,
  CommandSetFromTable = 7,
};

// What "-console -help" adds after the usage text: the words the usage text leaves out.
constexpr const char* kMoreWords =
    "More options (see the administrators' guide, \"Running unattended\"):\n"
    "\t-console\t\tthe dialogue on the console, the outcome in the exit status\n"
    "\t-log <filename>\t\tappend a record of the run to the file\n"
    "\t-verify\t\t\tread the area back after a write and compare\n"
    "\t-backup <filename>\tsave the area to the file before a write\n"
    "\t-check\t\t\twrite nothing: say whether the area already holds the contents\n"
    "More commands:\n"
    "\t[option] -restore <filename>\twrite the area of a backup back\n"
    "\t[option] -set-from-table <filename>\tset this machine's row of a fleet's table\n"
    "\t-version\t\t\tthe version of this program\n";

template <size_t N>
uint8_t lookupKeyword(std::string_view keyword, const std::array<std::string_view, N>& table) {
  for (size_t i = 0; i < N; ++i) {
    if (sameNameInAnyCase(keyword, table[i])) return static_cast<uint8_t>(i);
  }
  return kNotFound;
}

// A keyword argument: "/" or "-", then the keyword; 20 characters at most.
bool isKeywordArgument(const std::string& argument) {
  return !argument.empty() && argument.size() <= kMaxKeywordArgument &&
         (argument[0] == '/' || argument[0] == '-');
}

// What the option scan found. The scan itself does nothing, so the options that decide
// how the run talks are known before the probe, which comes first.
struct CommandLine {
  RunOptions options;
  size_t commandPosition = 1;
  bool usage = false;  // the usage text ends the run after the probe
  RunStatus usageStatus = RunStatus::Usage;
};

void requestUsage(CommandLine& line, RunStatus status) {
  if (line.usage) return;  // the first request decides
  line.usage = true;
  line.usageStatus = status;
}

// Options decide where the command stands: right after the last option, or after the
// file name of the last option that takes one.
CommandLine scanOptions(const Arguments& arguments) {
  CommandLine line;
  RunOptions& options = line.options;
  for (size_t k = 1; k < arguments.size(); ++k) {
    if (!isKeywordArgument(arguments[k])) continue;
    const uint8_t option = lookupKeyword(std::string_view(arguments[k]).substr(1), kOptionTable);
    const bool takesName =
        option == OptionOutputFile || option == OptionLog || option == OptionBackup;
    if (takesName && k + 1 == arguments.size()) {
      requestUsage(line, RunStatus::Usage);
      continue;
    }
    switch (option) {
      case OptionHelp: requestUsage(line, RunStatus::Done); break;
      case OptionSilent: options.silent = true; break;
      case OptionConsole: options.console = true; break;
      // The name is examined next like any argument: a name that spells an option acts.
      case OptionOutputFile:
        options.outputFileGiven = true;
        options.outputFilePath = arguments[k + 1];
        break;
      case OptionLog:
        options.logGiven = true;
        options.logPath = arguments[k + 1];
        break;
      case OptionVerify: options.verify = true; break;
      case OptionBackup:
        options.backupGiven = true;
        options.backupPath = arguments[k + 1];
        break;
      case OptionCheck: options.check = true; break;
      default: continue;
    }
    if (!line.usage) line.commandPosition = takesName ? k + 2 : k + 1;
  }
  return line;
}

uint8_t selectCommand(Run& run, const Arguments& arguments, size_t commandPosition) {
  if (commandPosition >= arguments.size()) run.showUsage();
  if (!isKeywordArgument(arguments[commandPosition])) run.showUsage();
  const uint8_t command =
      lookupKeyword(std::string_view(arguments[commandPosition]).substr(1), kCommandTable);
  if (command == kNotFound) run.showUsage();
  return command;
}

// Nothing is read: every group is absent and areaLength is 16, so the image holds the
// header alone.
void initializeArea(Run& run) {
  buildAreaImage(run.area);
  run.completeWrite("Are you sure you want to (re-)initialize contests?", BoxYesNo);
}

RunStatus failureStatus(const FirmwareFailure& failure) {
  switch (failure.kind) {
    case FirmwareFailure::Kind::ClassesMissing:
    case FirmwareFailure::Kind::NoInstance: return RunStatus::NotSupported;
    case FirmwareFailure::Kind::AccessDenied: return RunStatus::AccessDenied;
    default: return RunStatus::FirmwareFailed;
  }
}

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
  if (failure.kind != FirmwareFailure::Kind::AlreadyReported) {
    run.sayReason(describeFailure(failure));
  }
  run.end(failureStatus(failure));
}

void runCommand(Run& run, const Arguments& arguments, const CommandLine& line) {
  if (!probeAreaBlocks(run.platform.firmware, run.blocks)) refuseMachine(run);
  run.area.areaLength = kHeaderSize;
  if (arguments.size() <= 1) run.showUsage(RunStatus::Done);
  if (line.usage) run.showUsage(line.usageStatus);
  const uint8_t command = selectCommand(run, arguments, line.commandPosition);
  const size_t first = line.commandPosition + 1;
  switch (command) {
    case CommandGet: runGet(run, arguments, first); break;
    case CommandSet: runSet(run, arguments, first); break;
    case CommandSetFromFile: runSetFromFile(run, arguments, first); break;
    case CommandInit:
    case CommandInitialize: initializeArea(run); break;
    case CommandRestore: runRestore(run, arguments, first); break;
    case CommandSetFromTable: runSetFromTable(run, arguments, first); break;
    case CommandVersion:
      run.inform(std::string("Orvelt ") + kOrveltVersion +
                 "\nBeyond the usage text: -console, -log, -verify, -backup, -check, -restore, "
                 "-set-from-table and -version; see the README and the administrators' "
                 "guide.");
      break;
    default: break;
  }
}

// The arguments as a shell would take them back.
std::string commandLineText(const Arguments& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    const bool plain =
        !argument.empty() && argument.find_first_of(" \t\"") == std::string::npos;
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

const char* const kUsageText =
    "Usage:  [option] -get [group [group [...]]]\r\n"
    " OR\r\n"
    "     [option] -set-from-file <filename>\r\n"
    " OR\r\n"
    "     [option] -set group.field=value [group.field=value [...]]\r\n"
    " OR\r\n"
    "     [option] -initialize\r\n"
    " OR\r\n"
    "     -help\r\n"
    "\r\n"
    "Valid options are:\r\n"
    "\t-silent\r\n"
    "\t-output-file <filename>\r\n"
    "\r\n"
    "Valid groups and fields are:\r\n"
    "     OWNERDATA\r\n"
    "\tOWNERNAME\tDEPARTMENT\tLOCATION\r\n"
    "\tPHONE_NUMBER\tOWNERPOSITION\r\n"
    "     LEASEDATA\r\n"
    "\tLEASE_START_DATE\tLEASE_END_DATE\r\n"
    "\tLEASE_TERM\tLEASE_AMOUNT\tLESSOR\r\n"
    "     USERASSETDATA\r\n"
    "\tPURCHASE_DATE\tLAST_INVENTORIED\r\n"
    "\tWARRANTY_END\tWARRANTY_DURATION\r\n"
    "\tAMOUNT      \tASSET_NUMBER\r\n"
    "     PRELOADPROFILE\r\n"
    "\tIMAGEDATE\tIMAGE\r\n"
    "     USERDEVICE\r\n"
    "\t<Field1>  <Field2>  <Field3>  <Field4>  <Field5>\r\n"
    "     NETWORKCONNECTION\r\n"
    "\tNUMNICS   \tGATEWAY \tIPADDRESS[n]\r\n"
    "\tSUBNETMASK[n]\tSYSTEMNAME\tLOGINNAME\r\n";

void Run::showUsage(RunStatus status) {
  const bool asked = status == RunStatus::Done;
  if (!onConsole) {
    showBox(kUsageText, BoxOk);
  } else {
    const std::string text = std::string(kUsageText) + (options.console && asked ? kMoreWords : "");
    if (asked) {
      printOut(text);
    } else {
      printError(text);
    }
  }
  end(status);
}

int runOrvelt(const Arguments& arguments, Platform& platform) {
  Run run(platform);
  const CommandLine line = scanOptions(arguments);
  run.options = line.options;
  run.onConsole = run.options.console || !platform.desktopVisible;
  RunStatus status = RunStatus::Done;
  try {
    if (run.options.logGiven && !run.log.open(run.options.logPath)) {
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
