#include "app/table_merge.h"

#include <algorithm>
#include <map>
#include <queue>
#include <tuple>

#include "app/table_check.h"

#include "area/catalog.h"
#include "area/code_page.h"
#include "edit/assignment.h"
#include "edit/key_index.h"
#include "edit/safe_text.h"
#include "present/machine_row.h"
#include "present/table_text.h"

namespace orvelt {
namespace {

bool given(const std::optional<std::string>& cell) { return cell && !isKeepCell(*cell); }

size_t numberSize(size_t n) {
  size_t size = 1;
  for (; n >= 0x80; n >>= 7) ++size;
  return size;
}

char* putNumber(char* at, size_t n) {
  for (; n >= 0x80; n >>= 7) *at++ = static_cast<char>((n & 0x7F) | 0x80);
  *at++ = static_cast<char>(n);
  return at;
}

size_t takeNumber(const char*& at) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    n |= size_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return n;
  }
}

// Small texts share blocks; a larger one gets a block of its own. The blocks grow from a
// page: a merge of a few rows needs no more, and a large one soon reaches the full size.
constexpr size_t kFirstStoreBlock = size_t{1} << 12;
constexpr size_t kStoreBlock = size_t{1} << 20;

}  // namespace

std::string headerKey(const std::vector<std::string>& header) {
  size_t size = 0;
  for (const std::string& cell : header) size += sizeof(uint32_t) + cell.size();
  std::string key;
  key.reserve(size);
  for (const std::string& cell : header) {
    const auto length = static_cast<uint32_t>(cell.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key += cell;
  }
  return key;
}

char* TableMerge::TextStore::room(size_t size) {
  if (size > left_) {
    nextBlock_ = nextBlock_ == 0 ? kFirstStoreBlock : std::min(nextBlock_ * 2, kStoreBlock);
    const size_t block = std::max(size, nextBlock_);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    free_ = blocks_.back().get();
    left_ = block;
  }
  char* at = free_;
  free_ += size;
  left_ -= size;
  return at;
}

std::string_view TableMerge::TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  char* at = room(text.size());
  std::copy(text.begin(), text.end(), at);
  return {at, text.size()};
}

TableMerge::GivenText TableMerge::textOf(const Given& given) const {
  const char* at = given.text;
  const size_t size = takeNumber(at);
  const char* const end = at + size;
  const auto line = static_cast<int>(takeNumber(at));
  const size_t keySize = takeNumber(at);
  return {line, {at, keySize}, at + keySize, end};
}

std::string_view TableMerge::keyOf(const Row& row) const { return textOf(givens_[row.first]).key; }

void TableMerge::cellsOf(const Given& given, std::vector<Cell>& cells) const {
  cells.clear();
  const GivenText text = textOf(given);
  const char* at = text.cells;
  const char* const end = text.end;
  while (at < end) {
    const auto tag = static_cast<uint32_t>(takeNumber(at));
    const size_t size = takeNumber(at);
    cells.push_back({tag >> 1, {at, size}, (tag & 1) != 0});
    at += size;
  }
}

std::optional<uint32_t> TableMerge::columnOf(std::string_view headerCell) {
  const std::optional<FieldName> name = splitFieldName(headerCell);
  const uint8_t group = name ? findGroupIndex(name->group) : kNotFound;
  if (group == kNotFound) return std::nullopt;
  const GroupLayout& layout = kGroupTable[group];
  Column column;
  column.group = group;
  if (group == UserDeviceIndex) {
    column.family = true;
    column.header = std::string(layout.name) + "." + std::string(name->field);
  }
  for (int f = 0; f < layout.fieldCount && column.header.empty(); ++f) {
    const FieldLayout& field = layout.fields[static_cast<size_t>(f)];
    column.field = static_cast<uint8_t>(f);
    if (field.type == FieldType::AddressList) {
      // The list's name alone is its first entry.
      const int entry = sameNameInAnyCase(name->field, field.name)
                            ? 1
                            : addressEntryNumber(field.name, name->field);
      if (entry == 0) continue;
      column.family = true;
      column.entry = entry;
      column.header = std::string(layout.name) + "." + addressEntryName(field.name, entry);
    } else if (sameNameInAnyCase(name->field, field.name)) {
      column.header = std::string(layout.name) + "." + std::string(field.name);
    }
  }
  if (column.header.empty()) return std::nullopt;
  const auto [found, added] =
      columnIds_.try_emplace(column.header, static_cast<uint32_t>(columns_.size()));
  if (added) columns_.push_back(std::move(column));
  return found->second;
}

