// Entry point, option scan, command selection, usage and initialization.
#include "app/run.h"

#include <array>
#include <string_view>

namespace orvelt {
namespace {

constexpr size_t kMaxKeywordArgument = 20;  // prefix included

constexpr std::array<std::string_view, 3> kOptionTable{"HELP", "SILENT", "OUTPUT-FILE"};
enum OptionCode : uint8_t { OptionHelp = 0, OptionSilent = 1, OptionOutputFile = 2 };

constexpr std::array<std::string_view, 5> kCommandTable{"GET", "SET", "SET-FROM-FILE", "INIT",
                                                        "INITIALIZE"};
enum CommandCode : uint8_t {
  CommandGet = 0,
  CommandSet = 1,
  CommandSetFromFile = 2,
  CommandInit = 3,
  CommandInitialize = 4,
};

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

// Options decide where the command stands: right after the last SILENT, or after the
// file name of the last OUTPUT-FILE.
size_t scanOptions(Run& run, const Arguments& arguments) {
  size_t commandPosition = 1;
  for (size_t k = 1; k < arguments.size(); ++k) {
    if (!isKeywordArgument(arguments[k])) continue;
    switch (lookupKeyword(std::string_view(arguments[k]).substr(1), kOptionTable)) {
      case OptionHelp:
        run.showUsage();
      case OptionSilent:
        run.options.silent = true;
        commandPosition = k + 1;
        break;
      case OptionOutputFile:
        run.options.outputFileGiven = true;
        if (k + 1 == arguments.size()) run.showUsage();
        // The name is examined next like any argument: a name that spells an option acts.
        run.options.outputFilePath = arguments[k + 1];
        commandPosition = k + 2;
        break;
      default:
        break;
    }
  }
  return commandPosition;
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
  if (!run.options.silent &&
      run.showBox("Are you sure you want to (re-)initialize contests?", BoxYesNo) != AnswerYes) {
    return;
  }
  buildAreaImage(run.area);
  run.writeArea();
}

void runCommandLine(Run& run, const Arguments& arguments) {
  if (!probeAreaBlocks(run.platform.firmware, run.blocks)) {
    run.platform.standardOutput << "Does not support this system." << std::flush;
    return;
  }
  run.area.areaLength = kHeaderSize;
  if (arguments.size() <= 1) run.showUsage();
  const size_t commandPosition = scanOptions(run, arguments);
  const uint8_t command = selectCommand(run, arguments, commandPosition);
  const size_t first = commandPosition + 1;
  switch (command) {
    case CommandGet: runGet(run, arguments, first); break;
    case CommandSet: runSet(run, arguments, first); break;
    case CommandSetFromFile: runSetFromFile(run, arguments, first); break;
    case CommandInit:
    case CommandInitialize: initializeArea(run); break;
    default: break;
  }
}

}  // namespace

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

void Run::showUsage() {
  showBox(kUsageText, BoxOk);
  end();
}

void Run::failWith(const std::string& message) {
  showBox(message, BoxIconError);
  end();
}

void Run::failToOpen(const std::string& fileName) {
  showBox("Unable to open input file '" + fileName + "'\n", BoxIconError);
  showUsage();
}

void Run::writeArea() {
  if (!writeAreaBytes(platform.firmware, blocks, area.image)) {
    failWith("Unable to write the user information area.");
  }
}

int runOrvelt(const Arguments& arguments, Platform& platform) {
  Run run(platform);
  try {
    runCommandLine(run, arguments);
  } catch (const RunEnded&) {
  }
  return 0;
}

}  // namespace orvelt
