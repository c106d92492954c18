#include "app/command_line.h"

#include <algorithm>
#include <span>
#include <type_traits>

#include "app/commands.h"
#include "area/catalog.h"

namespace orvelt {
namespace {

constexpr size_t kMaxKeywordArgument = 20;  // prefix included

constexpr CommandHandler kWritingCommands[] = {runSet, runSetFromFile, runInitialize, runRestore,
                                               runSetFromTable};
constexpr CommandHandler kGetCommand[] = {runGet};
constexpr CommandHandler kMergeCommand[] = {runMergeTables};
constexpr Applies kToWrites{kWritingCommands, "commands that write"};
constexpr Applies kToGet{kGetCommand, "-get"};
constexpr Applies kToMerge{kMergeCommand, "-merge-tables"};

// clang-format off
constexpr OptionRow kOptionTable[] = {
    {.name = "HELP", .given = &RunOptions::help, .probe = Probe::NeverOnConsole},
    {"SILENT", &RunOptions::silent},
    {.name = "OUTPUT-FILE", .given = &RunOptions::outputFileGiven,
     .value = &RunOptions::outputFilePath, .argument = &OptionArguments::outputFile,
     .operand = "<filename>"},
    {"CONSOLE", &RunOptions::console, nullptr,
     "-console", "the dialogue on the console, the outcome in the exit status"},
    {"LOG", &RunOptions::logGiven, &RunOptions::logPath,
     "-log <filename>", "append a record of the run to the file", &OptionArguments::log,
     Probe::First, true},
    {"VERIFY", &RunOptions::verify, nullptr,
     "-verify", "read the area back after a write and compare", nullptr, Probe::First, false,
     kToWrites},
    {"BACKUP", &RunOptions::backupGiven, &RunOptions::backupPath,
     "-backup <filename>", "save the area to the file (or a folder's new file) before a write",
     &OptionArguments::backup, Probe::First, true, kToWrites},
    {"CHECK", &RunOptions::check, nullptr,
     "-check", "write nothing: say whether the area already holds the contents", nullptr,
     Probe::First, false, kToWrites},
    {"JSON", &RunOptions::json, nullptr,
     "-json", "with -get: the groups as one JSON object on standard output", nullptr,
     Probe::First, false, kToGet},
    {"OUTPUT-TABLE", &RunOptions::outputTableGiven, &RunOptions::outputTablePath,
     "-output-table <filename>", "with -get: also write this machine's row of a fleet table",
     &OptionArguments::outputTable, Probe::First, true, kToGet},
    {"KEY", &RunOptions::keyGiven, &RunOptions::keyName,
     "-key SERIAL|COMPUTERNAME", "the key column of -output-table (SERIAL unless given)",
     nullptr, Probe::First, false, kToGet},
    {"NEWEST", &RunOptions::newest, nullptr,
     "-newest", "with -merge-tables: a row that differs from a newer file's is left out",
     nullptr, Probe::First, false, kToMerge},
    {"SKIP-INVALID", &RunOptions::skipInvalid, nullptr,
     "-skip-invalid", "with -merge-tables: leave out an input with a problem (status 15)",
     nullptr, Probe::First, false, kToMerge},
    {"OUTPUT-REGISTRY", &RunOptions::outputRegistry, nullptr,
     "-output-registry", "with -get: also write this machine's fields to the registry key",
     nullptr, Probe::First, false, kToGet},
};

// INIT and INITIALIZE are one command.
constexpr CommandRow kCommandTable[] = {
    {"GET", runGet, Operands{"[group [group [...]]]"}},
    {"SET", runSet, Operands{"group.field=value [group.field=value [...]]"}},
    {"SET-FROM-FILE", runSetFromFile, Operands{"<filename>"}},
    {"INIT", runInitialize},
    {"INITIALIZE", runInitialize},
    {"RESTORE", runRestore,
     "[option] -restore <filename>", "write the area of a backup back"},
    {"SET-FROM-TABLE", runSetFromTable,
     "[option] -set-from-table <filename>", "set this machine's row of a fleet's table"},
    {"VALIDATE", runValidate, Probe::Never,
     "-validate <filename>", "check a table or an assignment file, without the machine"},
    {"VERSION", runVersion, Probe::Never,
     "-version", "the version of this program"},
    {"MERGE-TABLES", runMergeTables, Probe::Never,
     "[option] -merge-tables <output> <input>...", "merge fleet tables and folders of them"},
};
// clang-format on

// Where the lists' descriptions start, at a tab stop, unless a longer synopsis pushes one
// further.
constexpr size_t kOptionHelpColumn = 32;
constexpr size_t kCommandHelpColumn = 40;

// A keyword that fits a keyword argument, upper case, without the prefix.
constexpr bool isTypableKeyword(std::string_view name) {
  return !name.empty() && name.size() < kMaxKeywordArgument &&
         std::ranges::none_of(name, [](char c) { return c >= 'a' && c <= 'z'; });
}

template <typename Row>
constexpr bool keywordsAreTypableAndDistinct(std::span<const Row> rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!isTypableKeyword(rows[i].name)) return false;
    for (size_t j = 0; j < i; ++j) {
      if (rows[i].name == rows[j].name) return false;
    }
  }
  return true;
}