bool TableMerge::addInput(const MergeInput& input, std::string& problem) {
  const auto first = std::ranges::find_if(inputs_, [](const Input& i) { return !i.leftOut; });
  if (first != inputs_.end() && input.key != first->key) {
    problem = quoted(input.file) + " has the key column " + std::string(keyColumnName(input.key)) +
              ", " + quoted(fileOf(static_cast<uint32_t>(first - inputs_.begin()))) + " has " +
              std::string(keyColumnName(first->key)) +
              ": the tables to merge must have the same key column.";
    return false;
  }
  // A header met before was valid then: its columns are known.
  if (const uint32_t* recent = recentHeaders_.find(input.header); recent != nullptr) {
    addKnownInput(input, *recent);
    return true;
  }
  std::string header = headerKey(input.header);
  if (const auto known = headerIds_.find(header); known != headerIds_.end()) {
    recentHeaders_.add(input.header, known->second);
    addKnownInput(input, known->second);
    return true;
  }
  const std::string where =
      "Line " + std::to_string(input.headerLine) + " of " + quoted(input.file) + " is not valid: ";
  std::vector<uint32_t> columns;
  for (size_t cell = 1; cell < input.header.size(); ++cell) {
    const std::optional<uint32_t> column = columnOf(input.header[cell]);
    if (!column) {
      problem = where + quotedUtf8(input.header[cell]) + " is not a field name (field " +
                std::to_string(cell + 1) + " of the header).";
      return false;
    }
    const auto earlier = std::ranges::find(columns, *column);
    if (earlier != columns.end()) {
      const size_t at = static_cast<size_t>(earlier - columns.begin()) + 1;
      problem = where + quotedUtf8(input.header[at]) + " and " + quotedUtf8(input.header[cell]) +
                " name the same field (fields " + std::to_string(at + 1) + " and " +
                std::to_string(cell + 1) + ").";
      return false;
    }
    columns.push_back(*column);
  }
  const auto id = static_cast<uint32_t>(headers_.size());
  bool namesAsMerged = true;
  for (size_t cell = 1; cell < input.header.size(); ++cell) {
    namesAsMerged = namesAsMerged && input.header[cell] == columns_[columns[cell - 1]].header;
  }
  headers_.push_back({std::move(columns), namesAsMerged});
  headerIds_.emplace(std::move(header), id);
  recentHeaders_.add(input.header, id);
  addKnownInput(input, id);
  return true;
}

void TableMerge::addKnownInput(const MergeInput& input, uint32_t header) {
  Input& added = inputs_.emplace_back();
  if (newest_) modified_.push_back(input.modified);
  added.file = static_cast<uint32_t>(files_.size());
  added.header = header;
  added.key = input.key;
  files_ += input.file;
}

std::string_view TableMerge::fileOf(uint32_t input) const {
  const size_t end = input + 1 < inputs_.size() ? inputs_[input + 1].file : files_.size();
  return std::string_view(files_).substr(inputs_[input].file, end - inputs_[input].file);
}

void TableMerge::doneAdding() {
  // A row added after all would fill the slots again. Assigning {} would keep the room.
  rowSlots_ = std::vector<uint64_t>();
  rowLast_ = std::vector<uint32_t>();
  headerIds_ = std::unordered_map<std::string, uint32_t>();
  recentHeaders_.clear();
  scratch_ = std::vector<std::pair<size_t, uint32_t>>();
  files_.shrink_to_fit();
}

void TableMerge::leaveOut(uint32_t input) { inputs_[input].leftOut = true; }

size_t TableMerge::inputCount() const {
  return static_cast<size_t>(std::ranges::count(inputs_, false, &Input::leftOut));
}

