// The tables of -merge-tables made one: the union of their columns and one row per key,
// such that applying the merged table to a machine does what applying its own input rows
// does. Each row's cells are therefore applied in the order its own table gave them: the
// columns stand in the export's order of groups and fields, and the USERDEVICE names and
// the entries of each address list in an order that every row keeps (the order of first
// appearance where the rows allow it). A column a row does not give holds the keep cell.
// The merged row of a key does not depend on the order in which the inputs come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "edit/table.h"
#include "platform/files.h"

namespace orvelt {

// One input table as the merge knows it.
// Its texts are the caller's, for the call: the merge keeps what it needs of them.
struct MergeInput {
  std::string_view file;  // as messages name it
  TableKey key = TableKey::Serial;
  const std::vector<std::string>& header;  // the key's cell first, as the table reader gives it
  int headerLine = 1;
  FileTime modified;  // when the file was last written, for -newest
};

// What keeps inputs from being merged together: the sentence that ends the run, the reason
// a warning gives when -skip-invalid leaves them out instead, and the inputs it names.
struct MergeProblem {
  std::string text;
  std::string reason;
  std::vector<uint32_t> inputs;
};

// The cells of a header as one text, for finding headers that many files share.
std::string headerKey(const std::vector<std::string>& header);

// The last few distinct headers met and what is known of each: a fleet's files mostly
// share a few headers, and comparing one with a few is cheaper than making its key.
template <typename Known>
class RecentHeaders {
 public:
  const Known* find(const std::vector<std::string>& header) const {
    for (const auto& [cells, known] : recent_) {
      if (cells == header) return &known;
    }
    return nullptr;
  }
  void add(const std::vector<std::string>& header, Known known) {
    if (recent_.size() < kKept) {
      recent_.emplace_back(header, known);
    } else {
      recent_[next_] = {header, known};
      next_ = (next_ + 1) % kKept;
    }
  }
  void clear() { *this = RecentHeaders(); }

 private:
  static constexpr size_t kKept = 8;
  std::vector<std::pair<std::vector<std::string>, Known>> recent_;
  size_t next_ = 0;
};

class TableMerge {
 public:
  // With `newest`, rows of one key that differ are settled by their files' modification
  // times, whatever the order of the inputs: a row that differs from any newer row of its
  // key (a column both give, another value) is left out whole; every other row adds its
  // cells. Rows that differ and were written at the same time cannot be settled.
  explicit TableMerge(bool newest) : newest_(newest) {}

  // False, with `problem`, when the input's key is not the key of the inputs before it, or
  // its header names one field twice (IPADDRESS and IPADDRESS1).
  bool addInput(const MergeInput& input, std::string& problem);

  // One row of the last input added (cells as the reader gives them, nullopt where the row
  // ends before the column), a row that -validate takes: write() applies it again only
  // where the merged table holds it otherwise than its input did. False, with `problem`, when the
  // row gives two fields in an order the merged table cannot keep, or a cell too large.
  bool addRow(const TableRow& row, std::string& problem);

  // An input left out whole: the merge goes on as if it had not been given.
  void leaveOut(uint32_t input);
  // No input or row is added after this: what only adding them needs is let go.
  void doneAdding();
  uint32_t lastInput() const { return static_cast<uint32_t>(inputs_.size() - 1); }

  // The merged table's text: the byte-order mark, the header, the rows in order of first
  // appearance; every row checked again as the merged table holds it, as -validate would
  // check it (`output` names the table in what that says). False, with `problems`, when
  // inputs cannot be merged together: rows of a key that differ (without -newest, or
  // written at the same time), a merged row that reads back refused, an order of columns
  // that not every row keeps. `chosen` says what -newest left out, once per key and pair.
  bool write(std::string& text, std::vector<MergeProblem>& problems,
             std::vector<std::string>& chosen, const std::string& output);

