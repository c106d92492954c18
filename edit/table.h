// The fleet table of -set-from-table, as spreadsheets export it: a header row whose first
// cell names the key (SERIAL or COMPUTERNAME), then one row per machine. Reading checks the
// whole table but decodes no cell of a row until that row is asked for: the table keeps the
// file's bytes as they were read, a hash of each row's key, and where every 64th row
// starts, so a table of a large fleet costs little more than its bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/file_bytes.h"
#include "edit/key_index.h"

namespace orvelt {

// Why a table is refused. `what` is lower case without a final period, to follow
// "Line %d of '%s' is not valid: ".
struct TableProblem {
  int line = 0;  // 1-based physical line where the row (or the open quote) starts
  std::string what;
  // Not 0: `line` holds a byte that is not UTF-8, and this line a character of UTF-8.
  int utf8Line = 0;
};

// The problem as -validate's report says it: "Line %d of '%s' is not valid: %s.", or "line
// %d of '%s' is not UTF-8 although line %d is: save the table in one encoding".
std::string tableProblemText(const TableProblem& problem, std::string_view file);
// The same as a sentence of its own: "Line ... encoding."
std::string tableProblemSentence(const TableProblem& problem, std::string_view file);

// What a table was read as: UTF-8 or the ANSI code page; or what it was refused as: UTF-16,
// or UTF-8 and bytes that are not (mixed).
enum class TableEncoding { Utf8, Ansi, Utf16, Mixed };

enum class TableKey { Serial, ComputerName };

// The cell that leaves its field alone anywhere in a row, as a row that ends before its
// column does; in any case, quoted or not, nothing else in it. No spreadsheet makes a
// formula, a number or a date of it, so it survives being opened and saved.
constexpr std::string_view kKeepCell = "<keep>";
bool isKeepCell(std::string_view cell);

// A key or header cell without the blanks (space, TAB) around it, which do not count. A
// loop, not find_first_not_of: every row's key is trimmed.
inline std::string_view trimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

struct TableRow {
  int line = 0;  // where the row starts
  // One per header cell, quotes undone, nothing trimmed; std::nullopt where the row ends
  // before that column (not given), as opposed to an empty cell.
  std::vector<std::optional<std::string>> cells;
};

// What a caller knows of the header cells that the reader does not (which are field
// names): why the header is not valid, or empty.
using HeaderCheck = std::function<std::string(const std::vector<std::string>& header)>;

// Blocks: rows are read 64 bytes at a time where their bytes allow it, else field by field.
// Fields: field by field only, which the reading by blocks must agree with (for tests).
enum class TableScan { Blocks, Fields };

// A table is in one encoding. Its text is UTF-8 after a UTF-8 byte order mark (a byte that
// is not UTF-8 there is refused) or when it decodes as UTF-8; a text that holds characters
// of UTF-8 and bytes that are not UTF-8 is refused; any other is in the ANSI code page, and
// converted to UTF-8 as it is read. UTF-16 is refused, with a byte order mark or without.
// Its keys are compared as Unicode, case-blind (Latin, Greek and Cyrillic letters), never
// converted.
class Table {
 public:
  TableKey key() const { return key_; }
  // The header cells with blanks around them removed; the first is the key's.
  const std::vector<std::string>& header() const { return header_; }
  int headerLine() const { return headerLine_; }
  TableEncoding encoding() const { return encoding_; }
  size_t rowCount() const { return rows_; }
  // Keys (UTF-8) match case-blind, blanks (spaces, TABs) around them ignored.
  bool findRow(std::string_view key, TableRow& row) const;
  // Every row in file order, until `onRow` answers false; false then.
  bool forEachRow(const std::function<bool(const TableRow& row)>& onRow) const;

 private:
  friend bool readTable(FileBytes bytes, Table& table, TableProblem& problem,
                        const HeaderCheck& checkHeader, TableScan scan);

  struct RowPlace {
    size_t start;  // in `text_`
    size_t line;
  };

  // Where the row starts: from the place of the 64th row before it, or of itself.
  RowPlace placeOf(uint32_t row) const;
  // The key of the row that starts there, as it stands between its quotes (a quote still
  // doubled), trimmed.
  std::string_view keyAt(size_t start) const;
  // Room for the rows that the text after `readUpTo` seems to hold.
  void reserveRows(size_t readUpTo);
  // A checked row that is not blank; lineOf() gives its line. False, with `problem` set,
  // past the most rows a table can hold.
  template <typename LineOf>
  bool addRow(size_t start, std::string_view key, LineOf lineOf, TableProblem& problem);
  // The first row, in file order, whose key an earlier row has; false when there is none.
  bool findRepeatedKey(uint32_t& row, uint32_t& earlier) const;

  // Copies share the bytes; `text_` is the table within them (after a byte order mark).
  std::shared_ptr<const FileBytes> bytes_;
  std::string_view text_;
  char separator_ = ',';
  TableEncoding encoding_ = TableEncoding::Utf8;
  TableKey key_ = TableKey::Serial;
  std::vector<std::string> header_;
  int headerLine_ = 0;
  std::vector<RowPlace> places_;  // of rows 0, 64, 128...: the others are found from them
  size_t rows_ = 0;
  KeyIndex keys_;
};

// Checks the whole table before it returns true; on false, `table` is unchanged and
// `problem` tells the first fault in the file. `checkHeader` runs once the header is read.
// The table keeps `bytes` (a file's bytes are moved in, not copied).
bool readTable(FileBytes bytes, Table& table, TableProblem& problem,
               const HeaderCheck& checkHeader = {}, TableScan scan = TableScan::Blocks);
// The same for bytes held elsewhere, which the table copies.
bool readTable(std::string_view bytes, Table& table, TableProblem& problem,
               const HeaderCheck& checkHeader = {}, TableScan scan = TableScan::Blocks);

// Whether the first line that is not blank begins with a key's header cell (SERIAL or
// COMPUTERNAME, in any case): the file is then a table, also when it is UTF-16 (with a byte
// order mark or without).
bool startsWithTableHeader(std::string_view bytes);

// Whether the bytes hold nothing but byte order marks, line ends, blanks, separators and
// quotes: an empty file, or an empty sheet as a spreadsheet saves it.
bool holdsNoText(std::string_view bytes);

// What checking a whole table, every row of it, finds: the header (none when the table
// has no valid header) and how many rows follow it.
struct TableCheck {
  std::vector<std::string> header;
  size_t rows = 0;
  TableEncoding encoding = TableEncoding::Utf8;
};

// Reads the table as readTable does, but on past a row's fault to the rows after it:
// onRow gets each row without a fault, onProblem each fault, in file order, with the texts
// readTable gives. A fault of the header, or a quote left open, ends the reading.
using RowCheck = std::function<void(const std::vector<std::string>& header, const TableRow& row)>;
TableCheck checkEveryRow(FileBytes bytes, const HeaderCheck& checkHeader, const RowCheck& onRow,
                         const std::function<void(const TableProblem&)>& onProblem);

}  // namespace orvelt
