// The CSV scanners of the fleet table: one walks a table's text field by field, the other
// reads whole rows 64 bytes at a time from the masks of their bytes, and both must agree.
// Here, not in a .cpp: the reader calls them for every field and every block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "edit/field_search.h"
#include "edit/table.h"

namespace orvelt {

inline constexpr char kQuote = '"';
inline constexpr char kDefaultSeparator = ',';

enum class FieldEnd { Separator, LineEnd, FileEnd };

// Indexes kFieldErrorTexts.
enum class FieldError { None, OpenQuote, QuoteInside, TextAfterQuote, LoneCarriageReturn };
inline constexpr std::string_view kFieldErrorTexts[] = {
    "",
    " leaves a quote open",
    " holds a quote but does not start with one",
    " has text after its closing quote",
    " holds a carriage return without a line feed",
};

// A field's content keeps the doubled quotes of a quoted field; an unquoted one holds none.
std::string undoQuotes(std::string_view content);
// The same into `value`, whose room is used again: rows read one after another.
void undoQuotes(std::string_view content, std::string& value);

// The form in which a row's key is kept, for a key given from outside.
std::string doubleQuotes(std::string_view value);

inline bool refuse(TableProblem& problem, int line, std::string what) {
  problem = TableProblem{line, std::move(what)};
  return false;
}

struct Field {
  std::string_view content;  // between the quotes of a quoted field, "" still doubled
  FieldEnd end = FieldEnd::FileEnd;
  size_t line = 0;  // where the field starts
};

// Lines are physical lines (LF), also inside quotes, from 1.
inline int lineNumber(size_t line) {
  constexpr size_t kMost = static_cast<size_t>(std::numeric_limits<int>::max());
  return line > kMost ? std::numeric_limits<int>::max() : static_cast<int>(line);
}

// Walks the text field by field, counting lines. It looks only at the bytes that end or
// open a field, which FieldBytes finds many at a time.
class FieldScanner {
 public:
  FieldScanner(std::string_view text, char separator, size_t position = 0, size_t line = 1)
      : text_(text),
        bytes_(text, separator),
        position_(position),
        line_(line),
        separator_(separator) {}

  size_t position() const { return position_; }
  size_t line() const { return line_; }

  // Past the next LF from wherever a fault stopped the scanner: where a faulty row most
  // likely ends.
  void skipPastLineEnd() {
    const size_t lineFeed = text_.find('\n', position_);
    position_ = lineFeed == std::string_view::npos ? text_.size() : lineFeed + 1;
    if (lineFeed != std::string_view::npos) ++line_;
  }

  // Skips rows with nothing or only a CR in them; false at the end of the text.
  bool skipBlankLines() {
    while (position_ < text_.size() && atLineEnd()) skipLineEnd();
    return position_ < text_.size();
  }

  FieldError next(Field& field) {
    field.line = line_;
    if (position_ < text_.size() && text_[position_] == kQuote) return nextQuoted(field);
    const size_t start = position_;
    position_ = bytes_.next(position_);
    field.content = std::string_view(text_.data() + start, position_ - start);
    if (position_ < text_.size() && text_[position_] == kQuote) return FieldError::QuoteInside;
    return endField(field);
  }

 private:
  // A CR is part of the line end before an LF or at the end of the text.
  bool atLineEnd() const {
    const char c = text_[position_];
    return c == '\n' ||
           (c == '\r' && (position_ + 1 == text_.size() || text_[position_ + 1] == '\n'));
  }

  void skipLineEnd() {
    if (text_[position_] == '\r') ++position_;
    if (position_ < text_.size() && text_[position_] == '\n') {
      ++position_;
      ++line_;
    }
  }

  // Inside the quotes only a quote matters, and an LF for the line count.
  FieldError nextQuoted(Field& field) {
    const size_t start = ++position_;
    for (;;) {
      const size_t found = bytes_.next(position_);
      if (found == text_.size()) return FieldError::OpenQuote;
      position_ = found + 1;
      if (text_[found] == '\n') ++line_;
      if (text_[found] != kQuote) continue;
      if (position_ == text_.size() || text_[position_] != kQuote) break;
      ++position_;
    }
    field.content = std::string_view(text_.data() + start, position_ - 1 - start);
    return endField(field);
  }

  FieldError endField(Field& field) {
    if (position_ == text_.size()) {
      field.end = FieldEnd::FileEnd;
    } else if (text_[position_] == separator_) {
      field.end = FieldEnd::Separator;
      ++position_;
    } else if (atLineEnd()) {
      field.end = FieldEnd::LineEnd;
      skipLineEnd();
    } else {
      return text_[position_] == '\r' ? FieldError::LoneCarriageReturn : FieldError::TextAfterQuote;
    }
    return FieldError::None;
  }

  std::string_view text_;
  FieldBytes bytes_;
  size_t position_;
  size_t line_;
  char separator_;
};

// Calls onField(column, field), columns from 1, for each field of the row that starts at
// the scanner's position. A refusal names the row's line, or where a quote was left open.
template <typename OnField>
bool scanRow(FieldScanner& scanner, TableProblem& problem, OnField onField,
             FieldError* failed = nullptr) {
  const size_t rowLine = scanner.line();
  size_t column = 0;
  Field field;
  do {
    ++column;
    const FieldError error = scanner.next(field);
    if (error != FieldError::None) {
      if (failed != nullptr) *failed = error;
      return refuse(problem, lineNumber(error == FieldError::OpenQuote ? field.line : rowLine),
                    "field " + std::to_string(column) +
                        std::string(kFieldErrorTexts[static_cast<size_t>(error)]));
    }
    onField(column, field);
  } while (field.end == FieldEnd::Separator);
  return true;
}

// The header's leftmost of ",;\t", outside quotes, from `position` to the line's end; a
// comma when there is none.
char findSeparator(std::string_view text, size_t position);

// std::popcount is a library call where the processor has no POPCNT (x86-64 before SSE4.2).
inline size_t countBits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
}

