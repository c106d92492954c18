// The reference of every word of the command line, made from the rows of the option and
// command tables: what each takes, what it applies to, whether it needs the machine, and a
// sentence of what it does. docs/reference.md holds a copy; a test keeps it current, and
// orvelt_word_reference writes it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvelt {

constexpr std::string_view kWordReferenceBegin =
    "<!-- The word reference, made by orvelt_word_reference from the command line's rows: do "
    "not edit. -->\n";
constexpr std::string_view kWordReferenceEnd = "<!-- The end of the word reference. -->\n";

// What a word does, in the reference's words: `name` as a row spells it.
struct WordExplanation {
  std::string_view name;
  std::string_view text;
};

// One explanation per entry of the reference (a command's names share one).
std::span<const WordExplanation> wordExplanations();

// The reference as Markdown, between the two lines (which it does not hold).
std::string wordReference();

std::optional<std::string> wordReferenceIn(std::string_view page);
std::optional<std::string> withCurrentWordReference(std::string_view page);

}  // namespace orvelt