std::string TableMerge::keyText(const Row& row) const {
  const auto first = std::ranges::find_if(inputs_, [](const Input& i) { return !i.leftOut; });
  const TableKey key = first == inputs_.end() ? TableKey::Serial : first->key;
  return std::string(keyColumnName(key)) + " " + quotedUtf8(keyOf(row));
}

std::string TableMerge::orderProblem(const Precedence& p,
                                     const std::vector<Precedence>& all) const {
  const Column& first = columns_[p.before];
  const Column& second = columns_[p.after];
  std::string text = "Line " + std::to_string(p.line) + " of " + quoted(fileOf(p.input)) +
                     " gives " + first.header + " before " + second.header +
                     ", an order the merged table cannot keep: ";
  if (first.group == second.group && first.field == second.field) {
    // Two rows that give one pair both ways name each other; a longer circle has no one.
    const auto reverse = std::ranges::find_if(all, [&p](const Precedence& other) {
      return other.before == p.after && other.after == p.before;
    });
    if (reverse != all.end()) {
      return text + "line " + std::to_string(reverse->line) + " of " +
             quoted(fileOf(reverse->input)) + " gives them the other way round.";
    }
    return text + "the rows of other tables need the other one.";
  }
  return text + "its columns follow the export's order of groups and fields (put those of " +
         quoted(fileOf(p.input)) + " in it).";
}

bool TableMerge::addRow(const TableRow& row, std::string& problem) {
  const uint32_t input = lastInput();
  const std::vector<uint32_t>& columns = headers_[inputs_[input].header].columns;
  scratch_.clear();
  size_t size = 0;
  for (size_t at = 1; at < row.cells.size() && at <= columns.size(); ++at) {
    if (!given(row.cells[at])) continue;
    const uint32_t column = columns[at - 1];
    if (!scratch_.empty()) {
      // Fields stand in catalog order; the members of a family in an order the rows agree on.
      const uint32_t last = scratch_.back().second >> 1;
      const Column& before = columns_[last];
      const Column& after = columns_[column];
      if (std::tie(before.group, before.field) > std::tie(after.group, after.field)) {
        problem = orderProblem({last, column, input, row.line}, {});
        return false;
      }
    }
    const size_t cellSize = row.cells[at]->size();
    if (cellSize > kMostCellBytes) {
      problem = "Line " + std::to_string(row.line) + " of " + quoted(fileOf(input)) +
                " is not valid: field " + std::to_string(at + 1) + " holds more than 16 MiB.";
      return false;
    }
    // Whether it is quoted is known once, not each time the merged table is made.
    const uint32_t tag = column << 1 | (tableCellNeedsQuotes(*row.cells[at]) ? 1 : 0);
    scratch_.emplace_back(at, tag);
    size += numberSize(tag) + numberSize(cellSize) + cellSize;
  }
  const std::string_view key =
      trimBlanks(row.cells.empty() || !row.cells[0] ? std::string_view() : *row.cells[0]);
  if (key.size() > kMostCellBytes) {
    problem = "Line " + std::to_string(row.line) + " of " + quoted(fileOf(input)) +
              " is not valid: field 1 holds more than 16 MiB.";
    return false;
  }
  if (2 * (rows_.size() + 1) > rowSlots_.size()) {
    std::vector<uint64_t> slots(std::max<size_t>(1024, 2 * rowSlots_.size()), 0);
    const size_t mask = slots.size() - 1;
    for (const uint64_t slot : rowSlots_) {
      if (slot == 0) continue;
      size_t at = static_cast<size_t>(slot >> 32) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = slot;
    }
    rowSlots_ = std::move(slots);
  }
  const uint32_t hash = keyHash(key, key.size());
  uint64_t& slot = rowSlots_[rowSlot(key, hash)];
  // The key is kept once, with its first row.
  const std::string_view kept = slot == 0 ? key : std::string_view();
  const auto line = static_cast<size_t>(std::max(row.line, 0));
  const size_t inner = numberSize(line) + numberSize(kept.size()) + kept.size() + size;
  char* const text = store_.room(numberSize(inner) + inner);
  char* end = putNumber(putNumber(text, inner), line);
  end = std::copy(kept.begin(), kept.end(), putNumber(end, kept.size()));
  for (const auto& [at, tag] : scratch_) {
    const std::string& cell = *row.cells[at];
    end = putNumber(end, tag);
    end = putNumber(end, cell.size());
    end = std::copy(cell.begin(), cell.end(), end);
  }
  const auto given = static_cast<uint32_t>(givens_.size());
  givens_.push_back({text, input, kNone});
  if (slot == 0) {
    rows_.push_back({given});
    rowLast_.push_back(given);
    slot = uint64_t{hash} << 32 | rows_.size();
  } else {
    uint32_t& last = rowLast_[static_cast<size_t>(slot & UINT32_MAX) - 1];
    givens_[last].next = given;
    last = given;
  }
  return true;
}

