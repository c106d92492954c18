// The option scan and the command selection alone, and the lists built from the rows.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/commands.h"

namespace orvelt {
namespace {

struct ScanCase {
  const char* what;
  Arguments arguments;  // after the program's name
  RunOptions options;
  size_t commandPosition;
  bool valueMissing = false;
};

RunOptions with(void (*set)(RunOptions&)) {
  RunOptions options;
  set(options);
  return options;
}

TEST(ScanOptions, SetsWhatEachOptionSaysAndPlacesTheCommandAfterTheLast) {
  const ScanCase cases[] = {
      {"nothing", {}, {}, 1},
      {"a command alone", {"-get"}, {}, 1},
      {"-silent", {"-silent", "-init"}, with([](RunOptions& o) { o.silent = true; }), 2},
      {"any case, either prefix",
       {"/SiLeNt", "-init"},
       with([](RunOptions& o) { o.silent = true; }),
       2},
      {"-help", {"-help"}, with([](RunOptions& o) { o.help = true; }), 2},
      {"a value",
       {"-output-file", "out.txt", "-get"},
       with([](RunOptions& o) {
         o.outputFileGiven = true;
         o.outputFilePath = "out.txt";
       }),
       3},
      {"a value that spells an option acts as one",
       {"-log", "-check", "-set"},
       with([](RunOptions& o) {
         o.logGiven = true;
         o.logPath = "-check";
         o.check = true;
       }),
       3},
      {"every option",
       {"-console", "-log", "run.log", "-verify", "-backup", "a.bak", "-check", "-silent",
        "-restore", "a.bak"},
       with([](RunOptions& o) {
         o.console = o.logGiven = o.verify = o.backupGiven = o.check = o.silent = true;
         o.logPath = "run.log";
         o.backupPath = "a.bak";
       }),
       9},
      {"-json, which the run takes as -console too",
       {"-json", "-get"},
       with([](RunOptions& o) { o.json = true; }),
       2},
      {"an option after the command moves it",
       {"-get", "-verify"},
       with([](RunOptions& o) { o.verify = true; }),
       3},
      {"an unknown option is passed over", {"-quiet", "-init"}, {}, 1},
      {"so is a stray word",
       {"word", "-console", "-get"},
       with([](RunOptions& o) { o.console = true; }),
       3},
      {"and an argument of 21 characters", {"-silent--------------", "-init"}, {}, 1},
      {"a doubled prefix is no option", {"--silent", "-init"}, {}, 1},
      {"the prefix alone", {"-", "/"}, {}, 1},
      {"the last argument wants a value",
       {"-silent", "-backup"},
       with([](RunOptions& o) { o.silent = true; }),
       2,
       true},
      {"so does -output-file", {"-output-file"}, {}, 1, true},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    Arguments arguments = c.arguments;
    arguments.insert(arguments.begin(), "orvelt");
    const CommandLine line = scanOptions(arguments);
    EXPECT_EQ(line.options, c.options);
    EXPECT_EQ(line.commandPosition, c.commandPosition);
    EXPECT_EQ(line.valueMissing, c.valueMissing);
  }
}

// A file is opened by the argument it came from; the last value of an option wins, as its
// text does.
TEST(ScanOptions, RecordsWhereEachFileNameStands) {
  const struct {
    Arguments arguments;  // after the program's name
    OptionArguments places;
  } cases[] = {
      {{"-get"}, {}},
      {{"-output-file", "out.txt", "-get"}, {2, 0, 0}},
      {{"-log", "a.log", "-backup", "b.bak", "-silent", "-init"}, {0, 2, 4}},
      {{"-backup", "one.bak", "-backup", "two.bak", "-init"}, {0, 0, 4}},
      {{"-silent", "-log"}, {}},
  };
  for (const auto& c : cases) {
    Arguments arguments = c.arguments;
    arguments.insert(arguments.begin(), "orvelt");
    EXPECT_EQ(scanOptions(arguments).optionArguments, c.places) << c.arguments.front();
  }
}

TEST(SelectCommand, FindsTheKeywordAtThePositionOrNothing) {
  const struct {
    Arguments arguments;
    size_t position;
    const char* command;  // nullptr: none
  } cases[] = {
      {{"orvelt"}, 1, nullptr},
      {{"orvelt", "-get"}, 2, nullptr},
      {{"orvelt", "-get"}, 1, "GET"},
      {{"orvelt", "/iNiT"}, 1, "INIT"},
      {{"orvelt", "-initialize"}, 1, "INITIALIZE"},
      {{"orvelt", "-silent", "-Set-From-Table", "fleet.csv"}, 2, "SET-FROM-TABLE"},
      {{"orvelt", "-version"}, 1, "VERSION"},
      {{"orvelt", "init"}, 1, nullptr},
      {{"orvelt", "-initial"}, 1, nullptr},
      {{"orvelt", "-"}, 1, nullptr},
      {{"orvelt", "-silent"}, 1, nullptr},
      {{"orvelt", "-initialize----------"}, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const CommandRow* row = selectCommand(c.arguments, c.position);
    if (c.command == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->name, c.command);
    }
  }
  // One command, two keywords.
  const Arguments both{"orvelt", "-init", "-initialize"};
  EXPECT_EQ(selectCommand(both, 1)->handler, &runInitialize);
  EXPECT_EQ(selectCommand(both, 2)->handler, &runInitialize);
}

// The probe comes first on every line but those whose answer needs nothing of the machine.
TEST(ProbeComesFirst, UnlessTheRowThatAnswersTheLineNeedsNoMachine) {
  const struct {
    Arguments arguments;  // after the program's name
    bool probe;
  } cases[] = {
      {{}, true},
      {{"-get"}, true},
      {{"-help"}, true},
      {{"-init", "-help"}, true},
      {{"-console", "-help"}, false},
      {{"/HELP", "/Console"}, false},
      {{"-json", "-help"}, false},
      {{"-help", "-version"}, true},
      {{"-console", "-help", "-get"}, false},
      {{"-version"}, false},
      {{"-console", "-log", "run.log", "-version"}, false},
      {{"-silent", "-version", "-init"}, false},
      {{"-console", "-version", "-log"}, false},  // a usage error of -version's line
      {{"-console", "-get"}, true},
      {{"-console", "-frobnicate"}, true},
      {{"-console", "-backup", "-help"}, true},  // -help is the file's name: refused
  };
  for (const auto& c : cases) {
    Arguments arguments = c.arguments;
    arguments.insert(arguments.begin(), "orvelt");
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    EXPECT_EQ(probeComesFirst(arguments, scanOptions(arguments)), c.probe) << shown;
  }
}

// The position of the first name after -log or -backup that spells a word of Orvelt; the
// scan itself still takes it as it always did.
TEST(ScanOptions, MarksANameAfterLogOrBackupThatSpellsAWord) {
  const struct {
    Arguments arguments;  // after the program's name
    size_t wordAsValue;
  } cases[] = {
      {{"-backup", "a.bak", "-set", "A.B=1"}, 0},
      {{"-backup", "-silent", "-set", "A.B=1"}, 2},
      {{"-log", "-check", "-set"}, 2},
      {{"-log", "/Console", "-get"}, 2},
      {{"-backup", "-get"}, 2},
      {{"-backup", "-INIT"}, 2},
      {{"-log", "-quiet", "-get"}, 0},
      {{"-log", "--silent", "-get"}, 0},
      {{"-log", "/tmp/run.log", "-get"}, 0},
      {{"-output-file", "-silent", "-get"}, 0},
      {{"-log", "x.log", "-backup", "-verify", "-log", "-init", "-init"}, 4},
  };
  for (const auto& c : cases) {
    Arguments arguments = c.arguments;
    arguments.insert(arguments.begin(), "orvelt");
    EXPECT_EQ(scanOptions(arguments).wordAsValue, c.wordAsValue) << arguments[2];
  }
  EXPECT_TRUE(spellsWord("/set-from-file"));
  EXPECT_TRUE(spellsWord("-Output-File"));
  EXPECT_FALSE(spellsWord("-"));
  EXPECT_FALSE(spellsWord("set"));
}

// Why a line that names no command to run is refused: the argument the reason line names.
TEST(SyntaxRefusal, NamesTheArgumentAndSaysWhy) {
  const struct {
    Arguments arguments;  // after the program's name
    size_t position;
    const char* why;
  } cases[] = {
      {{"-console"}, 1, "no command"},
      {{"-silent", "-output-file", "out.txt"}, 3, "no command"},
      {{"-frobnicate"}, 1, "'-frobnicate' is no command or option of Orvelt"},
      {{"-bogus", "-get"}, 1, "'-bogus' is no command or option of Orvelt"},
      {{"-console", "word"}, 2, "'word' is no command or option of Orvelt"},
      {{"-get", "-silent"}, 2, "-silent after the command"},
      {{"-console", "/GET", "OWNERDATA", "/Silent"}, 4, "-silent after the command"},
      {{"-set", "-backup", "a.bak", "A.B=1"}, 2, "-backup after the command"},
      {{"-log", "-get.log", "-get", "-check"}, 4, "-check after the command"},
      {{"-output-file", "-get", "-silent"}, 3, "no command"},  // a value is no command
      {{"-key", "mac", "-get"}, 2, "-key takes SERIAL or COMPUTERNAME"},
      {{"-key", "serial", "-key", "", "-get"}, 4, "-key takes SERIAL or COMPUTERNAME"},
      {{"-get", "-key"}, 2, "-key takes SERIAL or COMPUTERNAME"},
      {{"-silent", "-backup"}, 2, "'-backup' needs a file name after it"},
      {{"-get", "/LOG"}, 2, "'/LOG' needs a file name after it"},
  };
  for (const auto& c : cases) {
    Arguments arguments = c.arguments;
    arguments.insert(arguments.begin(), "orvelt");
    const Refusal refusal = syntaxRefusal(arguments, scanOptions(arguments));
    EXPECT_EQ(refusal, (Refusal{c.position, c.why})) << arguments.back();
  }
}

// Which commands each word applies to: every option row is here, so a new one must say.
TEST(MisappliedWord, EachWordAppliesToTheCommandsOfItsRow) {
  const std::vector<std::string> commands = {
      "-get",        "-set",         "-set-from-file",  "-init",
      "-initialize", "-restore",     "-set-from-table", "-validate",
      "-version",    "-merge-tables"};
  const std::string writes = "-set -set-from-file -init -initialize -restore -set-from-table";
  const struct {
    const char* word;
    bool value;
    std::string appliesTo;  // the commands, or "all"
    const char* why;        // the refusal elsewhere
  } rows[] = {
      {"-help", false, "all", ""},
      {"-silent", false, "all", ""},
      {"-output-file", true, "all", ""},
      {"-console", false, "all", ""},
      {"-log", true, "all", ""},
      {"-verify", false, writes, "-verify applies to commands that write"},
      {"-backup", true, writes, "-backup applies to commands that write"},
      {"-check", false, writes, "-check applies to commands that write"},
      {"-json", false, "-get", "-json applies to -get"},
      {"-output-table", true, "-get", "-output-table applies to -get"},
      {"-key", true, "-get", "-key applies to -get"},
      {"-newest", false, "-merge-tables", "-newest applies to -merge-tables"},
      {"-skip-invalid", false, "-merge-tables", "-skip-invalid applies to -merge-tables"},
      {"-output-registry", false, "-get", "-output-registry applies to -get"},
  };
  for (const auto& row : rows) {
    for (const std::string& command : commands) {
      SCOPED_TRACE(std::string(row.word) + " " + command);
      Arguments arguments{"orvelt", "-console", row.word};
      if (row.value) arguments.push_back("serial");
      arguments.push_back(command);
      const CommandRow* selected = selectCommand(arguments, arguments.size() - 1);
      ASSERT_NE(selected, nullptr);
      const bool applies =
          row.appliesTo == "all" ||
          (" " + row.appliesTo + " ").find(" " + command + " ") != std::string::npos;
      const std::optional<Refusal> refusal = misappliedWord(arguments, *selected);
      if (applies) {
        EXPECT_EQ(refusal, std::nullopt);
      } else {
        EXPECT_EQ(refusal, (Refusal{2, row.why}));
      }
    }
  }
  // Every option of the lists has its row above.
  std::string words = wordsBeyondUsage();
  for (size_t at = 0; (at = words.find('-', at)) != std::string::npos;) {
    const size_t end = words.find_first_of(", ;", at);
    const std::string word = words.substr(at, end - at);
    at = end;
    if (std::ranges::find(commands, word) != commands.end()) continue;
    EXPECT_TRUE(std::ranges::any_of(rows, [&](const auto& row) { return word == row.word; }))
        << word;
  }
}

TEST(WordsBeyondUsage, AreListedAndNamedAsTheGuideHasThem) {
  std::ifstream file(ORVELT_SOURCE "/tests/host/more_words.txt", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(moreWordsText(), expected);
  EXPECT_EQ(wordsBeyondUsage(),
            "-console, -log, -verify, -backup, -check, -json, -output-table, -key, -newest, "
            "-skip-invalid, -output-registry, -restore, -set-from-table, -validate, -version and "
            "-merge-tables");
}

// The command-line fuzz target's dictionary copies the words: it holds every one of them,
// and what it holds as a word is one.
TEST(WordsOfTheFuzzDictionary, AreTheProgramsWords) {
  std::ifstream file(ORVELT_SOURCE "/tests/fuzz/command_line.dict", std::ios::binary);
  ASSERT_TRUE(file);
  std::vector<std::string> entries;
  for (std::string line; std::getline(file, line);) {
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      entries.push_back(line.substr(1, line.size() - 2));
    }
  }
  for (std::string_view word : allWords()) {
    const bool listed = std::any_of(entries.begin(), entries.end(), [word](const std::string& e) {
      return e.size() == word.size() + 1 && e[0] == '-' && sameNameInAnyCase(e.substr(1), word);
    });
    EXPECT_TRUE(listed) << word;
  }
  for (const std::string& entry : entries) {
    if (entry.starts_with('-') || entry.starts_with('/')) {
      EXPECT_TRUE(spellsWord(entry)) << entry;
    }
  }
}

}  // namespace
}  // namespace orvelt
