#include "app/word_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

#include "app/command_line.h"

namespace orvelt {
namespace {

// The page's copy is the one the rows make; after a change of a row or an explanation,
// `orvelt_word_reference --update docs/reference.md` makes it current.
TEST(WordReference, ThePagesCopyIsCurrent) {
  std::ifstream file(ORVELT_SOURCE "/docs/reference.md", std::ios::binary);
  ASSERT_TRUE(file);
  const std::string page{std::istreambuf_iterator<char>(file), {}};
  const auto copy = wordReferenceIn(page);
  ASSERT_TRUE(copy) << "docs/reference.md lacks the lines around the word reference";
  EXPECT_EQ(*copy, wordReference())
      << "run: build/host/orvelt_word_reference --update docs/reference.md";
}

// A new word fails here until it is explained, and an explanation of a word that went
// fails too: each command (by its handler: -init and -initialize are one) and each option
// has exactly one.
TEST(WordReference, ExplainsEveryWordOnce) {
  for (const WordExplanation& explanation : wordExplanations()) {
    const auto words = allWords();
    EXPECT_NE(std::ranges::find(words, explanation.name), words.end()) << explanation.name;
    EXPECT_FALSE(explanation.text.empty()) << explanation.name;
  }
  const auto explained = [](std::string_view name) {
    return std::ranges::count(wordExplanations(), name, &WordExplanation::name);
  };
  for (const OptionRow& option : optionRows()) EXPECT_EQ(explained(option.name), 1) << option.name;
  const auto commands = commandRows();
  for (const CommandRow& command : commands) {
    std::ptrdiff_t count = 0;
    for (const CommandRow& other : commands) {
      if (other.handler == command.handler) count += explained(other.name);
    }
    EXPECT_EQ(count, 1) << command.name;
  }
  EXPECT_EQ(wordReference().find("(not explained yet)"), std::string::npos);
}

// Every word stands in the reference with its arguments and what it applies to, as the
// option scan and the refusals know them.
TEST(WordReference, GivesEachWordsArgumentsAndCommands) {
  const std::string reference = wordReference();
  for (std::string_view word : allWords()) {
    EXPECT_NE(reference.find("`" + spelled(word) + "`"), std::string::npos) << word;
  }
  for (const OptionRow& option : optionRows()) {
    EXPECT_EQ(option.takesValue(), !argumentsOf(option).empty()) << option.name;
  }
  struct Case {
    std::string_view line;
  };
  // clang-format off
  const Case cases[] = {
      {"| `-init`, `-initialize` | none | read first: refused where Orvelt is not supported | "
       "`-verify`, `-backup`, `-check` |"},
      {"| `-get` | `[group [group [...]]]` | read first: refused where Orvelt is not supported | "
       "`-json`, `-output-table`, `-key`, `-output-registry` |"},
      {"| `-merge-tables` | `<output> <input>...` | not used: answers on any machine | "
       "`-newest`, `-skip-invalid` |"},
      {"| `-version` | none | not used: answers on any machine | none |"},
      {"| `-key` | `SERIAL\\|COMPUTERNAME` | `-get` |"},
      {"| `-backup` | `<filename>`, not a word of Orvelt | the commands that write: `-set`, "
       "`-set-from-file`, `-init` or `-initialize`, `-restore`, `-set-from-table` |"},
      {"| `-output-file` | `<filename>` | every command |"},
      {"| `-help` | none | every command (it answers the line itself, with `-console` on any "
       "machine) |"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_NE(reference.find(c.line), std::string::npos) << c.line;
}

TEST(WordReference, TheUpdateTouchesOnlyItsOwnLines) {
  const std::string page = "before\n" + std::string(kWordReferenceBegin) + "old\n" +
                           std::string(kWordReferenceEnd) + "after\n";
  EXPECT_EQ(withCurrentWordReference(page), "before\n" + std::string(kWordReferenceBegin) +
                                                wordReference() + std::string(kWordReferenceEnd) +
                                                "after\n");
  EXPECT_EQ(withCurrentWordReference("no lines\n"), std::nullopt);
  EXPECT_EQ(wordReferenceIn("before\n" + std::string(kWordReferenceBegin)), std::nullopt);
}

}  // namespace
}  // namespace orvelt
