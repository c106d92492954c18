// The fleet table of -set-from-table, as spreadsheets export it: a header row whose first
// cell names the key (SERIAL or COMPUTERNAME), then one row per machine. Reading checks the
// whole table but decodes no cell of a row until that row is asked for, so a table of a
// large fleet costs little more than its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// What a caller knows of the header cells that the reader does not (which are field
// names): why the header is not valid, or empty.
using HeaderCheck = std::function<std::string(const std::vector<std::string>& header)>;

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
  friend bool readTable(std::string_view bytes, Table& table, TableProblem& problem,
                        const HeaderCheck& checkHeader);

  struct Row {
    std::string_view key;  // as it stands between its quotes (a quote still doubled), trimmed
    size_t offset;         // where the row starts in `text_`
    int line;
    uint32_t hash;
  };
  // Open addressing over `rows_`: no allocation per row, so a large fleet reads fast.
  struct Slot {
    uint32_t hash = 0;
    uint32_t row = 0;  // index in `rows_` + 1; 0: free
  };

  const Row* findKey(std::string_view key, uint32_t hash) const;
  void addSlot(uint32_t hash, uint32_t row);
  // False when a row of the same key is there already, then `earlier` is that row.
  bool addRow(const Row& row, const Row*& earlier);

  // Copies share the text; the rows' keys point into it.
  std::shared_ptr<const std::string> text_;
  char separator_ = ',';
  TableKey key_ = TableKey::Serial;
  std::vector<std::string> header_;
  int headerLine_ = 0;
  std::vector<Row> rows_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// Checks the whole table before it returns true; on false, `table` is unchanged and
// `problem` tells the first fault in the file. `checkHeader` runs once the header is read.
bool readTable(std::string_view bytes, Table& table, TableProblem& problem,
               const HeaderCheck& checkHeader = {});

}  // namespace orvelt