size_t TableMerge::rowSlot(std::string_view key, uint32_t hash) const {
  const size_t mask = rowSlots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = rowSlots_[at];
    if (slot == 0) return at;
    if (slot >> 32 == hash &&
        sameKey(keyOf(rows_[static_cast<size_t>(slot & UINT32_MAX) - 1]), key)) {
      return at;
    }
  }
}

std::optional<uint32_t> TableMerge::firstDifference(const Given& a, const Given& b) const {
  std::vector<Cell> cellsOfA;
  std::vector<Cell> cellsOfB;
  cellsOf(a, cellsOfA);
  cellsOf(b, cellsOfB);
  std::optional<uint32_t> first;
  for (const Cell& cell : cellsOfA) {
    const auto other = std::ranges::find(cellsOfB, cell.column, &Cell::column);
    if (other == cellsOfB.end() || other->text == cell.text) continue;
    const Column& c = columns_[cell.column];
    if (!first || std::tie(c.group, c.field, c.entry, cell.column) <
                      std::tie(columns_[*first].group, columns_[*first].field,
                               columns_[*first].entry, *first)) {
      first = cell.column;
    }
  }
  return first;
}

// The rows of a key from inputs not left out. Without -newest they must agree; with it, a
// row that differs from a newer one is left out, whichever input came first.
bool TableMerge::settle(const Row& row, std::vector<uint32_t>& kept,
                        std::vector<MergeProblem>& problems,
                        std::vector<std::string>& chosen) const {
  std::vector<const Given*> rows;
  std::vector<uint32_t> ids;
  for (uint32_t g = row.first; g != kNone; g = givens_[g].next) {
    if (inputs_[givens_[g].input].leftOut) continue;
    rows.push_back(&givens_[g]);
    ids.push_back(g);
  }
  const auto differ = [&](const Given& a, const Given& b, uint32_t column, const char* more) {
    const std::string text = quoted(fileOf(a.input)) + " and " + quoted(fileOf(b.input)) +
                             " hold different rows for " + keyText(row) + " (column " +
                             columns_[column].header + ")." + more;
    problems.push_back({text, text, {a.input, b.input}});
  };
  const auto timeOf = [this](const Given* given) { return modified_[given->input]; };
  // For each row, the newest row that differs from it and was written after it.
  std::vector<std::pair<const Given*, uint32_t>> beaten(rows.size(), {nullptr, 0});
  bool settled = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const std::optional<uint32_t> column = firstDifference(*rows[i], *rows[j]);
      if (!column) continue;
      if (!newest_ || timeOf(rows[i]) == timeOf(rows[j])) {
        differ(
            *rows[i], *rows[j], *column,
            newest_ ? " Both were last written at the same time, so -newest cannot choose." : "");
        settled = false;
        continue;
      }
      const size_t older = timeOf(rows[i]) < timeOf(rows[j]) ? i : j;
      const Given* newer = older == i ? rows[j] : rows[i];
      auto& [by, at] = beaten[older];
      if (by == nullptr || timeOf(newer) > timeOf(by)) {
        by = newer;
        at = *column;
      }
    }
  }
  if (!settled) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto [by, column] = beaten[i];
    if (by == nullptr) {
      kept.push_back(ids[i]);
      continue;
    }
    const bool wins =
        beaten[static_cast<size_t>(std::ranges::find(rows, by) - rows.begin())].first == nullptr;
    const std::string differs =
        "(column " + columns_[column].header + " is the first that differs).";
    chosen.push_back(keyText(row) + ": " +
                     (wins ? quoted(fileOf(by->input)) + " was written after " +
                                 quoted(fileOf(rows[i]->input)) + ", so its row wins " + differs
                           : "the row of " + quoted(fileOf(rows[i]->input)) +
                                 " is left out: " + quoted(fileOf(by->input)) +
                                 " was written after it and differs " + differs));
  }
  return true;
}

