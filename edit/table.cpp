#include "edit/table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "edit/field_search.h"

namespace orvelt {
namespace {

constexpr char kQuote = '"';
constexpr char kDefaultSeparator = ',';
// The header's leftmost of these, outside quotes, separates the fields.
constexpr std::string_view kSeparators = ",;\t";
constexpr std::string_view kBlanks = " \t";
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
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

// FNV-1a over the upper-cased bytes, then mixed so that the low bits, which pick the slot,
// depend on every byte: serial numbers often differ only in their last digits.
uint32_t hashCaseBlind(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(upperAscii(c));
    hash *= 16777619u;
  }
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  return hash ^ (hash >> 16);
}

struct CaseBlindHash {
  size_t operator()(std::string_view text) const { return hashCaseBlind(text); }
};
struct CaseBlindEqual {
  bool operator()(std::string_view a, std::string_view b) const { return equalCaseBlind(a, b); }
};

std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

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

// Lines are physical lines (LF), also inside quotes, from 1. A table keeps the line of every
// 64th row: finding the line of a row counts the LFs of 63 rows at most.
constexpr size_t kRowsPerLineMark = 64;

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
    field.content = text_.substr(start, position_ - start);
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
    field.content = text_.substr(start, position_ - 1 - start);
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
bool scanRow(FieldScanner& scanner, TableProblem& problem, OnField onField) {
  const size_t rowLine = scanner.line();
  size_t column = 0;
  Field field;
  do {
    ++column;
    const FieldError error = scanner.next(field);
    if (error != FieldError::None) {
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
  const auto found = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                  [cell](const KeyName& k) { return equalCaseBlind(k.name, cell); });
  return found == std::end(kKeyNames) ? nullptr : found;
}

bool readHeader(FieldScanner& scanner, std::vector<std::string>& header, TableKey& key,
                TableProblem& problem) {
  const int line = lineNumber(scanner.line());
  const bool scanned = scanRow(scanner, problem, [&header](size_t, const Field& field) {
    header.push_back(undoQuotes(trimBlanks(field.content)));
  });
  if (!scanned) return false;
  const KeyName* name = findKeyName(header.front());
  if (name == nullptr) return refuse(problem, line, "the first column must be SERIAL or COMPUTERNAME");
  key = name->key;
  std::unordered_map<std::string_view, size_t, CaseBlindHash, CaseBlindEqual> columns;
  columns.reserve(header.size());
  for (size_t column = 1; column <= header.size(); ++column) {
    const std::string& cell = header[column - 1];
    if (cell.empty()) {
      return refuse(problem, line, "field " + std::to_string(column) + " of the header is empty");
    }
    const auto [earlier, added] = columns.try_emplace(cell, column);
    if (!added) {
      return refuse(problem, line,
                    "the header '" + cell + "' appears twice (fields " +
                        std::to_string(earlier->second) + " and " + std::to_string(column) + ")");
    }
  }
  return true;
}

// Checks one row and gives its key as it is kept.
bool readRow(FieldScanner& scanner, size_t headerSize, std::string_view& key,
             TableProblem& problem) {
  const int line = lineNumber(scanner.line());
  size_t fields = 0;
  const bool scanned = scanRow(scanner, problem, [&](size_t column, const Field& field) {
    if (column == 1) key = trimBlanks(field.content);
    fields = column;
  });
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

// Orders the keys by hash, keeping the order of equal hashes: a byte of the hash at a time,
// four passes over the keys in all, where a comparison sort would take twenty.
template <typename Key>
void sortByHash(std::vector<Key>& keys) {
  std::vector<Key> sorted(keys.size());
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::array<size_t, 256> starts{};
    for (const Key& key : keys) ++starts[(key.hash >> shift) & 0xFF];
    size_t start = 0;
    for (size_t& count : starts) start += std::exchange(count, start);
    for (const Key& key : keys) sorted[starts[(key.hash >> shift) & 0xFF]++] = key;
    keys.swap(sorted);
  }
}

}  // namespace

std::string_view Table::keyOf(uint32_t row) const {
  FieldScanner scanner(text_, separator_, rowStarts_[row]);
  Field field;
  scanner.next(field);  // the row was checked when the table was read
  return trimBlanks(field.content);
}

int Table::lineOf(uint32_t row) const {
  const size_t marked = row / kRowsPerLineMark * kRowsPerLineMark;
  const size_t from = rowStarts_[marked];
  return lineNumber(lineMarks_[row / kRowsPerLineMark] +
                    countLineFeeds(text_.substr(from), rowStarts_[row] - from));
}

bool Table::findRepeatedKey(uint32_t& row, uint32_t& earlier) const {
  bool found = false;
  std::vector<uint32_t> distinct;  // the first row of each key among rows of one hash
  for (size_t first = 0, end = 0; first < keys_.size(); first = end) {
    end = first + 1;
    while (end < keys_.size() && keys_[end].hash == keys_[first].hash) ++end;
    if (end - first == 1) continue;  // a hash of one row: its key stands once
    distinct.clear();
    for (size_t i = first; i < end; ++i) {
      const uint32_t candidate = keys_[i].row;
      if (found && candidate >= row) break;  // rows of one hash come in file order
      const std::string_view key = keyOf(candidate);
      const auto same = std::find_if(distinct.begin(), distinct.end(), [&](uint32_t other) {
        return equalCaseBlind(keyOf(other), key);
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
  return found;
}

bool Table::findRow(std::string_view key, TableRow& row) const {
  const std::string kept = doubleQuotes(trimBlanks(key));
  const uint32_t hash = hashCaseBlind(kept);
  auto candidate = std::lower_bound(keys_.begin(), keys_.end(), hash,
                                    [](const RowKey& k, uint32_t h) { return k.hash < h; });
  for (; candidate != keys_.end() && candidate->hash == hash; ++candidate) {
    if (!equalCaseBlind(keyOf(candidate->row), kept)) continue;
    TableRow result{lineOf(candidate->row),
                    std::vector<std::optional<std::string>>(header_.size())};
    FieldScanner scanner(text_, separator_, rowStarts_[candidate->row]);
    TableProblem unused;  // the row was checked when the table was read
    scanRow(scanner, unused, [&result](size_t column, const Field& field) {
      result.cells[column - 1] = undoQuotes(field.content);
    });
    row = std::move(result);
    return true;
  }
  return false;
}

// Once some rows are read, room for as many more as the rest of the text seems to hold,
// and a quarter more: a large table's row index then grows without copies, and room it
// leaves unused is never touched.
constexpr size_t kRowsBeforeReserving = 64;

void Table::reserveRows(size_t readUpTo) {
  const size_t read = rowStarts_.size();
  const size_t rowSize = std::max<size_t>(1, (readUpTo - rowStarts_.front()) / read);
  const size_t rows = read + (text_.size() - readUpTo) / rowSize * 5 / 4;
  rowStarts_.reserve(rows);
  keys_.reserve(rows);
  lineMarks_.reserve(rows / kRowsPerLineMark + 1);
}

bool readTable(std::string bytes, Table& table, TableProblem& problem,
               const HeaderCheck& checkHeader) {
  if (isUtf16(bytes)) return refuse(problem, 1, "the table is UTF-16 text, not UTF-8 or ASCII");
  Table read;
  read.bytes_ = std::make_shared<const std::string>(std::move(bytes));
  read.text_ = *read.bytes_;
  if (read.text_.starts_with(kByteOrderMark)) read.text_.remove_prefix(kByteOrderMark.size());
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
  // and is the first fault when its row comes before a row that is not valid.
  TableProblem rowProblem;
  bool rowsValid = true;
  while (scanner.skipBlankLines()) {
    const size_t start = scanner.position();
    const size_t line = scanner.line();
    std::string_view key;
    if (!readRow(scanner, read.header_.size(), key, rowProblem)) {
      rowsValid = false;
      break;
    }
    if (read.rowStarts_.size() == std::numeric_limits<uint32_t>::max()) {
      rowsValid = refuse(rowProblem, lineNumber(line), "the table has more rows than can be read");
      break;
    }
    if (read.rowStarts_.size() % kRowsPerLineMark == 0) read.lineMarks_.push_back(line);
    if (read.rowStarts_.size() == kRowsBeforeReserving) read.reserveRows(start);
    read.keys_.push_back({hashCaseBlind(key), static_cast<uint32_t>(read.rowStarts_.size())});
    read.rowStarts_.push_back(start);
  }
  sortByHash(read.keys_);
  uint32_t row = 0, earlier = 0;
  if (read.findRepeatedKey(row, earlier)) {
    return refuse(problem, read.lineOf(row),
                  "the key '" + undoQuotes(read.keyOf(row)) + "' also stands on line " +
                      std::to_string(read.lineOf(earlier)));
  }
  if (!rowsValid) {
    problem = std::move(rowProblem);
    return false;
  }
  table = std::move(read);
  return true;
}

}  // namespace orvelt
