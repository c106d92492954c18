#include "edit/table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "area/code_page.h"
#include "edit/field_search.h"

namespace orvelt {
namespace {

constexpr char kQuote = '"';
constexpr char kDefaultSeparator = ',';
// The header's leftmost of these, outside quotes, separates the fields.
constexpr std::string_view kSeparators = ",;\t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16ByteOrderMarks[] = {"\xFF\xFE", "\xFE\xFF"};

struct KeyName {
  std::string_view name;
  TableKey key;
};
constexpr KeyName kKeyNames[] = {
    {"SERIAL", TableKey::Serial},
    {"COMPUTERNAME", TableKey::ComputerName},
};

enum class FieldEnd { Separator, LineEnd, FileEnd };

// Indexes kFieldErrorTexts.
enum class FieldError { None, OpenQuote, QuoteInside, TextAfterQuote, LoneCarriageReturn };
constexpr std::string_view kFieldErrorTexts[] = {
    "",
    " leaves a quote open",
    " holds a quote but does not start with one",
    " has text after its closing quote",
    " holds a carriage return without a line feed",
};

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalCaseBlind(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

// The eight bytes of `text` from `at` (zeros past its end), a-z as A-Z: each byte below
// 0x80 is tested as 'a' <= b <= 'z' by adding to it, with no carry into the next byte.
// `readable` bytes from text.data() on may be read (text.size() or more): a text's last
// word is then loaded whole, its bytes past the text cleared, where a byte order allows.
uint64_t upperWord(std::string_view text, size_t at, size_t readable) {
  uint64_t word = 0;
  const size_t left = text.size() - at;
  if (left >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
  } else if (std::endian::native == std::endian::little && readable - at >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    word &= (uint64_t{1} << (8 * left)) - 1;
  } else {
    for (size_t i = at; i < text.size(); ++i) {
      word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - at));
    }
  }
  const uint64_t low = word & 0x7F7F7F7F7F7F7F7Fu;
  const uint64_t lower =
      (low + 0x1F1F1F1F1F1F1F1Fu) & ~(low + 0x0505050505050505u) & ~word & 0x8080808080808080u;
  return word ^ (lower >> 2);
}

// Over the upper-cased bytes, eight at a time, then mixed so that the bits depend on every
// byte: serial numbers often differ only in their last digits.
// `highBits`, when given, gets the bits 0x80 of the text's bytes, ORed together.
uint32_t hashCaseBlind(std::string_view text, size_t readable, uint64_t* highBits = nullptr) {
  uint64_t hash = 0x9E3779B97F4A7C15u ^ text.size();
  uint64_t high = 0;
  for (size_t at = 0; at < text.size(); at += 8) {
    const uint64_t word = upperWord(text, at, readable);
    high |= word;
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  }
  if (highBits != nullptr) *highBits = high & 0x8080808080808080u;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  return static_cast<uint32_t>(hash ^ (hash >> 33));
}

uint32_t hashCaseBlind(std::string_view text) { return hashCaseBlind(text, text.size()); }

// A key with a byte above 0x7F is compared in its folded Unicode form; most keys are ASCII,
// and are compared as they stand.
bool isAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

uint32_t keyHash(std::string_view key, size_t readable) {
  uint64_t highBits = 0;
  const uint32_t hash = hashCaseBlind(key, readable, &highBits);
  return highBits == 0 ? hash : hashCaseBlind(foldKeyCase(key));
}

bool sameKey(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) return equalCaseBlind(a, b);
  return foldKeyCase(a) == foldKeyCase(b);
}

struct CaseBlindHash {
  size_t operator()(std::string_view text) const { return hashCaseBlind(text); }
};
struct CaseBlindEqual {
  bool operator()(std::string_view a, std::string_view b) const { return equalCaseBlind(a, b); }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A field's content keeps the doubled quotes of a quoted field; an unquoted one holds none.
std::string undoQuotes(std::string_view content) {
  std::string value;
  value.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    value += content[i];
    if (content[i] == kQuote) ++i;
  }
  return value;
}

// The form in which a row's key is kept, for a key given from outside.
std::string doubleQuotes(std::string_view value) {
  std::string content;
  content.reserve(value.size());
  for (char c : value) {
    content += c;
    if (c == kQuote) content += kQuote;
  }
  return content;
}

bool refuse(TableProblem& problem, int line, std::string what) {
  problem = TableProblem{line, std::move(what)};
  return false;
}

struct Field {
  std::string_view content;  // between the quotes of a quoted field, "" still doubled
  FieldEnd end = FieldEnd::FileEnd;
  size_t line = 0;  // where the field starts
};