  std::string_view fileOf(uint32_t input) const;
  // After write(): the rows of the merged table.
  size_t rowCount() const { return written_; }
  // The inputs not left out.
  size_t inputCount() const;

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
  // The texts the merge keeps (keys, cells, file names), in blocks that never move, so that
  // a view of one stays valid: a fleet's tables keep millions of cells, and their memory
  // follows the text, not the number of pieces.
  class TextStore {
   public:
    std::string_view keep(std::string_view text);
    char* room(size_t size);

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
    size_t nextBlock_ = 0;
  };
  static constexpr size_t kMostCellBytes = (size_t{1} << 24) - 1;
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Cell {
    uint32_t column;
    std::string_view text;
    bool quoted;  // as appendTableCell writes it
  };
  // One input's row of a key, packed in the store: the size of what follows, its line, the
  // key's length and the key (in the key's first row only, else a length of 0), then its
  // cells in the order the row gave them, each as the column number and whether it is
  // quoted, a length, then the text; every number 7 bits a byte. 16 bytes here: a fleet's
  // folder holds a file for each machine, and its rows are kept until the output is written.
  struct Given {
    const char* text;
    uint32_t input;
    uint32_t next;  // the key's next row, in the order the inputs gave them
  };
  struct GivenText {
    int line;
    std::string_view key;
    const char* cells;
    const char* end;
  };
  GivenText textOf(const Given& given) const;
  // A key: its rows in givens_, the first of which holds the key.
  struct Row {
    uint32_t first;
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
  void cellsOf(const Given& given, std::vector<Cell>& cells) const;
  std::string_view keyOf(const Row& row) const;
  std::string keyText(const Row& row) const;
  // The first column, in the export's order, that both rows give with different values;
  // none when they agree.
  std::optional<uint32_t> firstDifference(const Given& a, const Given& b) const;
  // The rows of a key that the merged row is made of; false with `problems` when they
  // cannot be settled.
  bool settle(const Row& row, std::vector<uint32_t>& kept, std::vector<MergeProblem>& problems,
              std::vector<std::string>& chosen) const;
  std::string orderProblem(const Precedence& p, const std::vector<Precedence>& all) const;
  // An input whose header's columns are known.
  void addKnownInput(const MergeInput& input, uint32_t header);
  void orderColumns(const std::vector<Precedence>& precedences, const std::vector<bool>& present);
  // The merged table's header line, and each merged row's cells in the merged columns' order
  // (the key first), with whether each is quoted.
  std::string headerLine(const std::vector<bool>& present) const;
  struct RowCells {
    std::vector<std::string_view> text;
    std::vector<uint8_t> quoted;
  };
  // The merged rows: each key's rows that write() kept, in order.
  template <typename OnRow>
  void forEachRow(size_t columnCount, OnRow&& onRow) const;
  // The keys of the merged rows, in their order.
  std::vector<uint32_t> mergedRows() const;
  static size_t lineSize(const RowCells& row);
  static char* putLine(char* end, const RowCells& row);

  // What messages need of an input, and the columns of its header. 12 bytes: a fleet's
  // folder holds a file for each machine.
  struct Input {
    uint32_t file = 0;    // where its name starts in files_; the next input's starts after it
    uint32_t header = 0;  // in headers_
    TableKey key : 8 = TableKey::Serial;
    bool leftOut = false;
  };

  bool newest_;
  // Deques: a fleet's rows are millions, and a vector's growth would hold them twice.
  std::deque<Input> inputs_;
  std::deque<FileTime> modified_;  // each input's, for -newest only
  std::vector<Column> columns_;
  std::unordered_map<std::string, uint32_t> columnIds_;  // by the merged header text
  // The columns of each distinct header, found by headerKey(): many files share one.
  struct Header {
    std::vector<uint32_t> columns;
    bool namesAsMerged;  // each cell after the key is its column's merged header text
  };
  std::vector<Header> headers_;
  std::unordered_map<std::string, uint32_t> headerIds_;
  // The last few distinct headers, which the next file most likely has: found without
  // making its key.
  RecentHeaders<uint32_t> recentHeaders_;
  std::deque<Row> rows_;
  std::vector<uint32_t> rowLast_;  // each key's last row, while rows are added
  std::deque<Given> givens_;
  // The rows by key, matched as the table reader matches keys (case-blind, as Unicode): in
  // its key's slot the key's hash (keyHash) and the row's number + 1 (0 is free), the slots
  // at least twice the rows. The hash spares reading other rows' keys.
  std::vector<uint64_t> rowSlots_;
  size_t rowSlot(std::string_view key, uint32_t hash) const;
  TextStore store_;
  std::string files_;                                 // the inputs' names
  std::vector<std::pair<size_t, uint32_t>> scratch_;  // addRow's cells: their place, column
  std::vector<bool> kept_;  // by write(): the rows of givens_ that settle their keys
  size_t written_ = 0;
};

}  // namespace orvelt
