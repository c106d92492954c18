#include "app/table_merge.h"

#include <algorithm>
#include <map>
#include <queue>
#include <tuple>

#include "app/table_check.h"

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
  const auto first = std::ranges::find_if(inputs_, [](const Input& i) { return !i.leftOut; });
  if (first != inputs_.end() && input.key != first->key) {
    problem = quoted(input.file) + " has the key column " + std::string(keyColumnName(input.key)) +
              ", " + quoted(textAt(first->file)) + " has " +
              std::string(keyColumnName(first->key)) +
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
      const size_t at = static_cast<size_t>(earlier - columns.begin()) + 1;
      problem = where + quotedUtf8(input.header[at]) + " and " + quotedUtf8(input.header[cell]) +
                " name the same field (fields " + std::to_string(at + 1) + " and " +
                std::to_string(cell + 1) + ").";
      return false;
    }
    columns.push_back(*column);
  }
  inputs_.push_back({storeText(input.file), input.key, input.modified, std::move(columns)});
  return true;
}

TableMerge::TextPlace TableMerge::storeText(std::string_view text) {
  const TextPlace place = TextPlace{cellText_.size()} << 24 | std::min(text.size(), kMostCellBytes);
  cellText_ += text.substr(0, kMostCellBytes);
  return place;
}

void TableMerge::leaveOut(uint32_t input) { inputs_[input].leftOut = true; }

size_t TableMerge::inputCount() const {
  return static_cast<size_t>(std::ranges::count(inputs_, false, &Input::leftOut));
}