inline uint64_t prefixXor(uint64_t bits) {
  for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// Bits `from` to 63; none when `from` is 64.
inline uint64_t bitsFrom(size_t from) { return from >= 64 ? 0 : ~uint64_t{0} << from; }
// Bits 0 to `to`, `to` included.
inline uint64_t bitsUpTo(size_t to) { return to >= 63 ? ~uint64_t{0} : (uint64_t{2} << to) - 1; }

// Reads rows from `position`, where a row starts, 64 bytes at a time: the masks of a block's
// separators, quotes, CRs and LFs tell which bytes are inside quotes, where the rows and
// their fields end, and whether every quote and CR stands where a valid row has it. A row
// whose bytes all do is read from the masks alone; at the first that does not, or a block
// the text ends in, `position` and `line` are left at that row's start, for the scanner to
// read it field by field (and refuse it, or read the last rows). addRow(start, key, lineOf)
// takes each row that is not blank, lineOf() giving its line; false from it stops the
// reading there.
template <typename AddRow>
void readRowsInBlocks(std::string_view text, char separator, size_t headerSize, size_t& position,
                      size_t& line, AddRow addRow) {
  size_t rowStart = position;
  // The row's line, counted only when asked for: the LFs before the block where the row
  // starts, and those of that block before the row.
  size_t startLineFeeds = 0;
  uint64_t startBlockLineFeeds = 0;
  const auto rowLine = [&] { return line + startLineFeeds + countBits(startBlockLineFeeds); };
  size_t rowSeparators = 0;  // outside quotes, from the row's start to the block
  size_t keyEnd = SIZE_MAX;  // where the row's first field ends, once a block shows it
  size_t lineFeeds = 0;      // in the blocks before, inside quotes too
  uint64_t quoted = 0;       // all bits when the block before ended inside quotes
  uint64_t carries = 1;      // bit 0: the block's first byte starts a field
  uint64_t closedBefore = 0, returnBefore = 0;  // bit 0: the block before ended so
  for (size_t block = position; text.size() - block >= kSearchBlock; block += kSearchBlock) {
    const BlockBytes bytes = findBlockBytes(text.data() + block, separator, ByteSearch::Vectors);
    // A quote opens or closes: the bytes from an opening quote to its closing one.
    const uint64_t inside = prefixXor(bytes.quotes) ^ quoted;
    const uint64_t opening = bytes.quotes & inside, closing = bytes.quotes & ~inside;
    const uint64_t separators = bytes.separators & ~inside, rowEnds = bytes.lineFeeds & ~inside;
    const uint64_t returns = bytes.returns & ~inside;
    const uint64_t fieldStarts = ((separators | rowEnds) << 1) | carries;
    const uint64_t afterClosing = (closing << 1) | closedBefore;
    // A quote opens a field or doubles the one before it; a closing quote ends the field or
    // is doubled; a CR outside quotes ends the line.
    const uint64_t faults = (opening & ~(fieldStarts | afterClosing)) |
                            (afterClosing & ~bytes.all()) |
                            (((returns << 1) | returnBefore) & ~bytes.lineFeeds);
    const uint64_t keyEnds = separators | returns | rowEnds;
    // A fault at byte f is in the row of byte f - 1 or f: the rows that end before are whole.
    const size_t firstFault = static_cast<size_t>(std::countr_zero(faults));
    uint64_t ends = faults == 0      ? rowEnds
                    : firstFault < 2 ? 0
                                     : rowEnds & ~bitsFrom(firstFault - 1);
    for (; ends != 0; ends &= ends - 1) {
      const size_t end = block + static_cast<size_t>(std::countr_zero(ends));
      const size_t from = rowStart > block ? rowStart - block : 0;
      if (keyEnd == SIZE_MAX) {
        keyEnd = block + static_cast<size_t>(std::countr_zero(keyEnds & bitsFrom(from)));
      }
      const size_t fields =
          1 + rowSeparators + countBits(separators & bitsFrom(from) & ~bitsFrom(end - block));
      const bool blank = end == rowStart || (end == rowStart + 1 && text[rowStart] == '\r');
      if (!blank) {
        // A quoted key: keyEnd follows its closing quote.
        const size_t quotes = text[rowStart] == kQuote ? 1 : 0;
        const std::string_view key =
            trimBlanks(text.substr(rowStart + quotes, keyEnd - rowStart - 2 * quotes));
        if (fields > headerSize || key.empty() || !addRow(rowStart, key, rowLine)) {
          line = rowLine();
          position = rowStart;
          return;
        }
      }
      rowStart = end + 1;
      startLineFeeds = lineFeeds;
      startBlockLineFeeds = bytes.lineFeeds & bitsUpTo(end - block);
      rowSeparators = 0;
      keyEnd = SIZE_MAX;
    }
    if (faults != 0) break;
    const size_t from = rowStart > block ? rowStart - block : 0;
    if (from < kSearchBlock) {
      rowSeparators += countBits(separators & bitsFrom(from));
      if (keyEnd == SIZE_MAX && (keyEnds & bitsFrom(from)) != 0) {
        keyEnd = block + static_cast<size_t>(std::countr_zero(keyEnds & bitsFrom(from)));
      }
    }
    lineFeeds += countBits(bytes.lineFeeds);
    quoted = 0 - (inside >> 63);
    carries = (separators | rowEnds) >> 63;
    closedBefore = closing >> 63;
    returnBefore = returns >> 63;
  }
  line = rowLine();
  position = rowStart;
}

}  // namespace orvelt