static_assert(keywordsAreTypableAndDistinct<OptionRow>(kOptionTable));
static_assert(keywordsAreTypableAndDistinct<CommandRow>(kCommandTable));
static_assert(std::ranges::all_of(kOptionTable, [](const OptionRow& row) {
  return row.given != nullptr && row.synopsis.empty() == row.help.empty() &&
         (row.argument == nullptr || row.takesValue()) &&
         (row.probe == Probe::First || row.given == &RunOptions::help) &&
         (!row.valueIsNoWord || row.takesValue()) && (row.operand.empty() || row.synopsis.empty());
}));
// A row without a handler does not compile, nor one whose handler is null.
static_assert(!std::is_constructible_v<CommandRow, std::string_view>);
static_assert(!std::is_constructible_v<CommandRow, std::string_view, std::nullptr_t>);
static_assert(std::ranges::all_of(kCommandTable, [](const CommandRow& row) {
  return row.synopsis.empty() == row.help.empty() && (row.operands.empty() || row.synopsis.empty());
}));

template <typename Row>
const Row* lookupKeyword(std::string_view keyword, std::span<const Row> rows) {
  const auto found = std::ranges::find_if(
      rows, [keyword](const Row& row) { return sameNameInAnyCase(keyword, row.name); });
  return found == rows.end() ? nullptr : &*found;
}

// A keyword argument: "/" or "-", then the keyword; 20 characters at most.
bool isKeywordArgument(const std::string& argument) {
  return !argument.empty() && argument.size() <= kMaxKeywordArgument &&
         (argument[0] == '/' || argument[0] == '-');
}

const OptionRow* findOption(const std::string& argument) {
  if (!isKeywordArgument(argument)) return nullptr;
  return lookupKeyword<OptionRow>(std::string_view(argument).substr(1), kOptionTable);
}

const OptionRow& helpOption() {
  return *std::ranges::find(kOptionTable, &RunOptions::help, &OptionRow::given);
}

bool probeFor(Probe probe, const RunOptions& options) {
  switch (probe) {
    case Probe::First: return true;
    case Probe::Never: return false;
    case Probe::NeverOnConsole: return !(options.console || options.json);
  }
  return true;
}

// "\t<synopsis>", TABs up to `column` (one at least), the description and a line end.
template <typename Row>
void appendHelpLines(std::string& text, std::span<const Row> rows, size_t column) {
  constexpr size_t kTabWidth = 8;
  for (const Row& row : rows) {
    if (row.help.empty()) continue;
    text += '\t';
    text += row.synopsis;
    size_t width = kTabWidth + row.synopsis.size();
    do {
      text += '\t';
      width = (width / kTabWidth + 1) * kTabWidth;
    } while (width < column);
    text += row.help;
    text += '\n';
  }
}

// "-" and the keyword in lower case, as the lists spell it.
template <typename Row>
void appendWords(std::vector<std::string>& words, std::span<const Row> rows) {
  for (const Row& row : rows) {
    if (row.help.empty()) continue;
    words.push_back(spelled(row.name));
  }
}

// The synopsis without "[option] " and the word: what the word takes.
std::string_view synopsisArguments(std::string_view synopsis) {
  constexpr std::string_view kOption = "[option] ";
  if (synopsis.starts_with(kOption)) synopsis.remove_prefix(kOption.size());
  const size_t blank = synopsis.find(' ');
  return blank == std::string_view::npos ? std::string_view() : synopsis.substr(blank + 1);
}

}  // namespace

std::string spelled(std::string_view name) {
  std::string word = "-";
  for (char c : name) word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return word;
}

bool optionAppliesTo(const OptionRow& option, const CommandRow& command) {
  return option.applies.commands.empty() ||
         std::ranges::find(option.applies.commands, command.handler) !=
             option.applies.commands.end();
}

std::span<const OptionRow> optionRows() { return kOptionTable; }
std::span<const CommandRow> commandRows() { return kCommandTable; }

std::string_view argumentsOf(const OptionRow& row) {
  return row.synopsis.empty() ? row.operand : synopsisArguments(row.synopsis);
}

std::string_view argumentsOf(const CommandRow& row) {
  return row.synopsis.empty() ? row.operands : synopsisArguments(row.synopsis);
}

