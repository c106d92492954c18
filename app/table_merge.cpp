#include "app/table_merge.h"

#include <algorithm>
#include <queue>
#include <tuple>

#include "area/catalog.h"
#include "area/code_page.h"
#include "edit/assignment.h"
#include "edit/safe_text.h"
#include "present/machine_row.h"
#include "present/table_text.h"

namespace orvelt {
namespace {

bool given(const std::optional<std::string>& cell) { return cell && !isKeepCell(*cell); }

}  // namespace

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

bool TableMerge::addInput(MergeInput input, std::string& problem) {
  if (!inputs_.empty() && input.key != inputs_.front().key) {
    problem = quoted(input.file) + " has the key column " + std::string(keyColumnName(input.key)) +
              ", " + quoted(fileOf(0)) + " has " + std::string(keyColumnName(inputs_.front().key)) +
              ": the tables to merge must have the same key column.";
    return false;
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
      const size_t first = static_cast<size_t>(earlier - columns.begin()) + 1;
      problem = where + quotedUtf8(input.header[first]) + " and " + quotedUtf8(input.header[cell]) +
                " name the same field (fields " + std::to_string(first + 1) + " and " +
                std::to_string(cell + 1) + ").";
      return false;
    }
    columns.push_back(*column);
  }
  inputs_.push_back({storeText(input.file), input.key, input.modified});
  inputColumns_ = std::move(columns);
  return true;
}

TableMerge::TextPlace TableMerge::storeText(std::string_view text) {
  const TextPlace place = TextPlace{cellText_.size()} << 24 | std::min(text.size(), kMostCellBytes);
  cellText_ += text.substr(0, kMostCellBytes);
  return place;
}

std::string TableMerge::orderProblem(uint32_t before, uint32_t after, uint32_t input,
                                     int line) const {
  const Column& first = columns_[before];
  const Column& second = columns_[after];
  std::string text = "Line " + std::to_string(line) + " of " + quoted(fileOf(input)) + " gives " +
                     first.header + " before " + second.header +
                     ", an order the merged table cannot keep: ";
  if (first.group == second.group && first.field == second.field) {
    // Two rows that give one pair both ways name each other; a longer circle has no one.
    const auto other = precedenceIds_.find(uint64_t{after} << 32 | before);
    if (other != precedenceIds_.end()) {
      const Precedence& reverse = precedences_[other->second];
      return text + "line " + std::to_string(reverse.line) + " of " +
             quoted(fileOf(reverse.input)) + " gives them the other way round.";
    }
    return text + "the rows of other tables need the other one.";
  }
  return text + "its columns follow the export's order of groups and fields (put those of " +
         quoted(fileOf(input)) + " in it).";
}

bool TableMerge::addRow(const TableRow& row, std::string& problem,
                        std::vector<std::string>& chosen) {
  const uint32_t input = static_cast<uint32_t>(inputs_.size() - 1);
  const std::vector<uint32_t>& columns = inputColumns_;
  std::vector<NewCell> cells;
  for (size_t at = 1; at < row.cells.size() && at <= columns.size(); ++at) {
    if (!given(row.cells[at])) continue;
    const uint32_t column = columns[at - 1];
    if (!cells.empty()) {
      // Fields stand in catalog order; the members of a family in an order the rows agree on.
      const Column& before = columns_[cells.back().column];
      const Column& after = columns_[column];
      if (std::tie(before.group, before.field) > std::tie(after.group, after.field)) {
        problem = orderProblem(cells.back().column, column, input, row.line);
        return false;
      }
      if (before.group == after.group && before.field == after.field) {
        const uint64_t id = uint64_t{cells.back().column} << 32 | column;
        if (precedenceIds_.try_emplace(id, precedences_.size()).second) {
          precedences_.push_back({cells.back().column, column, input, row.line});
        }
      }
    }
    if (row.cells[at]->size() > kMostCellBytes) {
      problem = "Line " + std::to_string(row.line) + " of " + quoted(fileOf(input)) +
                " is not valid: field " + std::to_string(at + 1) + " holds more than 16 MiB.";
      return false;
    }
    cells.push_back({column, *row.cells[at]});
  }
  const std::string_view key =
      trimBlanks(row.cells.empty() || !row.cells[0] ? std::string_view() : *row.cells[0]);
  if (key.size() > kMostCellBytes) {
    problem = "Line " + std::to_string(row.line) + " of " + quoted(fileOf(input)) +
              " is not valid: field 1 holds more than 16 MiB.";
    return false;
  }
  const auto [found, added] =
      rowIds_.try_emplace(foldKeyCase(key), static_cast<uint32_t>(rows_.size()));
  if (!added) return mergeInto(rows_[found->second], cells, problem, chosen);
  Row kept{storeText(key), {}};
  kept.cells.reserve(cells.size());
  for (const NewCell& cell : cells)
    kept.cells.push_back({cell.column, input, storeText(cell.text)});
  rows_.push_back(std::move(kept));
  return true;
}

