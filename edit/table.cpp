#include "edit/table.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "area/code_page.h"
#include "area/utf8.h"
#include "edit/safe_text.h"
#include "edit/table_scan.h"

namespace orvelt {
namespace {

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

// A table keeps where every 64th row starts, and its line: finding a row reads 63 rows at
// most.
constexpr uint32_t kRowsPerPlace = 64;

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

// Whether two cells are one column as columnIdentity tells them apart, without making it: a
// merge reads a header for each of a fleet's files.
bool sameColumn(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const size_t dot = a.find('.');
  const bool userDevice =
      dot != std::string_view::npos && equalCaseBlind(a.substr(0, dot), "USERDEVICE");
  for (size_t i = 0; i < a.size(); ++i) {
    if (userDevice && i > dot ? a[i] != b[i] : upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// A header of a few columns has each compared with those before it, a larger one has its
// columns looked up.
constexpr size_t kFewColumns = 64;

bool readHeader(FieldScanner& scanner, std::vector<std::string>& header, TableKey& key,
                TableProblem& problem, size_t& fields) {
  const int line = lineNumber(scanner.line());
  const bool scanned = scanRow(scanner, problem, [&header](size_t, const Field& field) {
    header.push_back(undoQuotes(trimBlanks(field.content)));
  });
  if (!scanned) return false;
  fields = header.size();
  // A spreadsheet's formatted but empty columns: their rows must be empty too.
  while (header.size() > 1 && header.back().empty()) header.pop_back();
  const KeyName* name = findKeyName(header.front());
  if (name == nullptr)
    return refuse(problem, line, "the first column must be SERIAL or COMPUTERNAME");
  key = name->key;
  std::unordered_map<std::string, size_t> columns;
  if (header.size() > kFewColumns) columns.reserve(header.size());
  for (size_t column = 1; column <= header.size(); ++column) {
    const std::string& cell = header[column - 1];
    if (cell.empty()) {
      return refuse(problem, line, "field " + std::to_string(column) + " of the header is empty");
    }
    size_t earlier = 0;
    if (header.size() <= kFewColumns) {
      for (size_t other = 1; other < column && earlier == 0; ++other) {
        if (sameColumn(header[other - 1], cell)) earlier = other;
      }
    } else if (const auto [first, added] = columns.try_emplace(columnIdentity(cell), column);
               !added) {
      earlier = first->second;
    }
    if (earlier != 0) {
      return refuse(problem, line,
                    "the header " + quotedUtf8(cell) + " appears twice (fields " +
                        std::to_string(earlier) + " and " + std::to_string(column) + ")");
    }
  }
  return true;
}

enum class RowRead { Row, Blank, Refused };

// Where the header's columns end (its last cells that are empty left out) and how many
// fields its line has: a row may have as many, but holds nothing after the columns.
struct HeaderShape {
  size_t columns = 0;
  size_t fields = 0;
};

// Checks one row and gives its key as it is kept. A row whose every cell is empty (after
// its quotes) is blank, as an empty line is. With `cells`, also gives the row's cells,
// quotes undone (one per header column, or fewer).
RowRead readRow(FieldScanner& scanner, HeaderShape shape, std::string_view& key,
                TableProblem& problem, std::vector<std::optional<std::string>>* cells = nullptr,
                FieldError* failed = nullptr) {
  const int line = lineNumber(scanner.line());
  size_t fields = 0;
  size_t valueBeyond = 0;  // the first field after the columns that holds something
  bool blank = true;
  const auto onField = [&](size_t column, const Field& field) {
    if (column == 1) key = trimBlanks(field.content);
    fields = column;
    if (!field.content.empty()) {
      blank = false;
      if (column > shape.columns && valueBeyond == 0) valueBeyond = column;
    }
    if (cells == nullptr || column > shape.columns) return;
    if (cells->size() < column) cells->resize(column);
    std::optional<std::string>& cell = (*cells)[column - 1];
    if (!cell) cell.emplace();
    undoQuotes(field.content, *cell);
  };
  if (!scanRow(scanner, problem, onField, failed)) return RowRead::Refused;
  // The cells of the row before, where this row ends sooner, are not given.
  if (cells != nullptr) {
    for (size_t column = fields; column < cells->size(); ++column) (*cells)[column].reset();
  }
  if (blank) return RowRead::Blank;
  if (fields > shape.fields) {
    refuse(problem, line,
           "row has " + std::to_string(fields) + " fields, the header has " +
               std::to_string(shape.fields));
    return RowRead::Refused;
  }
  if (key.empty()) {
    refuse(problem, line, "the key is empty");
    return RowRead::Refused;
  }
  if (valueBeyond != 0) {
    refuse(problem, line,
           "field " + std::to_string(valueBeyond) + " holds a value, but the header's field " +
               std::to_string(valueBeyond) + " is empty");
    return RowRead::Refused;
  }
  return RowRead::Row;
}

// Past the blank rows from where the scanner stands: empty lines, and rows of empty cells
// (only a row whose key is empty can be one). False at the end of the text.
bool skipBlankRows(FieldScanner& scanner, std::string_view text, char separator) {
  for (;;) {
    if (!scanner.skipBlankLines()) return false;
    const char first = text[scanner.position()];
    if (first != separator && first != kQuote) return true;
    FieldScanner ahead = scanner;
    TableProblem unused;
    bool blank = true;
    const bool scanned = scanRow(ahead, unused, [&blank](size_t, const Field& field) {
      blank = blank && field.content.empty();
    });
    if (!scanned || !blank) return true;
    scanner = ahead;
  }
}

// Where the header's line starts: after the lines before it that are empty or hold only
// separators and quotes (a spreadsheet's empty rows), counted in `line`; the text's size
// when no other line follows.
size_t headerStart(std::string_view text, size_t& line) {
  size_t start = 0;
  line = 1;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view content = text.substr(start, end - start);
    if (content.find_first_not_of(",;\t\"\r") != std::string_view::npos) return start;
    if (end == text.size()) break;
    start = end + 1;
    ++line;
  }
  return text.size();
}

// The header of a table's text, read and checked; `scanner` then stands at its first row.
struct TableHead {
  char separator = kDefaultSeparator;
  int line = 0;
  std::vector<std::string> header;
  TableKey key = TableKey::Serial;
  HeaderShape shape;
};
std::optional<FieldScanner> readTableHead(std::string_view text, TableHead& head,
                                          TableProblem& problem, const HeaderCheck& checkHeader) {
  size_t line = 1;
  const size_t start = headerStart(text, line);
  if (start == text.size()) {
    refuse(problem, 1, "the table has no header row");
    return std::nullopt;
  }
  head.separator = findSeparator(text, start);
  FieldScanner scanner(text, head.separator, start, line);
  head.line = lineNumber(line);
  size_t fields = 0;
  if (!readHeader(scanner, head.header, head.key, problem, fields)) return std::nullopt;
  head.shape = {head.header.size(), fields};
  if (checkHeader) {
    std::string what = checkHeader(head.header);
    if (!what.empty()) {
      refuse(problem, head.line, std::move(what));
      return std::nullopt;
    }
  }
  return scanner;
}

// With a byte order mark, or without one: ASCII in UTF-16 has a zero byte in every
// character, and no table of UTF-8 or a code page starts with one.
bool isUtf16(std::string_view bytes) {
  if (std::any_of(std::begin(kUtf16ByteOrderMarks), std::end(kUtf16ByteOrderMarks),
                  [bytes](std::string_view mark) { return bytes.starts_with(mark); })) {
    return true;
  }
  return bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0');
}

// Where a text first holds a byte that is not UTF-8, and where a character of several bytes
// of UTF-8; npos for none. Most of a table is ASCII, skipped a block at a time up to each
// byte above 0x7F.
struct Utf8Places {
  size_t notUtf8 = std::string_view::npos;
  size_t character = std::string_view::npos;
};
Utf8Places findUtf8Places(std::string_view text) {
  Utf8Places places;
  for (size_t at = endOfAscii(text, 0); at < text.size(); at = endOfAscii(text, at)) {
    const size_t start = at;
    char32_t c = 0;
    if (decodeUtf8(text, at, c)) {
      if (places.character == std::string_view::npos) places.character = start;
    } else {
      if (places.notUtf8 == std::string_view::npos) places.notUtf8 = start;
      at = start + 1;
    }
    if (places.notUtf8 != std::string_view::npos && places.character != std::string_view::npos) {
      break;
    }
  }
  return places;
}

// The line of a byte of the text, from 1.
int lineAt(std::string_view text, size_t position) {
  return lineNumber(1 + static_cast<size_t>(std::count(
                            text.begin(), text.begin() + static_cast<long>(position), '\n')));
}

// The table's text in UTF-8: as it stands after a UTF-8 byte order mark, or when it decodes
// as UTF-8; a text of UTF-8 characters and bytes that are not UTF-8 is in no one encoding;
// any other is in the ANSI code page, and converted once, here. The bytes are kept (moved
// in, not copied, when they are UTF-8 already).
bool takeTableText(FileBytes bytes, std::shared_ptr<const FileBytes>& kept, std::string_view& text,
                   TableEncoding& encoding, TableProblem& problem) {
  if (isUtf16(bytes.view())) {
    encoding = TableEncoding::Utf16;
    return refuse(problem, 1, "the table is UTF-16 text, not UTF-8 or ASCII");
  }
  std::string_view view = bytes.view();
  const bool marked = view.starts_with(kByteOrderMark);
  if (marked) view.remove_prefix(kByteOrderMark.size());
  const Utf8Places places = findUtf8Places(view);
  encoding = TableEncoding::Utf8;
  if (places.notUtf8 != std::string_view::npos) {
    const int line = lineAt(view, places.notUtf8);
    if (marked) {
      return refuse(problem, line,
                    "the line is not UTF-8, though the table starts with UTF-8's byte order mark");
    }
    if (places.character != std::string_view::npos) {
      encoding = TableEncoding::Mixed;
      problem = TableProblem{line, {}, lineAt(view, places.character)};
      return false;
    }
    encoding = TableEncoding::Ansi;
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

// The first line of each key, by its folded form: slots of a hash, a line and where the key
// stands in one store of keys, probed in turn. A table of a large fleet checks every row's
// key here, and a map's buckets and nodes cost a cache miss or two each.
class KeyLines {
 public:
  // Room for `keys` without growing.
  void reserve(size_t keys) {
    size_t slots = 64;
    while (slots < keys * 2) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }
  // Fetches the slot where `folded` would be looked for first, so that a key guessed ahead
  // is found without waiting for memory: a large table's slots are far apart.
  void prefetch(std::string_view folded) const {
    if (slots_.empty()) return;
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(folded));
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // The line where the key stood first; `line` itself, kept, when it did not stand before.
  int firstLine(std::string_view folded, int line) {
    if ((used_ + 1) * 2 > slots_.size()) rehash(std::max<size_t>(64, slots_.size() * 2));
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(folded));
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.line == 0) {
        slot = {hash, static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(folded.size()),
                line};
        keys_.append(folded);
        ++used_;
        return line;
      }
      if (slot.hash == hash && std::string_view(keys_).substr(slot.start, slot.size) == folded) {
        return slot.line;
      }
    }
  }

 private:
  // Sixteen bytes: the folded keys of a table of at most 256 MiB take far less than 4 GiB.
  struct Slot {
    uint32_t hash = 0;
    uint32_t start = 0;  // in keys_
    uint32_t size = 0;
    int line = 0;  // 0: empty (lines count from 1)
  };
  void rehash(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.line == 0) continue;
      for (size_t at = slot.hash & (slots - 1);; at = (at + 1) & (slots - 1)) {
        if (slots_[at].line != 0) continue;
        slots_[at] = slot;
        break;
      }
    }
  }
  std::vector<Slot> slots_;
  std::string keys_;
  size_t used_ = 0;
};

}  // namespace

