// The fleet table of -set-from-table, as spreadsheets export it: a header row whose first
// cell names the key (SERIAL or COMPUTERNAME), then one row per machine. Reading checks the
// whole table but decodes no cell of a row until that row is asked for, so a table of a
// large fleet costs little more than its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvelt {

// Why a table is refused. `what` is lower case without a final period, to follow
// "Line %d of '%s' is not valid: ".
struct TableProblem {
  int line = 0;  // 1-based physical line where the row (or the open quote) starts
  std::string what;
};

enum class TableKey { Serial, ComputerName };

struct TableRow {
  int line = 0;  // where the row starts
  // One per header cell, quotes undone, nothing trimmed; std::nullopt where the row ends
  // before that column (not given), as opposed to an empty cell.
  std::vector<std::optional<std::string>> cells;
};

// ASCII case-blind, as keys and header cells compare.
struct CaseBlindHash {
  size_t operator()(std::string_view text) const;
};
struct CaseBlindEqual {
  bool operator()(std::string_view a, std::string_view b) const;
};

class Table {
 public:
  TableKey key() const { return key_; }
  // The header cells with blanks around them removed; the first is the key's.
  const std::vector<std::string>& header() const { return header_; }
  int headerLine() const { return headerLine_; }
  size_t rowCount() const { return rows_.size(); }
  // Keys match ASCII case-blind, blanks (spaces, TABs) around them ignored.
  bool findRow(std::string_view key, TableRow& row) const;

 private:
  friend bool readTable(std::string_view bytes, Table& table, TableProblem& problem);

  struct RowStart {
    size_t offset;
    int line;
  };

  // Copies share the text; the keys of `rows_` point into it.
  std::shared_ptr<const std::string> text_;
  char separator_ = ',';
  TableKey key_ = TableKey::Serial;
  std::vector<std::string> header_;
  int headerLine_ = 0;
  // A row's key as it stands between its quotes (a quote still doubled), blanks trimmed.
  std::unordered_map<std::string_view, RowStart, CaseBlindHash, CaseBlindEqual> rows_;
};

// Checks the whole table before it returns true; on false, `table` is unchanged and
// `problem` tells the first fault in the file.
bool readTable(std::string_view bytes, Table& table, TableProblem& problem);

}  // namespace orvelt