// Cells of another input for a key seen before: one that only one input gives is taken,
// equal ones are one. Different ones are refused, or -newest settles them row by row: the
// later input's row wins whole, and what the other input gave is left out, so that the
// merged row does what the winning row does (a NUMNICS of the other one does not bring its
// address entries back, nor does a USERDEVICE name come back that the later row lost).
bool TableMerge::mergeInto(Row& row, const std::vector<NewCell>& cells, std::string& problem,
                           std::vector<std::string>& chosen) {
  const uint32_t input = static_cast<uint32_t>(inputs_.size() - 1);
  const std::string keyText =
      std::string(keyColumnName(inputs_[input].key)) + " " + quotedUtf8(textAt(row.key));
  struct Rival {
    uint32_t input;
    uint32_t column;  // the first that differs
  };
  std::vector<Rival> rivals;
  for (const NewCell& cell : cells) {
    for (const Cell& existing : row.cells) {
      if (existing.column != cell.column || textAt(existing.text) == cell.text) continue;
      if (std::ranges::find(rivals, existing.input, &Rival::input) == rivals.end()) {
        rivals.push_back({existing.input, cell.column});
      }
    }
  }
  const Input& later = inputs_[input];
  bool newRowWins = true;
  for (const Rival& rival : rivals) {
    const std::string differ = quoted(fileOf(rival.input)) + " and " + quoted(fileOf(input)) +
                               " hold different rows for " + keyText + " (column " +
                               columns_[rival.column].header + ").";
    if (!newest_) {
      problem = differ;
      return false;
    }
    if (inputs_[rival.input].modified == later.modified) {
      problem = differ + " Both were last written at the same time, so -newest cannot choose.";
      return false;
    }
    if (inputs_[rival.input].modified > later.modified) newRowWins = false;
  }
  for (const Rival& rival : rivals) {
    const bool laterWins = later.modified > inputs_[rival.input].modified;
    if (laterWins != newRowWins) continue;  // what the row that wins beat is all there is to say
    const uint32_t winner = laterWins ? input : rival.input;
    const uint32_t loser = laterWins ? rival.input : input;
    chosen.push_back(keyText + ": " + quoted(fileOf(winner)) + " was written after " +
                     quoted(fileOf(loser)) + ", so its row wins (column " +
                     columns_[rival.column].header + " is the first that differs).");
  }
  if (!newRowWins) return true;
  row.combined = true;
  std::erase_if(row.cells, [&rivals](const Cell& cell) {
    return std::ranges::find(rivals, cell.input, &Rival::input) != rivals.end();
  });
  for (const NewCell& cell : cells) {
    const auto existing = std::ranges::find(row.cells, cell.column, &Cell::column);
    if (existing == row.cells.end()) {
      row.cells.push_back({cell.column, input, storeText(cell.text)});
    } else if (newest_) {
      // Given again, equal: should -newest later leave out the input that gave it first,
      // this one still gives it.
      row.cells.push_back({cell.column, input, existing->text});
    }
  }
  return true;
}

// Each family's members in an order every row keeps where there is one: of those that no
// row wants after another still to come, the first to appear. Where the rows' orders go
// round in a circle, the first to appear of the rest, which a row then does not keep.
void TableMerge::orderColumns() {
  std::vector<uint32_t> order(columns_.size());
  for (uint32_t c = 0; c < columns_.size(); ++c) order[c] = c;
  std::vector<size_t> waiting(columns_.size(), 0);  // rows' predecessors not yet placed
  std::vector<std::vector<uint32_t>> followers(columns_.size());
  for (const Precedence& p : precedences_) {
    ++waiting[p.after];
    followers[p.before].push_back(p.after);
  }
  std::vector<size_t> place(columns_.size(), 0);
  // Members of one family are placed among themselves; the family sorts by its field.
  std::vector<bool> placed(columns_.size(), false);
  size_t next = 0;
  for (uint32_t first = 0; first < columns_.size(); ++first) {
    if (placed[first] || !columns_[first].family) continue;
    const Column& family = columns_[first];
    std::vector<uint32_t> members;
    for (uint32_t c = first; c < columns_.size(); ++c) {
      if (columns_[c].family && columns_[c].group == family.group &&
          columns_[c].field == family.field) {
        members.push_back(c);
      }
    }
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> ready;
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
  for (size_t rank = 0; rank < order.size(); ++rank) columns_[order[rank]].rank = rank;
}

bool TableMerge::write(std::string& text, std::string& problem) {
  orderColumns();
  for (const Precedence& p : precedences_) {
    if (columns_[p.before].rank > columns_[p.after].rank) {
      problem = orderProblem(p.before, p.after, p.input, p.line);
      return false;
    }
  }
  std::vector<std::string_view> line(columns_.size() + 1);
  line[0] = keyColumnName(inputs_.empty() ? TableKey::Serial : inputs_.front().key);
  for (const Column& column : columns_) line[column.rank + 1] = column.header;
  std::string written(kTableByteOrderMark);
  appendTableLine(written, line);
  for (const Row& row : rows_) {
    std::fill(line.begin() + 1, line.end(), kKeepCell);
    line[0] = textAt(row.key);
    for (const Cell& cell : row.cells) line[columns_[cell.column].rank + 1] = textAt(cell.text);
    appendTableLine(written, line);
  }
  text = std::move(written);
  return true;
}

void TableMerge::forEachCombinedRow(const std::function<void(const std::vector<std::string>& header,
                                                             const TableRow& row)>& onRow) const {
  std::vector<std::string> header(columns_.size() + 1);
  header[0] = keyColumnName(inputs_.empty() ? TableKey::Serial : inputs_.front().key);
  for (const Column& column : columns_) header[column.rank + 1] = column.header;
  for (size_t at = 0; at < rows_.size(); ++at) {
    const Row& row = rows_[at];
    if (!row.combined) continue;
    TableRow merged{static_cast<int>(at) + 2,
                    std::vector<std::optional<std::string>>(header.size())};
    merged.cells[0] = std::string(textAt(row.key));
    for (const Cell& cell : row.cells) {
      merged.cells[columns_[cell.column].rank + 1] = std::string(textAt(cell.text));
    }
    onRow(header, merged);
  }
}

}  // namespace orvelt