// Each family's members in an order every row keeps where there is one: of those that no
// row wants after another still to come, the first to appear. Where the rows' orders go
// round in a circle, the first to appear of the rest, which a row then does not keep.
void TableMerge::orderColumns(const std::vector<Precedence>& precedences,
                              const std::vector<bool>& present) {
  // First appearance among the inputs merged, header by header.
  std::vector<size_t> appearance(columns_.size(), SIZE_MAX);
  size_t seen = 0;
  for (const Input& input : inputs_) {
    if (input.leftOut) continue;
    for (const uint32_t c : headers_[input.header].columns) {
      if (appearance[c] == SIZE_MAX) appearance[c] = seen++;
    }
  }
  std::vector<uint32_t> order;
  for (uint32_t c = 0; c < columns_.size(); ++c) {
    if (present[c]) order.push_back(c);
  }
  std::ranges::sort(order, {}, [&appearance](uint32_t c) { return appearance[c]; });
  std::vector<size_t> waiting(columns_.size(), 0);  // rows' predecessors not yet placed
  std::vector<std::vector<uint32_t>> followers(columns_.size());
  for (const Precedence& p : precedences) {
    ++waiting[p.after];
    followers[p.before].push_back(p.after);
  }
  std::vector<size_t> place(columns_.size(), 0);
  std::vector<bool> placed(columns_.size(), false);
  size_t next = 0;
  const auto before = [&appearance](uint32_t a, uint32_t b) {
    return appearance[a] > appearance[b];
  };
  for (const uint32_t first : order) {
    if (placed[first] || !columns_[first].family) continue;
    const Column& family = columns_[first];
    std::vector<uint32_t> members;
    for (const uint32_t c : order) {
      if (columns_[c].family && columns_[c].group == family.group &&
          columns_[c].field == family.field) {
        members.push_back(c);
      }
    }
    std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(before)> ready(before);
    for (uint32_t c : members) {
      if (waiting[c] == 0) ready.push(c);
    }
    for (size_t done = 0; done < members.size();) {
      uint32_t c = 0;
      if (!ready.empty()) {
        c = ready.top();
        ready.pop();
        if (placed[c]) continue;
      } else {
        c = *std::ranges::find_if(members, [&placed](uint32_t m) { return !placed[m]; });
      }
      placed[c] = true;
      place[c] = next++;
      ++done;
      for (uint32_t f : followers[c]) {
        if (waiting[f] > 0 && --waiting[f] == 0 && !placed[f]) ready.push(f);
      }
    }
  }
  std::ranges::sort(order, [this, &place](uint32_t a, uint32_t b) {
    const Column& x = columns_[a];
    const Column& y = columns_[b];
    return std::tie(x.group, x.field, place[a]) < std::tie(y.group, y.field, place[b]);
  });
  for (Column& column : columns_) column.rank = SIZE_MAX;
  for (size_t rank = 0; rank < order.size(); ++rank) columns_[order[rank]].rank = rank;
}

std::string TableMerge::headerLine(const std::vector<bool>& present) const {
  const size_t columnCount = static_cast<size_t>(std::ranges::count(present, true));
  std::vector<std::string_view> line(columnCount + 1);
  line[0] = keyColumnName(inputs_.empty() ? TableKey::Serial : inputs_.front().key);
  const auto first = std::ranges::find_if(inputs_, [](const Input& i) { return !i.leftOut; });
  if (first != inputs_.end()) line[0] = keyColumnName(first->key);
  for (uint32_t c = 0; c < columns_.size(); ++c) {
    if (present[c]) line[columns_[c].rank + 1] = columns_[c].header;
  }
  std::string text;
  appendTableLine(text, line);
  return text;
}

