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

TEST(WordsBeyondUsage, AreListedAndNamedAsTheGuideHasThem) {
  std::ifstream file(ORVELT_SOURCE "/tests/host/more_words.txt", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(moreWordsText(), expected);
  EXPECT_EQ(wordsBeyondUsage(),
            "-console, -log, -verify, -backup, -check, -json, -output-table, -key, -newest, "
            "-restore, -set-from-table, -validate, -version and -merge-tables");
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