Table::RowPlace Table::placeOf(uint32_t row) const {
  const RowPlace& marked = places_[row / kRowsPerPlace];
  FieldScanner scanner(text_, separator_, marked.start, marked.line);
  TableProblem unused;  // the rows were checked when the table was read
  for (uint32_t rows = row % kRowsPerPlace; rows > 0; --rows) {
    scanRow(scanner, unused, [](size_t, const Field&) {});
    skipBlankRows(scanner, text_, separator_);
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
  return keys_.findRepeated([this](uint32_t r) { return keyAt(placeOf(r).start); }, row, earlier);
}

bool Table::findRow(std::string_view key, TableRow& row) const {
  const std::string kept = doubleQuotes(trimBlanks(key));
  const uint32_t hash = keyHash(kept, kept.size());
  for (const KeyIndex::RowKey& candidate : keys_.rowsWithHash(hash)) {
    const RowPlace place = placeOf(candidate.row);
    if (!sameKey(keyAt(place.start), kept)) continue;
    TableRow result{lineNumber(place.line),
                    std::vector<std::optional<std::string>>(header_.size())};
    FieldScanner scanner(text_, separator_, place.start, place.line);
    TableProblem unused;  // the row was checked when the table was read
    scanRow(scanner, unused, [&result](size_t column, const Field& field) {
      if (column <= result.cells.size()) result.cells[column - 1] = undoQuotes(field.content);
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
      if (column <= result.cells.size()) result.cells[column - 1] = undoQuotes(field.content);
    });
    if (!onRow(result)) return false;
    skipBlankRows(scanner, text_, separator_);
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
  keys_.reserve(rows);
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
  keys_.add(hash, static_cast<uint32_t>(row));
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
  if (!takeTableText(std::move(bytes), read.bytes_, read.text_, read.encoding_, problem)) {
    return false;
  }
  const std::string_view text = read.text_;
  TableHead head;
  std::optional<FieldScanner> afterHeader = readTableHead(text, head, problem, checkHeader);
  if (!afterHeader) return false;
  FieldScanner& scanner = *afterHeader;
  read.separator_ = head.separator;
  read.headerLine_ = head.line;
  read.header_ = std::move(head.header);
  read.key_ = head.key;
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
    const RowRead got = readRow(scanner, head.shape, key, rowProblem);
    if (got == RowRead::Blank) continue;
    if (got == RowRead::Refused || !addRow(start, key, [line] { return line; })) {
      rowsValid = false;
      break;
    }
  }
  read.keys_.sort();
  uint32_t row = 0, earlier = 0;
  if (read.findRepeatedKey(row, earlier)) {
    const Table::RowPlace place = read.placeOf(row);
    return refuse(problem, lineNumber(place.line),
                  "the key " + quotedUtf8(undoQuotes(read.keyAt(place.start))) +
                      " also stands on line " +
                      std::to_string(lineNumber(read.placeOf(earlier).line)));
  }
  if (!rowsValid) {
    problem = std::move(rowProblem);
    return false;
  }
  table = std::move(read);
  return true;
}

std::string tableProblemText(const TableProblem& problem, std::string_view file) {
  const std::string place = std::to_string(problem.line) + " of " + quoted(file);
  if (problem.utf8Line != 0) {
    return "line " + place + " is not UTF-8 although line " + std::to_string(problem.utf8Line) +
           " is: save the table in one encoding";
  }
  return "Line " + place + " is not valid: " + problem.what + ".";
}

std::string tableProblemSentence(const TableProblem& problem, std::string_view file) {
  std::string text = tableProblemText(problem, file);
  if (problem.utf8Line != 0) {
    text.front() = 'L';
    text += '.';
  }
  return text;
}

bool holdsNoText(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (isUtf16(bytes)) bytes.remove_prefix(bytes[0] != '\0' && bytes[1] != '\0' ? 2 : 0);
  return bytes.find_first_not_of(std::string_view(",;\t \"\r\n\0", 9)) == std::string_view::npos;
}

bool isKeepCell(std::string_view cell) { return equalCaseBlind(cell, kKeepCell); }

bool startsWithTableHeader(std::string_view bytes) {
  std::string text;  // a UTF-16 file's ASCII is its every other byte
  if (isUtf16(bytes)) {
    const bool marked = bytes[0] != '\0' && bytes[1] != '\0';
    for (char c : bytes.substr(marked ? 2 : 0)) {
      if (c != '\0') text += c;
    }
    bytes = text;
  }
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  size_t line = 1;
  const size_t start = headerStart(bytes, line);
  if (start == bytes.size()) return false;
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
  if (!takeTableText(std::move(bytes), kept, text, check.encoding, problem)) return fault();
  TableHead head;
  std::optional<FieldScanner> afterHeader = readTableHead(text, head, problem, checkHeader);
  if (!afterHeader) return fault();
  FieldScanner& scanner = *afterHeader;
  check.header = std::move(head.header);
  // The first line of each key, by its folded form; once some rows are read, room for as
  // many as the rest of the text seems to hold, so that a large table's keys are not
  // rehashed again and again.
  KeyLines lines;
  const size_t firstRow = scanner.position();
  TableRow row;  // one for every row, so that its cells' room serves the next
  while (scanner.skipBlankLines()) {
    if (check.rows == kRowsBeforeReserving) {
      const size_t rowSize = std::max<size_t>(1, (scanner.position() - firstRow) / check.rows);
      lines.reserve(check.rows + (text.size() - scanner.position()) / rowSize * 5 / 4);
    }
    const int line = lineNumber(scanner.line());
    std::string_view rowKey;
    row.line = line;
    FieldError failed = FieldError::None;
    const RowRead read = readRow(scanner, head.shape, rowKey, problem, &row.cells, &failed);
    if (read == RowRead::Blank) continue;
    ++check.rows;
    if (read == RowRead::Refused) {
      onProblem(problem);
      if (failed == FieldError::OpenQuote) break;
      if (failed != FieldError::None) scanner.skipPastLineEnd();
      continue;
    }
    const int first = lines.firstLine(foldKeyCase(rowKey), line);
    if (first != line) {
      onProblem({line, "the key " + quotedUtf8(undoQuotes(rowKey)) + " also stands on line " +
                           std::to_string(first)});
      continue;
    }
    row.cells.resize(check.header.size());
    // The next row's key as its first field most likely stands (unquoted, up to the
    // separator), its slot fetched while this row is checked; a wrong guess costs nothing
    // but the fetch.
    const std::string_view rest = text.substr(std::min(scanner.position(), text.size()), 64);
    const char ends[] = {head.separator, '\r', '\n', '\0'};
    const size_t end = rest.find_first_of(std::string_view(ends, 3));
    if (end != std::string_view::npos && end > 0 && rest[0] != kQuote) {
      lines.prefetch(foldKeyCase(rest.substr(0, end)));
    }
    onRow(check.header, row);
  }
  return check;
}

}  // namespace orvelt