template <typename OnRow>
void TableMerge::forEachRow(size_t columnCount, OnRow&& onRow) const {
  // Of the rows that settle a key, the first to give a column gives its cell.
  std::vector<uint32_t> setBy(columnCount + 1, kNone);
  RowCells row{std::vector<std::string_view>(columnCount + 1),
               std::vector<uint8_t>(columnCount + 1, 0)};
  for (uint32_t r = 0; r < rows_.size(); ++r) {
    bool merged = false;
    for (uint32_t g = rows_[r].first; g != kNone; g = givens_[g].next) {
      if (!kept_[g]) continue;
      if (!merged) {
        merged = true;
        std::fill(row.text.begin() + 1, row.text.end(), kKeepCell);
        std::fill(row.quoted.begin() + 1, row.quoted.end(), 0);
        row.text[0] = keyOf(rows_[r]);
        row.quoted[0] = tableCellNeedsQuotes(row.text[0]) ? 1 : 0;
      }
      const GivenText text = textOf(givens_[g]);
      for (const char* at = text.cells; at < text.end;) {
        const auto tag = static_cast<uint32_t>(takeNumber(at));
        const size_t size = takeNumber(at);
        const size_t place = columns_[tag >> 1].rank + 1;
        if (setBy[place] != r) {
          setBy[place] = r;
          row.text[place] = {at, size};
          row.quoted[place] = static_cast<uint8_t>(tag & 1);
        }
        at += size;
      }
    }
    if (merged) onRow(row);
  }
}

std::vector<uint32_t> TableMerge::mergedRows() const {
  std::vector<uint32_t> merged;
  for (uint32_t r = 0; r < rows_.size(); ++r) {
    for (uint32_t g = rows_[r].first; g != kNone; g = givens_[g].next) {
      if (kept_[g]) {
        merged.push_back(r);
        break;
      }
    }
  }
  return merged;
}

// As appendTableLine joins the cells: sized first, then put in place.
size_t TableMerge::lineSize(const RowCells& row) {
  size_t size = row.text.size() - 1 + 2;  // the separators and the line's end
  for (size_t at = 0; at < row.text.size(); ++at) {
    const std::string_view cell = row.text[at];
    size += cell.size();
    if (row.quoted[at] != 0) size += 2 + static_cast<size_t>(std::ranges::count(cell, '"'));
  }
  return size;
}

char* TableMerge::putLine(char* end, const RowCells& row) {
  for (size_t at = 0; at < row.text.size(); ++at) {
    if (at > 0) *end++ = ',';
    const std::string_view cell = row.text[at];
    if (row.quoted[at] == 0) {
      end = std::copy(cell.begin(), cell.end(), end);
      continue;
    }
    *end++ = '"';
    for (const char c : cell) {
      if (c == '"') *end++ = '"';
      *end++ = c;
    }
    *end++ = '"';
  }
  *end++ = '\r';
  *end++ = '\n';
  return end;
}

