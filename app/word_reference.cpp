/*
 * Builds two Markdown tables, one of commands and one of options, by joining the rows of the
 * command line's tables with the explanations kept here. Command rows are first grouped by
 * handler, so the names of one command share a line, and an explanation is found by whichever of
 * those names it carries. The test of whether an option applies to a command is used from both
 * sides: a command's line lists the options limited to it, an option's line lists its commands.
 * The text is made anew at each call; the last two functions read or replace the copy a page holds
 * between its marker lines.
 */
#include "app/word_reference.h"

#include <algorithm>
#include <vector>

#include "app/command_line.h"
#include "present/generated_text.h"

namespace orvelt {
namespace {

// clang-format off
constexpr WordExplanation kExplanations[] = {
    {"GET", "shows all six groups, or the groups named (any case), in the order given: in a "
            "box, with `-console` on standard output ([Reading](administrators.md#reading--get))"},
    {"SET", "applies the assignments, shows the contents they give and asks before writing "
            "([Writing](administrators.md#writing--set-and--set-from-file))"},
    {"SET-FROM-FILE", "the same with the assignments of the file's lines, such as an export of "
                      "`-output-file` ([The file](administrators.md#the-file-of--set-from-file))"},
    {"INITIALIZE", "after a question, writes an empty area (every group absent): what makes a "
                   "never-initialized or damaged area (status 5) usable"},
    {"RESTORE", "writes the area of a backup of `-backup` back as it was (a damaged or never "
                "initialized one too), after the same question as `-set` "
                "([Writes you can trust](administrators.md#writes-you-can-trust--verify--backup--restore--check))"},
    {"SET-FROM-TABLE", "applies this machine's row of a fleet table (CSV), found by serial number "
                       "or computer name; status 14 when it has none "
                       "([One table](administrators.md#one-table-for-the-whole-fleet--set-from-table))"},
    {"VALIDATE", "checks a table or an assignment file whole, every row as its machine would "
                 "take it: a line per problem or warning, then a summary; status 0 or 1 also "
                 "without `-console` "
                 "([-validate](administrators.md#trying-a-table-before-it-ships--validate))"},
    {"VERSION", "the program's version, and the words beyond the usage text"},
    {"MERGE-TABLES", "makes tables, and folders of their `.csv` files, one table: the union of "
                     "their columns, one row per machine, `<keep>` where a row gave no cell "
                     "([Collecting](administrators.md#collecting-the-fleets-data))"},
    {"HELP", "the usage text instead of the line's command; with `-console` also the list of "
             "the words beyond it"},
    {"SILENT", "no questions and no display box: a write goes ahead without asking (error "
               "boxes still appear) ([Scripting](administrators.md#scripting-with--silent))"},
    {"OUTPUT-FILE", "with `-get`: also writes the groups shown to the file, as the "
                    "`GROUP.FIELD=value` lines `-set-from-file` reads; before another command "
                    "it is ignored, as it always was"},
    {"CONSOLE", "no box: every text on the console, questions read from standard input, and "
                "an exit status that tells the outcome ([Exit statuses](exit-status.md))"},
    {"LOG", "appends a time-stamped record of the run to the file, under a lock that every "
            "Orvelt process takes; missing folders are made "
            "([Running unattended](administrators.md#running-unattended))"},
    {"VERIFY", "after a write, reads the area back and names the first byte that differs "
               "(status 12)"},
    {"BACKUP", "before a write (and before the question), saves the area to a machine image "
               "file; given a folder (or a name ending in `\\` or `/`), a new "
               "`<computer name>-<YYYYMMDD-HHMMSS>.bak` (UTC) in it each run, never replacing one"},
    {"CHECK", "writes nothing and asks nothing: says whether the area already holds the "
              "contents (status 0) or would change (13), also without `-console`"},
    {"JSON", "the groups as one JSON object (UTF-8) on standard output instead of the "
             "display; the rest of the run as with `-console` "
             "([-json](administrators.md#scripts-and-powershell--json))"},
    {"OUTPUT-TABLE", "also writes this machine's row of a fleet table, which `-set-from-table` "
                     "reads back; missing folders are made "
                     "([-output-table](administrators.md#this-machines-row-of-a-fleet-table--output-table))"},
    {"KEY", "the key column of `-output-table`: the serial number (the default) or the "
            "computer name"},
    {"NEWEST", "where two tables give one machine different cells, the row of the file written "
               "later wins whole, with a warning"},
    {"SKIP-INVALID", "an input with a problem is left out, with a warning, and the others are "
                     "merged: status 15"},
    {"OUTPUT-REGISTRY", "also writes this machine's fields to "
                        "`HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelt\\UserInformationArea` for the "
                        "fleet's inventory; needs an elevated run "
                        "([-output-registry](administrators.md#collecting-through-the-inventory--output-registry))"},
};
// clang-format on

std::string code(std::string_view text) {
  std::string escaped;
  // A bare `|` would end the table cell even inside a code span, so SERIAL|COMPUTERNAME is written
  // as SERIAL\|COMPUTERNAME.
  for (char c : text) {
    if (c == '|') escaped += '\\';
    escaped += c;
  }
  return "`" + escaped + "`";
}

// The entries of the command table: one per handler, with every name of it.
std::vector<std::vector<const CommandRow*>> commandEntries() {
  // The entries hold pointers to the rows, not copies, so they are good only as long as the rows
  // of commandRows() are. An entry stands where its first name stands; a later name of the same
  // handler joins it there, even when other commands lie between.
  std::vector<std::vector<const CommandRow*>> entries;
  for (const CommandRow& row : commandRows()) {
    // Comparing with the front row is enough, because a row joins an entry only when its handler
    // equals the front's.
    const auto same = std::ranges::find_if(
        entries, [&row](const auto& entry) { return entry.front()->handler == row.handler; });
    if (same == entries.end()) {
      entries.push_back({&row});
    } else {
      same->push_back(&row);
    }
  }
  return entries;
}

// The names are alternatives: INITIALIZE alone explains the entry of `-init` and `-initialize`.
// The match is exact, case included, so an explanation must spell its word as the row does. If two
// explanations matched, the earlier in kExplanations would win, whatever the order of the names.
std::string_view explanationOf(std::span<const std::string_view> names) {
  for (const WordExplanation& explanation : kExplanations) {
    if (std::ranges::find(names, explanation.name) != names.end()) return explanation.text;
  }
  // Keeps the table whole when a word has no explanation; the test searches the reference for this
  // very text, so change both together.
  return "(not explained yet)";
}

// "`-init`, `-initialize`": every name of an entry.
template <typename Rows>
std::string spelledNames(const Rows& rows, const char* separator) {
  std::string text;
  for (const auto* row : rows) {
    // code() gives at least its two backticks, so a text that is not empty already holds a name.
    if (!text.empty()) text += separator;
    text += code(spelled(row->name));
  }
  return text;
}

std::string argumentsCell(std::string_view arguments) {
  return arguments.empty() ? "none" : code(arguments);
}

std::string machineCell(Probe probe) {
  // With no default here, a compiler that warns of unhandled enumerators points to this switch
  // when Probe gains one; until it is handled, its cell stays empty.
  switch (probe) {
    case Probe::First: return "read first: refused where Orvelt is not supported";
    case Probe::Never: return "not used: answers on any machine";
    case Probe::NeverOnConsole: return "not used with `-console`; read first without it";
  }
  return {};
}

// The commands an option applies to, by their names.
std::string appliesCell(const OptionRow& option) {
  // An empty list of commands means no restriction, not that the option applies nowhere.
  if (option.applies.commands.empty()) return "every command";
  // The prefix depends on the exact wording of `named`; if that changes in the row, the cell
  // silently loses it.
  std::string text =
      option.applies.named == "commands that write" ? "the commands that write: " : std::string();
  // The text may already hold the prefix, so its being empty cannot tell whether a command was
  // written.
  bool first = true;
  for (const auto& entry : commandEntries()) {
    // The entry's first row answers for all its names, so rows that share a handler must take the
    // same options.
    if (!optionAppliesTo(option, *entry.front())) continue;
    if (!first) text += ", ";
    first = false;
    // " or " joins the names of one command and ", " separates commands: `-set-from-file`, `-init`
    // or `-initialize`, `-restore`.
    text += spelledNames(entry, " or ");
  }
  return text;
}

}  // namespace

// The array has static storage, so the span stays good for the whole run.
std::span<const WordExplanation> wordExplanations() { return kExplanations; }

std::string wordReference() {
  std::string text =
      "## Commands\n\n"
      "| command | arguments | the machine | options beyond those of every command | what it does "
      "|\n"
      "|---|---|---|---|---|\n";
  for (const auto& entry : commandEntries()) {
    std::vector<std::string_view> names;
    for (const CommandRow* row : entry) names.push_back(row->name);
    std::string own;
    for (const OptionRow& option : optionRows()) {
      // An option for every command would repeat on each line; it is left to the second table,
      // where its cell says "every command".
      if (option.applies.commands.empty() || !optionAppliesTo(option, *entry.front())) continue;
      if (!own.empty()) own += ", ";
      own += code(spelled(option.name));
    }
    // Arguments and machine use also come from the first row alone. The cells must stay five, in
    // the order of the heading above.
    text += "| " + spelledNames(entry, ", ") + " | " + argumentsCell(argumentsOf(*entry.front())) +
            " | " + machineCell(entry.front()->probe) + " | " + (own.empty() ? "none" : own) +
            " | " + std::string(explanationOf(names)) + " |\n";
  }
  text +=
      "\n## Options\n\n"
      "| option | argument | applies to | what it does |\n"
      "|---|---|---|---|\n";
  for (const OptionRow& option : optionRows()) {
    std::string argument = argumentsCell(argumentsOf(option));
    // Added after code() has closed its backticks, so it reads as a remark beside `<filename>` and
    // not as part of it.
    if (option.valueIsNoWord) argument += ", not a word of Orvelt";
    std::string appliesTo = appliesCell(option);
    if (option.probe == Probe::NeverOnConsole)
      appliesTo += " (it answers the line itself, with `-console` on any machine)";
    // The span of one needs an object with an address, which this local gives; the explanation
    // returned views kExplanations, not this name.
    const std::string_view name = option.name;
    text += "| " + code(spelled(name)) + " | " + argument + " | " + appliesTo + " | " +
            std::string(explanationOf(std::span<const std::string_view>(&name, 1))) + " |\n";
  }
  return text;
}

// Gives nothing when the page lacks the marker lines, also when only the first of them is there.
std::optional<std::string> wordReferenceIn(std::string_view page) {
  return generatedIn(page, kWordReferenceBegin, kWordReferenceEnd);
}

// What stands before and after the marker lines is kept as it was; a page without them gives
// nothing instead of gaining a reference.
std::optional<std::string> withCurrentWordReference(std::string_view page) {
  return withGenerated(page, kWordReferenceBegin, kWordReferenceEnd, wordReference());
}

}  // namespace orvelt
