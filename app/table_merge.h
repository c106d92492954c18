// The tables of -merge-tables made one: the union of their columns and one row per key,
// such that applying the merged table to a machine does what applying its own input rows
// does. Each row's cells are therefore applied in the order its own table gave them: the
// columns stand in the export's order of groups and fields, and the USERDEVICE names and
// the entries of each address list in an order that every row keeps (the order of first
// appearance where the rows allow it). A column a row does not give holds the keep cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edit/table.h"

namespace orvelt {

// One input table as the merge knows it.
struct MergeInput {
  std::string file;  // as messages name it
  TableKey key = TableKey::Serial;
  std::vector<std::string> header;  // the key's cell first, as the table reader gives it
  int headerLine = 1;
  int64_t modified = 0;  // when the file was last written, for -newest
};

class TableMerge {
 public:
  // With `newest`, two inputs that give one key different cells are settled by their
  // modification times: the later input's cell wins.
  explicit TableMerge(bool newest) : newest_(newest) {}

  // False, with `problem`, when the input's key is not the key of the inputs before it, or
  // its header names one field twice (IPADDRESS and IPADDRESS1).
  bool addInput(MergeInput input, std::string& problem);

  // One row of the last input added (cells as the reader gives them, nullopt where the row
  // ends before the column). False, with `problem`, when the row gives two cells in an
  // order the merged table cannot keep, or another input gave its key a different cell
  // (unless -newest settles it; `chosen` then says how, once per key and pair of inputs).
  bool addRow(const TableRow& row, std::string& problem, std::vector<std::string>& chosen);

  // The merged table's text: the byte-order mark, the header, the rows in order of first
  // appearance. False, with `problem`, when no order of the columns keeps every row's.
  bool write(std::string& text, std::string& problem);

  // After write(): each row that more than one input gave cells to, as the merged table
  // holds it (its line there, a cell for every column, nullopt for the keep cell), with the
  // merged header. Each input's rows were checked alone; such a row was not.
  void forEachCombinedRow(const std::function<void(const std::vector<std::string>& header,
                                                   const TableRow& row)>& onRow) const;

  size_t rowCount() const { return rows_.size(); }
  size_t inputCount() const { return inputs_.size(); }

 private:
  // A column as a field: the group, the field's place in it, and for an address list the
  // entry's number, for USERDEVICE the name as stored.
  struct Column {
    uint8_t group = 0;
    uint8_t field = 0;
    int entry = 0;
    std::string header;   // as the merged table writes it: GROUP.FIELD in catalog spelling
    bool family = false;  // USERDEVICE names, the entries of one address list
    size_t rank = 0;      // its place in the merged table, once write() has ordered them
  };
  // Where a text is in cellText_: its offset, then 24 bits of length. A fleet's table keeps
  // millions of cells: each is 16 bytes.
  using TextPlace = uint64_t;
  static constexpr size_t kMostCellBytes = (size_t{1} << 24) - 1;
  struct Cell {
    uint32_t column;
    uint32_t input;
    TextPlace text;
  };
  // A cell of the row being added, before it is kept.
  struct NewCell {
    uint32_t column;
    std::string_view text;
  };
  struct Row {
    TextPlace key;
    std::vector<Cell> cells;
    bool combined = false;
  };
  // A row gave `before` ahead of `after`, both of one family: the first row that did.
  struct Precedence {
    uint32_t before;
    uint32_t after;
    uint32_t input;
    int line;
  };

  // The column a header cell names, added on its first appearance; nullopt for a cell that
  // names no field (the table reader has refused such a header already).
  std::optional<uint32_t> columnOf(std::string_view headerCell);
  TextPlace storeText(std::string_view text);
  std::string_view textAt(TextPlace place) const {
    return {cellText_.data() + (place >> 24), static_cast<size_t>(place & kMostCellBytes)};
  }
  std::string_view fileOf(uint32_t input) const { return textAt(inputs_[input].file); }
  bool mergeInto(Row& row, const std::vector<NewCell>& cells, std::string& problem,
                 std::vector<std::string>& chosen);
  std::string orderProblem(uint32_t before, uint32_t after, uint32_t input, int line) const;
  void orderColumns();

  // What messages and -newest need of an input; its header only while its rows come.
  struct Input {
    TextPlace file;
    TableKey key;
    int64_t modified;
  };

  bool newest_;
  std::vector<Input> inputs_;
  std::vector<uint32_t> inputColumns_;  // of the last input, per header cell after the key
  std::vector<Column> columns_;
  std::unordered_map<std::string, uint32_t> columnIds_;  // by the merged header text
  std::vector<Row> rows_;
  std::unordered_map<std::string, uint32_t> rowIds_;  // by the key, folded as keys match
  std::vector<Precedence> precedences_;
  std::unordered_map<uint64_t, size_t> precedenceIds_;  // before << 32 | after
  std::string cellText_;                                // the keys, cells and file names kept
};

}  // namespace orvelt