CommandLine scanOptions(const Arguments& arguments) {
  CommandLine line;
  for (size_t k = 1; k < arguments.size(); ++k) {
    const OptionRow* option = findOption(arguments[k]);
    if (option == nullptr) continue;
    if (option->takesValue() && k + 1 == arguments.size()) {
      line.valueMissing = true;
      continue;
    }
    line.options.*option->given = true;
    if (option->takesValue()) line.options.*option->value = arguments[k + 1];
    if (option->argument != nullptr) line.optionArguments.*option->argument = k + 1;
    if (option->valueIsNoWord && line.wordAsValue == 0 && spellsWord(arguments[k + 1])) {
      line.wordAsValue = k + 1;
    }
    line.commandPosition = option->takesValue() ? k + 2 : k + 1;
  }
  return line;
}

const CommandRow* selectCommand(const Arguments& arguments, size_t position) {
  if (position >= arguments.size() || !isKeywordArgument(arguments[position])) return nullptr;
  return lookupKeyword<CommandRow>(std::string_view(arguments[position]).substr(1), kCommandTable);
}

bool spellsWord(const std::string& argument) {
  return findOption(argument) != nullptr ||
         (isKeywordArgument(argument) &&
          lookupKeyword<CommandRow>(std::string_view(argument).substr(1), kCommandTable));
}

std::vector<std::string_view> allWords() {
  std::vector<std::string_view> words;
  for (const OptionRow& option : kOptionTable) words.push_back(option.name);
  for (const CommandRow& command : kCommandTable) words.push_back(command.name);
  return words;
}

bool probeComesFirst(const Arguments& arguments, const CommandLine& line) {
  if (arguments.size() <= 1) return true;
  if (line.wordAsValue == 0 && line.options.help) return probeFor(helpOption().probe, line.options);
  const CommandRow* command = selectCommand(arguments, line.commandPosition);
  return command == nullptr || probeFor(command->probe, line.options);
}

Refusal syntaxRefusal(const Arguments& arguments, const CommandLine& line) {
  const size_t last = arguments.size() - 1;
  if (line.valueMissing) {
    const OptionRow* option = findOption(arguments[last]);
    if (option != nullptr && option->given == &RunOptions::keyGiven) {
      return {last, "-key takes SERIAL or COMPUTERNAME"};
    }
    return {last, "'" + arguments[last] + "' needs a file name after it"};
  }
  // The scan takes every option wherever it stands: one after the command moves the command's
  // place past it. A value is never the command.
  bool commandSeen = false;
  size_t keyValue = 0;
  for (size_t k = 1; k < arguments.size(); ++k) {
    const OptionRow* option = findOption(arguments[k]);
    if (option != nullptr) {
      if (commandSeen) return {k, spelled(option->name) + " after the command"};
      if (option->given == &RunOptions::keyGiven) keyValue = k + 1;
      if (option->takesValue()) ++k;
    } else if (selectCommand(arguments, k) != nullptr) {
      commandSeen = true;
    }
  }
  if (line.options.keyGiven && !keyOptionIsValid(line.options.keyName)) {
    return {keyValue, "-key takes SERIAL or COMPUTERNAME"};
  }
  if (line.commandPosition > last) return {last, "no command"};
  const std::string& argument = arguments[line.commandPosition];
  return {line.commandPosition, "'" + argument + "' is no command or option of Orvelt"};
}

std::optional<Refusal> misappliedWord(const Arguments& arguments, const CommandRow& command) {
  for (size_t k = 1; k < arguments.size(); ++k) {
    const OptionRow* option = findOption(arguments[k]);
    if (option == nullptr || optionAppliesTo(*option, command)) continue;
    return Refusal{k, spelled(option->name) + " applies to " + std::string(option->applies.named)};
  }
  return std::nullopt;
}

bool keyOptionIsComputerName(std::string_view value) {
  return sameNameInAnyCase(value, "COMPUTERNAME");
}

bool keyOptionIsValid(std::string_view value) {
  return sameNameInAnyCase(value, "SERIAL") || keyOptionIsComputerName(value);
}

std::string moreWordsText() {
  std::string text = "More options (see the administrators' guide, \"Running unattended\"):\n";
  appendHelpLines<OptionRow>(text, kOptionTable, kOptionHelpColumn);
  text += "More commands:\n";
  appendHelpLines<CommandRow>(text, kCommandTable, kCommandHelpColumn);
  return text;
}

std::string wordsBeyondUsage() {
  std::vector<std::string> words;
  appendWords<OptionRow>(words, kOptionTable);
  appendWords<CommandRow>(words, kCommandTable);
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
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

}  // namespace orvelt