std::string TableMerge::keyText(const Row& row) const {
  const auto first = std::ranges::find_if(inputs_, [](const Input& i) { return !i.leftOut; });
  const TableKey key = first == inputs_.end() ? TableKey::Serial : first->key;
  return std::string(keyColumnName(key)) + " " + quotedUtf8(textAt(row.key));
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
  const std::vector<uint32_t>& columns = inputs_[input].columns;
  Given kept{input, row.line, {}};
  for (size_t at = 1; at < row.cells.size() && at <= columns.size(); ++at) {
    if (!given(row.cells[at])) continue;
    const uint32_t column = columns[at - 1];
    if (!kept.cells.empty()) {
      // Fields stand in catalog order; the members of a family in an order the rows agree on.
      const Column& before = columns_[kept.cells.back().column];
      const Column& after = columns_[column];
      if (std::tie(before.group, before.field) > std::tie(after.group, after.field)) {
        problem = orderProblem({kept.cells.back().column, column, input, row.line}, {});
        return false;
      }
    }
    if (row.cells[at]->size() > kMostCellBytes) {
      problem = "Line " + std::to_string(row.line) + " of " + quoted(fileOf(input)) +
                " is not valid: field " + std::to_string(at + 1) + " holds more than 16 MiB.";
      return false;
    }
    kept.cells.push_back({column, storeText(*row.cells[at])});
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
  if (added) rows_.push_back({storeText(key), {}});
  rows_[found->second].given.push_back(std::move(kept));
  return true;
}

std::optional<uint32_t> TableMerge::firstDifference(const Given& a, const Given& b) const {
  std::optional<uint32_t> first;
  for (const Cell& cell : a.cells) {
    const auto other = std::ranges::find(b.cells, cell.column, &Cell::column);
    if (other == b.cells.end() || textAt(other->text) == textAt(cell.text)) continue;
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
bool TableMerge::settle(const Row& row, std::vector<const Given*>& kept,
                        std::vector<MergeProblem>& problems,
                        std::vector<std::string>& chosen) const {
  std::vector<const Given*> rows;
  for (const Given& given : row.given) {
    if (!inputs_[given.input].leftOut) rows.push_back(&given);
  }
  const auto differ = [&](const Given& a, const Given& b, uint32_t column, const char* more) {
    const std::string text = quoted(fileOf(a.input)) + " and " + quoted(fileOf(b.input)) +
                             " hold different rows for " + keyText(row) + " (column " +
                             columns_[column].header + ")." + more;
    problems.push_back({text, text, {a.input, b.input}});
  };
  const auto timeOf = [this](const Given* given) { return inputs_[given->input].modified; };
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
      kept.push_back(rows[i]);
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
    for (const uint32_t c : input.columns) {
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

bool TableMerge::write(std::string& text, std::vector<MergeProblem>& problems,
                       std::vector<std::string>& chosen, const std::string& output) {
  // Each key's merged cells, from the rows that settle it.
  struct Merged {
    const Row* row;
    std::vector<std::pair<uint32_t, TextPlace>> cells;
    std::vector<uint32_t> inputs;
  };
  std::vector<Merged> merged;
  std::vector<Precedence> precedences;
  std::map<std::pair<uint32_t, uint32_t>, size_t> precedenceIds;
  for (const Row& row : rows_) {
    std::vector<const Given*> kept;
    if (!settle(row, kept, problems, chosen) || kept.empty()) continue;
    Merged one{&row, {}, {}};
    for (const Given* given : kept) {
      one.inputs.push_back(given->input);
      for (size_t at = 0; at < given->cells.size(); ++at) {
        const Cell& cell = given->cells[at];
        if (std::ranges::find(one.cells, cell.column, &std::pair<uint32_t, TextPlace>::first) ==
            one.cells.end()) {
          one.cells.emplace_back(cell.column, cell.text);
        }
        if (at == 0) continue;
        const Column& previous = columns_[given->cells[at - 1].column];
        const Column& column = columns_[cell.column];
        if (previous.group == column.group && previous.field == column.field) {
          const auto id = std::make_pair(given->cells[at - 1].column, cell.column);
          if (precedenceIds.try_emplace(id, precedences.size()).second) {
            precedences.push_back({id.first, id.second, given->input, given->line});
          }
        }
      }
    }
    merged.push_back(std::move(one));
  }
  std::vector<bool> present(columns_.size(), false);
  for (const Input& input : inputs_) {
    if (input.leftOut) continue;
    for (const uint32_t c : input.columns) present[c] = true;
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
  const size_t columnCount = static_cast<size_t>(std::ranges::count(present, true));
  std::vector<std::string_view> line(columnCount + 1);
  line[0] = keyColumnName(inputs_.empty() ? TableKey::Serial : inputs_.front().key);
  const auto first = std::ranges::find_if(inputs_, [](const Input& i) { return !i.leftOut; });
  if (first != inputs_.end()) line[0] = keyColumnName(first->key);
  for (uint32_t c = 0; c < columns_.size(); ++c) {
    if (present[c]) line[columns_[c].rank + 1] = columns_[c].header;
  }
  std::string written(kTableByteOrderMark);
  appendTableLine(written, line);
  for (const Merged& row : merged) {
    std::fill(line.begin() + 1, line.end(), kKeepCell);
    line[0] = textAt(row.row->key);
    for (const auto& [column, cell] : row.cells) line[columns_[column].rank + 1] = textAt(cell);
    appendTableLine(written, line);
  }
  // Every row Orvelt writes reads back: each row of the merged table as -validate checks it.
  // Rows made of several inputs' rows can need too much together; any other is one input's.
  const std::string_view body(written);
  std::vector<std::pair<int, std::string>> found;
  firstTableProblem(body, output, &found);
  for (const auto& [at, what] : found) {
    const size_t index = at >= 2 ? static_cast<size_t>(at - 2) : SIZE_MAX;
    if (index >= merged.size()) {
      problems.push_back({"The merged table does not read back (" + what + "); nothing is written.",
                          "the merged table does not read back (" + what + ")",
                          {}});
      continue;
    }
    const Merged& row = merged[index];
    const std::string why =
        row.inputs.size() > 1
            ? "the rows for " + keyText(*row.row) + " merge into one that no machine takes (" +
                  what + ")"
            : "the row for " + keyText(*row.row) + " does not read back (" + what + ")";
    std::string sentence = why + "; nothing is written.";
    sentence.front() = 'T';
    problems.push_back({sentence, why, row.inputs});
  }
  if (!problems.empty()) return false;
  written_ = merged.size();
  text = std::move(written);
  return true;
}

}  // namespace orvelt
