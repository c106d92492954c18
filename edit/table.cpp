#include "edit/table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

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
  int line = 0;  // where the field starts
};

// Walks the text field by field, counting physical lines (LF), also inside quotes.
class FieldScanner {
 public:
  explicit FieldScanner(std::string_view text, size_t position = 0, int line = 1)
      : text_(text), position_(position), line_(line) {
    setSeparator(kDefaultSeparator);
  }

  void setSeparator(char separator) {
    separator_ = separator;
    endsUnquoted_.fill(false);
    for (char c : {separator, '\n', '\r', kQuote}) endsUnquoted_[static_cast<unsigned char>(c)] = true;
  }
  size_t position() const { return position_; }
  int line() const { return line_; }

  // Skips rows with nothing or only a CR in them; false at the end of the text.
  bool skipBlankLines() {
    while (position_ < text_.size() && atLineEnd()) skipLineEnd();
    return position_ < text_.size();
  }

  FieldError next(Field& field) {
    field.line = line_;
    if (position_ < text_.size() && text_[position_] == kQuote) return nextQuoted(field);
    const size_t start = position_;
    while (position_ < text_.size() && !endsUnquoted(text_[position_])) ++position_;
    field.content = text_.substr(start, position_ - start);
    if (position_ < text_.size() && text_[position_] == kQuote) return FieldError::QuoteInside;
    return endField(field);
  }

 private:
  bool endsUnquoted(char c) const { return endsUnquoted_[static_cast<unsigned char>(c)]; }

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

  FieldError nextQuoted(Field& field) {
    const size_t start = ++position_;
    for (;;) {
      const size_t quote = text_.find(kQuote, position_);
      if (quote == std::string_view::npos) return FieldError::OpenQuote;
      line_ += static_cast<int>(std::count(text_.data() + position_, text_.data() + quote, '\n'));
      position_ = quote + 1;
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
  size_t position_;
  int line_;
  char separator_ = kDefaultSeparator;
  std::array<bool, 256> endsUnquoted_{};
};

// Calls onField(column, field), columns from 1, for each field of the row that starts at
// the scanner's position.
template <typename OnField>
bool scanRow(FieldScanner& scanner, TableProblem& problem, OnField onField) {
  const int rowLine = scanner.line();
  size_t column = 0;
  Field field;
  do {
    ++column;
    const FieldError error = scanner.next(field);
    if (error != FieldError::None) {
      return refuse(problem, error == FieldError::OpenQuote ? field.line : rowLine,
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
  const int line = scanner.line();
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
  const int line = scanner.line();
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

}  // namespace

const Table::Row* Table::findKey(std::string_view key, uint32_t hash) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i].row != 0; i = (i + 1) & mask) {
    const Row& row = rows_[slots_[i].row - 1];
    if (slots_[i].hash == hash && equalCaseBlind(row.key, key)) return &row;
  }
  return nullptr;
}

void Table::addSlot(uint32_t hash, uint32_t row) {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].row != 0) i = (i + 1) & mask;
  slots_[i] = Slot{hash, row};
}

bool Table::addRow(const Row& row, const Row*& earlier) {
  earlier = findKey(row.key, row.hash);
  if (earlier != nullptr) return false;
  rows_.push_back(row);
  if (2 * rows_.size() > slots_.size()) {
    constexpr size_t kFirstSlots = 64;
    slots_.assign(std::max(kFirstSlots, 2 * slots_.size()), Slot{});
    for (size_t i = 0; i < rows_.size(); ++i) addSlot(rows_[i].hash, static_cast<uint32_t>(i + 1));
  } else {
    addSlot(row.hash, static_cast<uint32_t>(rows_.size()));
  }
  return true;
}

bool Table::findRow(std::string_view key, TableRow& row) const {
  const std::string kept = doubleQuotes(trimBlanks(key));
  const Row* found = findKey(kept, hashCaseBlind(kept));
  if (found == nullptr) return false;
  FieldScanner scanner(*text_, found->offset, found->line);
  scanner.setSeparator(separator_);
  TableRow result{found->line, std::vector<std::optional<std::string>>(header_.size())};
  // The row was checked when the table was read.
  TableProblem unused;
  scanRow(scanner, unused, [&result](size_t column, const Field& field) {
    result.cells[column - 1] = undoQuotes(field.content);
  });
  row = std::move(result);
  return true;
}

bool readTable(std::string_view bytes, Table& table, TableProblem& problem,
               const HeaderCheck& checkHeader) {
  if (isUtf16(bytes)) return refuse(problem, 1, "the table is UTF-16 text, not UTF-8 or ASCII");
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  Table read;
  read.text_ = std::make_shared<const std::string>(bytes);
  const std::string_view text = *read.text_;
  FieldScanner scanner(text);
  if (!scanner.skipBlankLines()) return refuse(problem, 1, "the table has no header row");
  read.separator_ = findSeparator(text, scanner.position());
  scanner.setSeparator(read.separator_);
  read.headerLine_ = scanner.line();
  if (!readHeader(scanner, read.header_, read.key_, problem)) return false;
  if (checkHeader) {
    std::string what = checkHeader(read.header_);
    if (!what.empty()) return refuse(problem, read.headerLine_, std::move(what));
  }
  while (scanner.skipBlankLines()) {
    Table::Row row{{}, scanner.position(), scanner.line(), 0};
    if (!readRow(scanner, read.header_.size(), row.key, problem)) return false;
    row.hash = hashCaseBlind(row.key);
    const Table::Row* earlier = nullptr;
    if (!read.addRow(row, earlier)) {
      return refuse(problem, row.line,
                    "the key '" + undoQuotes(row.key) + "' also stands on line " +
                        std::to_string(earlier->line));
    }
  }
  table = std::move(read);
  return true;
}

}  // namespace orvelt