// A table keeps where every 64th row starts, and its line: finding a row reads 63 rows at
// most.
constexpr uint32_t kRowsPerPlace = 64;

// Lines are physical lines (LF), also inside quotes, from 1.
int lineNumber(size_t line) {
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

char findSeparator(std::string_view text, size_t position) {
  bool quoted = false;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c == kQuote) {
      quoted = !quoted;
    } else if (!quoted && c == '\n') {
      break;
    } else if (!quoted && kSeparators.find(c) != std::string_view::npos) {
      return c;
    }
  }
  return kDefaultSeparator;
}

const KeyName* findKeyName(std::string_view cell) {
  const auto found =
      std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                   [cell](const KeyName& k) { return equalCaseBlind(k.name, cell); });
  return found == std::end(kKeyNames) ? nullptr : found;
}

// A header cell as columns are told apart: names in any case, but a USERDEVICE name as it
// stands, since the area keeps Room and ROOM as two pairs.
std::string columnIdentity(std::string_view cell) {
  const size_t dot = cell.find('.');
  const bool userDevice =
      dot != std::string_view::npos && equalCaseBlind(cell.substr(0, dot), "USERDEVICE");
  std::string identity;
  identity.reserve(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    identity += userDevice && i > dot ? cell[i] : upperAscii(cell[i]);
  }
  return identity;
}

bool readHeader(FieldScanner& scanner, std::vector<std::string>& header, TableKey& key,
                TableProblem& problem) {
  const int line = lineNumber(scanner.line());
  const bool scanned = scanRow(scanner, problem, [&header](size_t, const Field& field) {
    header.push_back(undoQuotes(trimBlanks(field.content)));
  });
  if (!scanned) return false;
  const KeyName* name = findKeyName(header.front());
  if (name == nullptr)
    return refuse(problem, line, "the first column must be SERIAL or COMPUTERNAME");
  key = name->key;
  std::unordered_map<std::string, size_t> columns;
  columns.reserve(header.size());
  for (size_t column = 1; column <= header.size(); ++column) {
    const std::string& cell = header[column - 1];
    if (cell.empty()) {
      return refuse(problem, line, "field " + std::to_string(column) + " of the header is empty");
    }
    const auto [earlier, added] = columns.try_emplace(columnIdentity(cell), column);
    if (!added) {
      return refuse(problem, line,
                    "the header '" + cell + "' appears twice (fields " +
                        std::to_string(earlier->second) + " and " + std::to_string(column) + ")");
    }
  }
  return true;
}

// Checks one row and gives its key as it is kept.
// With `cells`, also gives the row's cells, quotes undone (one per header cell, or more).
bool readRow(FieldScanner& scanner, size_t headerSize, std::string_view& key, TableProblem& problem,
             std::vector<std::optional<std::string>>* cells = nullptr,
             FieldError* failed = nullptr) {
  const int line = lineNumber(scanner.line());
  size_t fields = 0;
  const auto onField = [&](size_t column, const Field& field) {
    if (column == 1) key = trimBlanks(field.content);
    fields = column;
    if (cells == nullptr) return;
    if (cells->size() < column) cells->resize(column);
    (*cells)[column - 1] = undoQuotes(field.content);
  };
  const bool scanned = scanRow(scanner, problem, onField, failed);
  if (!scanned) return false;
  if (fields > headerSize) {
    return refuse(problem, line,
                  "row has " + std::to_string(fields) + " fields, the header has " +
                      std::to_string(headerSize));
  }
  if (key.empty()) return refuse(problem, line, "the key is empty");
  return true;
}

bool isUtf16(std::string_view bytes) {
  return std::any_of(std::begin(kUtf16ByteOrderMarks), std::end(kUtf16ByteOrderMarks),
                     [bytes](std::string_view mark) { return bytes.starts_with(mark); });
}

// Most tables are ASCII: a block at a time (a loop the compiler makes a vector one) up to
// the block of the first byte above 0x7F, which starts a character, and from there the
// whole check.
bool isUtf8Text(std::string_view text) {
  constexpr size_t kBlock = 4096;
  size_t at = 0;
  for (; text.size() - at >= kBlock; at += kBlock) {
    unsigned char bits = 0;
    for (size_t i = at; i < at + kBlock; ++i) bits |= static_cast<unsigned char>(text[i]);
    if ((bits & 0x80) != 0) break;
  }
  while (at < text.size() && (text[at] & 0x80) == 0) ++at;
  return at == text.size() || isValidUtf8(text.substr(at));
}