bool TableMerge::write(std::string& text, std::vector<MergeProblem>& problems,
                       std::vector<std::string>& chosen, const std::string& output) {
  // Each key's merged cells come from the rows that settle it, marked in kept_: a bit a row,
  // and a bit a merged row for whether it is one input's row under the same column names.
  kept_.assign(givens_.size(), false);
  std::vector<bool> oneInputsRow;
  std::vector<Precedence> precedences;
  std::map<std::pair<uint32_t, uint32_t>, size_t> precedenceIds;
  std::vector<Cell> cells;
  std::vector<uint32_t> kept;
  for (const Row& row : rows_) {
    kept.clear();
    if (!settle(row, kept, problems, chosen) || kept.empty()) continue;
    oneInputsRow.push_back(kept.size() == 1 &&
                           headers_[inputs_[givens_[kept.front()].input].header].namesAsMerged);
    for (const uint32_t k : kept) {
      const Given* given = &givens_[k];
      kept_[k] = true;
      cellsOf(*given, cells);
      for (size_t at = 1; at < cells.size(); ++at) {
        const Column& previous = columns_[cells[at - 1].column];
        const Column& column = columns_[cells[at].column];
        if (previous.group == column.group && previous.field == column.field) {
          const auto id = std::make_pair(cells[at - 1].column, cells[at].column);
          if (precedenceIds.try_emplace(id, precedences.size()).second) {
            precedences.push_back({id.first, id.second, given->input, textOf(*given).line});
          }
        }
      }
    }
  }
  const size_t mergedCount = oneInputsRow.size();
  std::vector<bool> present(columns_.size(), false);
  for (const Input& input : inputs_) {
    if (input.leftOut) continue;
    for (const uint32_t c : headers_[input.header].columns) present[c] = true;
  }
  orderColumns(precedences, present);
  for (const Precedence& p : precedences) {
    if (columns_[p.before].rank > columns_[p.after].rank) {
      const std::string problem = orderProblem(p, precedences);
      std::vector<uint32_t> named{p.input};
      const auto reverse = std::ranges::find_if(precedences, [&p](const Precedence& other) {
        return other.before == p.after && other.after == p.before;
      });
      if (reverse != precedences.end()) named.push_back(reverse->input);
      problems.push_back({problem, problem, named});
    }
  }
  if (!problems.empty()) return false;
  // The text is made twice, once for the check and once to be written, each in storage of
  // its size: the merge's memory follows the output.
  const std::string header = headerLine(present);
  const size_t columnCount = static_cast<size_t>(std::ranges::count(present, true));
  size_t size = kTableByteOrderMark.size() + header.size();
  forEachRow(columnCount, [&size](const RowCells& row) { size += lineSize(row); });
  const auto put = [&](char* at) {
    at = std::copy(kTableByteOrderMark.begin(), kTableByteOrderMark.end(), at);
    at = std::copy(header.begin(), header.end(), at);
    forEachRow(columnCount, [&at](const RowCells& row) { at = putLine(at, row); });
  };
  FileBytes written(size);
  put(written.data());
  // Every row Orvelt writes reads back: each row of the merged table as -validate checks it.
  // Rows made of several inputs' rows can need too much together; any other is one input's.
  // A row that is one input's row under the same column names applies the same cells in the
  // same order as that row did when its input was read and checked: it is read back, and
  // not applied again.
  const auto checkedBefore = [&](int line) {
    const size_t index = line >= 2 ? static_cast<size_t>(line - 2) : SIZE_MAX;
    return index < mergedCount && oneInputsRow[index];
  };
  std::vector<std::pair<int, std::string>> found;
  firstTableProblem(std::move(written), output, &found, checkedBefore);
  const std::vector<uint32_t> merged = found.empty() ? std::vector<uint32_t>() : mergedRows();
  for (const auto& [at, what] : found) {
    const size_t index = at >= 2 ? static_cast<size_t>(at - 2) : SIZE_MAX;
    if (index >= merged.size()) {
      problems.push_back({"The merged table does not read back (" + what + "); nothing is written.",
                          "the merged table does not read back (" + what + ")",
                          {}});
      continue;
    }
    const Row& key = rows_[merged[index]];
    std::vector<uint32_t> inputs;
    for (uint32_t g = key.first; g != kNone; g = givens_[g].next) {
      if (kept_[g]) inputs.push_back(givens_[g].input);
    }
    const std::string why =
        inputs.size() > 1 ? "the rows for " + keyText(key) +
                                " merge into one that no machine takes (" + what + ")"
                          : "the row for " + keyText(key) + " does not read back (" + what + ")";
    std::string sentence = why + "; nothing is written.";
    sentence.front() = 'T';
    problems.push_back({sentence, why, std::move(inputs)});
  }
  if (!problems.empty()) return false;
  written_ = mergedCount;
  // Assigned, not resized: the room of an earlier attempt is let go.
  text = std::string(size, '\0');
  put(text.data());
  return true;
}

}  // namespace orvelt
