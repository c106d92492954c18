// The command line: the options and the commands as rows of two tables, the option scan
// and the command selection (pure: they look at the arguments alone), and the texts that
// name the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvelt {

struct Run;
using Arguments = std::vector<std::string>;

// What a command does: `first` is the index of the first argument after the command.
using CommandFunction = void(Run& run, const Arguments& arguments, size_t first);
using CommandHandler = CommandFunction*;

// The commands a word beyond the usage text applies to, and how its refusal names them
// ("commands that write"); no commands: every command.
struct Applies {
  std::span<const CommandHandler> commands;
  std::string_view named;
};

struct RunOptions {
  bool help = false;  // the usage text was asked for
  bool silent = false;
  bool outputFileGiven = false;
  std::string outputFilePath;
  bool console = false;
  bool logGiven = false;
  std::string logPath;
  bool verify = false;
  bool backupGiven = false;
  std::string backupPath;
  bool check = false;
  bool json = false;
  bool outputTableGiven = false;
  std::string outputTablePath;
  bool keyGiven = false;
  std::string keyName;  // as typed: SERIAL or COMPUTERNAME in any case, else a usage error
  bool newest = false;
  bool skipInvalid = false;
  bool outputRegistry = false;

  bool operator==(const RunOptions&) const = default;
};

// Whether the probe comes before the row's answer: the answers that need nothing of the
// machine are given on any machine, also one that Orvelt does not support.
enum class Probe : uint8_t {
  First,
  Never,
  NeverOnConsole,  // with "-console" (or "-json"); else first
};

// Where the file name of each option that takes one stands among the arguments (0: not
// given), so that the file is opened by that argument's native form.
struct OptionArguments {
  size_t outputFile = 0;
  size_t log = 0;
  size_t backup = 0;
  size_t outputTable = 0;

  bool operator==(const OptionArguments&) const = default;
};

// An option: its keyword, the flag it sets, and where the argument after it goes when it
// takes one (a file name), with the place of that argument. `synopsis` and `help` are its
// line in the list that "-console -help" adds; an option the usage text names has none.
// `probe` matters for the option that answers a line by itself (-help).
struct OptionRow {
  std::string_view name;  // upper case; typed after "-" or "/" in any case
  bool RunOptions::*given;
  std::string RunOptions::*value = nullptr;
  std::string_view synopsis = {};
  std::string_view help = {};
  size_t OptionArguments::*argument = nullptr;
  Probe probe = Probe::First;
  // A value that spells a word of Orvelt is refused: an empty variable in a script
  // (-backup %B% -silent) must not make the next option a file name.
  bool valueIsNoWord = false;
  // Given with any other command, the line is refused: a word that does nothing there would
  // let a script believe it did (-check -get "checks" nothing and ends 0).
  Applies applies = {};
  // The argument as the word reference spells it, for an option without a synopsis.
  std::string_view operand = {};

  constexpr bool takesValue() const { return value != nullptr; }
};

// The arguments of a command the usage text names, as the word reference spells them.
struct Operands {
  std::string_view text;
};

// A command: its keyword and its handler, and its line in the list that "-console -help"
// adds (none for the commands the usage text names, which give their arguments instead).
// The handler is taken as a function, never null: a row without one does not compile.
struct CommandRow {
  constexpr CommandRow(std::string_view keyword, CommandFunction& run, std::string_view usage = {},
                       std::string_view description = {})
      : CommandRow(keyword, run, Probe::First, usage, description) {}
  constexpr CommandRow(std::string_view keyword, CommandFunction& run, Operands arguments)
      : CommandRow(keyword, run) {
    operands = arguments.text;
  }
  constexpr CommandRow(std::string_view keyword, CommandFunction& run, Probe when,
                       std::string_view usage, std::string_view description)
      : name(keyword), handler(&run), synopsis(usage), help(description), probe(when) {}

  std::string_view name;
  CommandHandler handler;
  std::string_view synopsis;
  std::string_view help;
  Probe probe;
  std::string_view operands = {};
};

// What the option scan found. The scan itself does nothing, so the options that decide
// how the run talks are known before the probe, which comes first.
struct CommandLine {
  RunOptions options;
  OptionArguments optionArguments;
  // Right after the last option, or after the value of the last option that takes one.
  size_t commandPosition = 1;
  bool valueMissing = false;  // the last argument is an option that takes a value
  // The position of the first value that spells a word where none may (0: none). The
  // scan still takes it as it takes any value; the run refuses the line.
  size_t wordAsValue = 0;
};

// Argument 0 is the program's name. Every argument is examined, also those after the
// command and the value of an option: a value that spells an option acts as one.
CommandLine scanOptions(const Arguments& arguments);

// The command at `position`, or nullptr: no argument there, not a keyword argument, or no
// such command.
const CommandRow* selectCommand(const Arguments& arguments, size_t position);

// Whether an argument spells an option or a command, in any case, with either prefix.
bool spellsWord(const std::string& argument);

// Every option and command, upper case and without a prefix, in the tables' order.
std::vector<std::string_view> allWords();

// The rows themselves, for the word reference.
std::span<const OptionRow> optionRows();
std::span<const CommandRow> commandRows();

// What follows the word in a row's synopsis (its arguments), else the row's own operands:
// "<filename>", "SERIAL|COMPUTERNAME", "[group [group [...]]]"; empty when it takes none.
std::string_view argumentsOf(const OptionRow& row);
std::string_view argumentsOf(const CommandRow& row);

// "-" and the keyword in lower case, as the lists and the reasons spell it.
std::string spelled(std::string_view name);

// Whether the option may be given with the command.
bool optionAppliesTo(const OptionRow& option, const CommandRow& command);

// Whether the line's probe comes before its answer: unless the row that answers it says
// otherwise (-help, or the command), or the line is refused for a word as a value.
bool probeComesFirst(const Arguments& arguments, const CommandLine& line);

// Why a line is refused: the argument at `position` (the reason line names it) and `why`.
struct Refusal {
  size_t position;
  std::string why;

  bool operator==(const Refusal&) const = default;
};

// Why the option scan found no command to run on a line of more than the program's name:
// the last option wants a value, -key has none it takes, an option follows the command, or
// the argument after the options is no command.
Refusal syntaxRefusal(const Arguments& arguments, const CommandLine& line);

// The first word on the line that does not apply to the command, and why.
std::optional<Refusal> misappliedWord(const Arguments& arguments, const CommandRow& command);

// The value of -key: SERIAL or COMPUTERNAME, in any case.
bool keyOptionIsValid(std::string_view value);
bool keyOptionIsComputerName(std::string_view value);

// What "-console -help" adds after the usage text: the words the usage text leaves out.
std::string moreWordsText();

// The same words in a sentence: "-console, -log, ... and -version".
std::string wordsBeyondUsage();

extern const char* const kUsageText;

}  // namespace orvelt