// The table's text in UTF-8: as it stands after a UTF-8 byte order mark, or when it is valid
// UTF-8; otherwise it is in the ANSI code page, and converted once, here. The bytes are kept
// (moved in, not copied, when they are UTF-8 already).
bool takeTableText(FileBytes bytes, std::shared_ptr<const FileBytes>& kept, std::string_view& text,
                   TableProblem& problem) {
  if (isUtf16(bytes.view())) {
    return refuse(problem, 1, "the table is UTF-16 text, not UTF-8 or ASCII");
  }
  const std::string_view view = bytes.view();
  if (!view.starts_with(kByteOrderMark) && !isUtf8Text(view)) {
    const std::string utf8 = utf8FromAnsi(view);
    FileBytes converted(utf8.size());
    std::copy(utf8.begin(), utf8.end(), converted.data());
    bytes = std::move(converted);
  }
  kept = std::make_shared<const FileBytes>(std::move(bytes));
  text = kept->view();
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return true;
}

// Orders a run of keys, whose hashes share their top byte, by hash (rows of one hash in no
// particular order): by the other three bytes, a byte at a time, or as a comparison sort
// when they are few. `spare` holds as many keys as the run.
template <typename Key>
void sortByHash(std::vector<Key>& keys, std::vector<Key>& spare) {
  constexpr size_t kFewKeys = 64;
  if (keys.size() <= kFewKeys) {
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.hash < b.hash; });
    return;
  }
  Key* from = keys.data();
  Key* to = spare.data();
  for (unsigned shift = 0; shift < 24; shift += 8) {
    std::array<size_t, 256> starts{};
    for (size_t i = 0; i < keys.size(); ++i) ++starts[(from[i].hash >> shift) & 0xFF];
    size_t start = 0;
    for (size_t& n : starts) start += std::exchange(n, start);
    for (size_t i = 0; i < keys.size(); ++i) to[starts[(from[i].hash >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  std::copy_n(from, keys.size(), keys.data());  // three passes end in the spare
}

// std::popcount is a library call where the processor has no POPCNT (x86-64 before SSE4.2).
size_t countBits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
}

uint64_t prefixXor(uint64_t bits) {
  for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// Bits `from` to 63; none when `from` is 64.
uint64_t bitsFrom(size_t from) { return from >= 64 ? 0 : ~uint64_t{0} << from; }
// Bits 0 to `to`, `to` included.
uint64_t bitsUpTo(size_t to) { return to >= 63 ? ~uint64_t{0} : (uint64_t{2} << to) - 1; }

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

}  // namespace

Table::RowPlace Table::placeOf(uint32_t row) const {
  const RowPlace& marked = places_[row / kRowsPerPlace];
  FieldScanner scanner(text_, separator_, marked.start, marked.line);
  TableProblem unused;  // the rows were checked when the table was read
  for (uint32_t rows = row % kRowsPerPlace; rows > 0; --rows) {
    scanRow(scanner, unused, [](size_t, const Field&) {});
    scanner.skipBlankLines();
  }
  return {scanner.position(), scanner.line()};
}

std::string_view Table::keyAt(size_t start) const {
  FieldScanner scanner(text_, separator_, start);
  Field field;
  scanner.next(field);  // the row was checked when the table was read
  return trimBlanks(field.content);
}

bool Table::findRepeatedKey(uint32_t& row, uint32_t& earlier) const {
  bool found = false;
  std::vector<uint32_t> rows;      // of one hash, in file order
  std::vector<uint32_t> distinct;  // the first row of each key among them
  for (const std::vector<RowKey>& keys : keys_) {
    for (size_t first = 0, end = 0; first < keys.size(); first = end) {
      end = first + 1;
      while (end < keys.size() && keys[end].hash == keys[first].hash) ++end;
      if (end - first == 1) continue;  // a hash of one row: its key stands once
      rows.clear();
      for (size_t i = first; i < end; ++i) rows.push_back(keys[i].row);
      std::sort(rows.begin(), rows.end());
      distinct.clear();
      for (const uint32_t candidate : rows) {
        if (found && candidate >= row) break;
        const std::string_view key = keyAt(placeOf(candidate).start);
        const auto same = std::find_if(distinct.begin(), distinct.end(), [&](uint32_t other) {
          return sameKey(keyAt(placeOf(other).start), key);
        });
        if (same == distinct.end()) {
          distinct.push_back(candidate);
          continue;
        }
        found = true;
        row = candidate;
        earlier = *same;
        break;
      }
    }
  }
  return found;
}

bool Table::findRow(std::string_view key, TableRow& row) const {
  const std::string kept = doubleQuotes(trimBlanks(key));
  const uint32_t hash = keyHash(kept, kept.size());
  const std::vector<RowKey>& keys = keys_[hash >> 24];
  auto candidate = std::lower_bound(keys.begin(), keys.end(), hash,
                                    [](const RowKey& k, uint32_t h) { return k.hash < h; });
  for (; candidate != keys.end() && candidate->hash == hash; ++candidate) {
    const RowPlace place = placeOf(candidate->row);
    if (!sameKey(keyAt(place.start), kept)) continue;
    TableRow result{lineNumber(place.line),
                    std::vector<std::optional<std::string>>(header_.size())};
    FieldScanner scanner(text_, separator_, place.start, place.line);
    TableProblem unused;  // the row was checked when the table was read
    scanRow(scanner, unused, [&result](size_t column, const Field& field) {
      result.cells[column - 1] = undoQuotes(field.content);
    });
    row = std::move(result);
    return true;
  }
  return false;
}

bool Table::forEachRow(const std::function<bool(const TableRow& row)>& onRow) const {
  if (rows_ == 0) return true;
  FieldScanner scanner(text_, separator_, places_.front().start, places_.front().line);
  TableProblem unused;  // the rows were checked when the table was read
  for (size_t row = 0; row < rows_; ++row) {
    TableRow result{lineNumber(scanner.line()),
                    std::vector<std::optional<std::string>>(header_.size())};
    scanRow(scanner, unused, [&result](size_t column, const Field& field) {
      result.cells[column - 1] = undoQuotes(field.content);
    });
    if (!onRow(result)) return false;
    scanner.skipBlankLines();
  }
  return true;
}

// Once some rows are read, room for as many more as the rest of the text seems to hold,
// and a quarter more: a large table's row index then grows without copies, and room it
// leaves unused is never touched.
constexpr size_t kRowsBeforeReserving = 64;

void Table::reserveRows(size_t readUpTo) {
  const size_t rowSize = std::max<size_t>(1, (readUpTo - places_.front().start) / rows_);
  const size_t rows = rows_ + (text_.size() - readUpTo) / rowSize * 5 / 4;
  for (std::vector<RowKey>& keys : keys_) keys.reserve(rows / keys_.size() + 64);
  places_.reserve(rows / kRowsPerPlace + 1);
}

template <typename LineOf>
bool Table::addRow(size_t start, std::string_view key, LineOf lineOf, TableProblem& problem) {
  const size_t row = rows_;
  if (row == std::numeric_limits<uint32_t>::max()) {
    return refuse(problem, lineNumber(lineOf()), "the table has more rows than can be read");
  }
  if (row % kRowsPerPlace == 0) places_.push_back({start, lineOf()});
  if (row == kRowsBeforeReserving) reserveRows(start);
  // The key stands in the text: the bytes after it may be read.
  const size_t readable = static_cast<size_t>(text_.data() + text_.size() - key.data());
  const uint32_t hash = keyHash(key, readable);
  keys_[hash >> 24].push_back({hash, static_cast<uint32_t>(row)});
  ++rows_;
  return true;
}

bool readTable(std::string_view bytes, Table& table, TableProblem& problem,
               const HeaderCheck& checkHeader, TableScan scan) {
  FileBytes copy(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.data());
  return readTable(std::move(copy), table, problem, checkHeader, scan);
}

bool readTable(FileBytes bytes, Table& table, TableProblem& problem, const HeaderCheck& checkHeader,
               TableScan scan) {
  Table read;
  if (!takeTableText(std::move(bytes), read.bytes_, read.text_, problem)) return false;
  const std::string_view text = read.text_;
  FieldScanner blanks(text, kDefaultSeparator);
  if (!blanks.skipBlankLines()) return refuse(problem, 1, "the table has no header row");
  read.separator_ = findSeparator(text, blanks.position());
  FieldScanner scanner(text, read.separator_, blanks.position(), blanks.line());
  read.headerLine_ = lineNumber(scanner.line());
  if (!readHeader(scanner, read.header_, read.key_, problem)) return false;
  if (checkHeader) {
    std::string what = checkHeader(read.header_);
    if (!what.empty()) return refuse(problem, read.headerLine_, std::move(what));
  }
  // Rows are checked one by one; that a key stands twice is found once they are all read,
  // and is the first fault when its row comes before a row that is not valid. Blocks of
  // rows are read from the masks of their bytes, the others field by field.
  TableProblem rowProblem;
  bool rowsValid = true;
  const auto addRow = [&read, &rowProblem](size_t start, std::string_view key, auto lineOf) {
    return read.addRow(start, key, lineOf, rowProblem);
  };
  for (;;) {
    if (scan == TableScan::Blocks) {
      size_t position = scanner.position(), line = scanner.line();
      readRowsInBlocks(text, read.separator_, read.header_.size(), position, line, addRow);
      if (position != scanner.position()) {
        scanner = FieldScanner(text, read.separator_, position, line);
      }
    }
    if (!scanner.skipBlankLines()) break;
    const size_t start = scanner.position();
    const size_t line = scanner.line();
    std::string_view key;
    if (!readRow(scanner, read.header_.size(), key, rowProblem) ||
        !addRow(start, key, [line] { return line; })) {
      rowsValid = false;
      break;
    }
  }
  size_t longest = 0;
  for (const std::vector<Table::RowKey>& keys : read.keys_)
    longest = std::max(longest, keys.size());
  std::vector<Table::RowKey> spare(longest);
  for (std::vector<Table::RowKey>& keys : read.keys_) sortByHash(keys, spare);
  uint32_t row = 0, earlier = 0;
  if (read.findRepeatedKey(row, earlier)) {
    const Table::RowPlace place = read.placeOf(row);
    return refuse(problem, lineNumber(place.line),
                  "the key '" + undoQuotes(read.keyAt(place.start)) + "' also stands on line " +
                      std::to_string(lineNumber(read.placeOf(earlier).line)));
  }
  if (!rowsValid) {
    problem = std::move(rowProblem);
    return false;
  }
  table = std::move(read);
  return true;
}

// A loop, not find_first_not_of: every row's key is trimmed.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isKeepCell(std::string_view cell) { return equalCaseBlind(cell, kKeepCell); }

bool startsWithTableHeader(std::string_view bytes) {
  std::string text;  // a UTF-16 file's ASCII is its every other byte
  if (isUtf16(bytes)) {
    for (char c : bytes.substr(2)) {
      if (c != '\0') text += c;
    }
    bytes = text;
  }
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  const size_t start = bytes.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return false;
  const size_t end = bytes.find_first_of(",;\t\r\n", start);
  std::string_view cell = trimBlanks(bytes.substr(start, end - start));
  if (cell.size() >= 2 && cell.front() == kQuote && cell.back() == kQuote) {
    cell = trimBlanks(cell.substr(1, cell.size() - 2));
  }
  return findKeyName(cell) != nullptr;
}

TableCheck checkEveryRow(FileBytes bytes, const HeaderCheck& checkHeader, const RowCheck& onRow,
                         const std::function<void(const TableProblem&)>& onProblem) {
  TableCheck check;
  TableProblem problem;
  std::shared_ptr<const FileBytes> kept;
  std::string_view text;
  const auto fault = [&problem, &onProblem, &check] {
    onProblem(problem);
    check.header.clear();
    return check;
  };
  if (!takeTableText(std::move(bytes), kept, text, problem)) return fault();
  FieldScanner blanks(text, kDefaultSeparator);
  if (!blanks.skipBlankLines()) {
    refuse(problem, 1, "the table has no header row");
    return fault();
  }
  const char separator = findSeparator(text, blanks.position());
  FieldScanner scanner(text, separator, blanks.position(), blanks.line());
  const int headerLine = lineNumber(scanner.line());
  TableKey key{};
  if (!readHeader(scanner, check.header, key, problem)) return fault();
  if (checkHeader) {
    std::string what = checkHeader(check.header);
    if (!what.empty()) {
      refuse(problem, headerLine, std::move(what));
      return fault();
    }
  }
  // The first line of each key, by its folded form.
  std::unordered_map<std::string, int> lines;
  while (scanner.skipBlankLines()) {
    ++check.rows;
    const int line = lineNumber(scanner.line());
    std::string_view rowKey;
    TableRow row{line, {}};
    FieldError failed = FieldError::None;
    if (!readRow(scanner, check.header.size(), rowKey, problem, &row.cells, &failed)) {
      onProblem(problem);
      if (failed == FieldError::OpenQuote) break;
      if (failed != FieldError::None) scanner.skipPastLineEnd();
      continue;
    }
    const auto [first, added] = lines.try_emplace(foldKeyCase(rowKey), line);
    if (!added) {
      onProblem({line, "the key '" + undoQuotes(rowKey) + "' also stands on line " +
                           std::to_string(first->second)});
      continue;
    }
    row.cells.resize(check.header.size());
    onRow(check.header, row);
  }
  return check;
}

}  // namespace orvelt
