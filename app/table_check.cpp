#include "app/table_check.h"

#include <algorithm>

#include "area/codec.h"
#include "edit/spreadsheet_shape.h"
#include "firmware/blocks.h"
#include "present/export.h"

namespace orvelt {
namespace {

// The one smaller capacity that takes writes: block 3 missing or read-only.
constexpr int kSmallerCapacity = kBlock2Size;

}  // namespace

void AreaNeeds::note(const Catalog& catalog, int line) {
  const int needed = sumAreaLength(catalog);
  most = std::max(most, needed);
  if (needed > kSmallerCapacity && beyondSmaller == 0) beyondSmaller = line;
  if (needed > kAreaSize && beyondLargest == 0) beyondLargest = line;
}

void AreaNeeds::report(Findings& findings, const char* what, const std::string& file) const {
  const std::string needs = std::string(what) + " needs " + std::to_string(most) + " bytes; ";
  if (beyondLargest != 0) {
    findings.problem(beyondLargest,
                     placedReason({AssignmentPlace::Kind::FileLine, beyondLargest, file, {}},
                                  needs + "no machine holds more than 248"));
  } else if (beyondSmaller != 0) {
    findings.warning(beyondSmaller,
                     placedReason({AssignmentPlace::Kind::FileLine, beyondSmaller, file, {}},
                                  needs + "a machine with 128 bytes cannot hold it"));
  }
}

void reportWarnings(Findings& findings, const AssignmentPlace& place,
                    const Assignment& assignment) {
  const bool cell = place.kind == AssignmentPlace::Kind::TableCell;
  for (const Warning& warning : assignment.warnings) {
    if (warning.ignored) {
      const Unstored unstored{warning.label, warning.notStored};
      findings.problem(
          place.number,
          placedReason(place, cell ? "cannot be stored (" + unstored.why + ")" : unstored.line()));
    } else {
      findings.warning(place.number, placedReason(place, cell ? warning.what : warning.text()));
    }
  }
}

namespace {

class FirstProblem : public Findings {
 public:
  void problem(int line, std::string text) override {
    if (all != nullptr) all->emplace_back(line, text);
    if (first.empty()) first = std::move(text);
  }
  void warning(int, const std::string&) override {}
  std::string first;
  std::vector<std::pair<int, std::string>>* all = nullptr;
};

std::string exportOf(const Catalog& catalog) {
  std::string text;
  for (const GroupDescriptor& group : catalog.groups) appendGroupExport(text, catalog, group);
  return text;
}

}  // namespace

namespace {

// A catalog as it is made: no group present, every value zero. Making one for every row
// of a table costs more than clearing one.
void clearCatalog(Catalog& catalog) {
  for (GroupDescriptor& group : catalog.groups) {
    group.state = {};
    for (FieldDescriptor& field : group.fields) {
      std::ranges::fill(field.nameStorage, uint8_t{0});
      std::ranges::fill(field.value, uint8_t{0});
    }
  }
  catalog.nicCount = 0;
  catalog.userDeviceCount = 0;
}

}  // namespace

void checkTableRow(Findings& findings, const std::vector<TableColumn>& columns, const TableRow& row,
                   const std::string& file) {
  Catalog catalog;
  checkTableRow(findings, catalog, columns, row, file);
}

void checkTableRow(Findings& findings, Catalog& scratch, const std::vector<TableColumn>& columns,
                   const TableRow& row, const std::string& file) {
  clearCatalog(scratch);
  AreaNeeds needs;
  applyTableRow(
      scratch, columns, row,
      [&](const CellAssignment& cell) {
        const AssignmentPlace place{AssignmentPlace::Kind::TableCell, row.line, file, cell.label};
        if (!cell.refusal.empty()) {
          findings.problem(row.line, placedReason(place, cell.refusal));
          return true;
        }
        reportWarnings(findings, place, cell.assignment);
        needs.note(scratch, row.line);
        return true;
      },
      GroupSizes::Kept);
  needs.report(findings, "the row", file);
}

std::vector<bool> spreadsheetColumns(const std::vector<TableColumn>& columns) {
  std::vector<bool> shaped(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) shaped[c] = c == 0 || columns[c].text;
  return shaped;
}

void reportSpreadsheetShapes(Findings& findings, const std::vector<TableColumn>& columns,
                             const TableRow& row, const std::string& file) {
  reportSpreadsheetShapes(findings, columns, spreadsheetColumns(columns), row, file);
}

void reportSpreadsheetShapes(Findings& findings, const std::vector<TableColumn>& columns,
                             const std::vector<bool>& shaped, const TableRow& row,
                             const std::string& file) {
  for (size_t c = 0; c < row.cells.size() && c < columns.size() && c < shaped.size(); ++c) {
    if (!shaped[c] || !row.cells[c] || isKeepCell(*row.cells[c])) continue;
    const bool key = c == 0;
    const std::string_view cell = key ? trimBlanks(*row.cells[c]) : std::string_view(*row.cells[c]);
    if (!mayHaveSpreadsheetShape(cell)) continue;
    const std::string said = spreadsheetConversion(cell, key ? CellKind::Key : CellKind::Text);
    if (said.empty()) continue;
    const AssignmentPlace place{AssignmentPlace::Kind::TableCell, row.line, file,
                                key ? std::string_view(columns[0].label) : columns[c].label};
    findings.warning(row.line, placedReason(place, said));
  }
}

std::string firstTableProblem(std::string_view text, const std::string& file,
                              std::vector<std::pair<int, std::string>>* all) {
  FileBytes bytes(text.size());
  std::copy(text.begin(), text.end(), bytes.data());
  return firstTableProblem(std::move(bytes), file, all);
}

std::string firstTableProblem(FileBytes bytes, const std::string& file,
                              std::vector<std::pair<int, std::string>>* all,
                              const std::function<bool(int line)>& checkedBefore) {
  FirstProblem check;
  check.all = all;
  std::vector<TableColumn> columns;
  Catalog catalog;
  checkEveryRow(
      std::move(bytes), headerProblem,
      [&](const std::vector<std::string>& header, const TableRow& row) {
        if (checkedBefore && checkedBefore(row.line)) return;
        if (columns.empty()) columns = tableColumns(header);
        checkTableRow(check, catalog, columns, row, file);
      },
      [&](const TableProblem& problem) {
        check.problem(problem.line, tableProblemText(problem, file));
      });
  return check.first;
}

std::string machineRowReadBack(const AreaImage& image, int capacity, std::string_view text) {
  const std::string cannot = "; a table cannot carry it.";
  Table table;
  TableProblem problem;
  if (!readTable(text, table, problem, headerProblem)) {
    return "This machine's row does not read back as a table (" + problem.what + ")" + cannot;
  }
  TableRow row;
  table.forEachRow([&row](const TableRow& first) {
    row = first;
    return false;
  });
  const std::vector<TableColumn> columns = tableColumns(table.header());
  // Records that do not add up (a NUMNICS beyond what the area holds) give a row that no
  // area holds.
  Area alone;
  AreaNeeds needs;
  applyTableRow(alone.catalog, columns, row, [&](const CellAssignment& cell) {
    if (cell.refusal.empty()) needs.note(alone.catalog, row.line);
    return true;
  });
  const auto damaged = [](int most) {
    return "This machine's area is damaged (its records need " + std::to_string(most) +
           " bytes); -backup keeps it, a table cannot.";
  };
  if (needs.most > kAreaSize) return damaged(needs.most);
  FirstProblem check;
  checkTableRow(check, columns, row, "its row");
  if (!check.first.empty())
    return "This machine's row does not read back (" + check.first + ")" + cannot;
  // As -check -set-from-table takes it on this area: every cell taken, nothing it could not
  // store, the same contents.
  Area area;
  area.image = image;
  if (!decodeArea(area)) return "This machine's area does not decode" + cannot;
  const std::string before = exportOf(area.catalog);
  std::vector<Unstored> unstored;
  std::string refused;
  // The capacity is checked after every cell, and the records must fit at the end: records
  // whose lengths claim more than the area has end -check with "too small".
  int most = area.areaLength;
  applyTableRow(area.catalog, columns, row, [&](const CellAssignment& cell) {
    refused = cell.refusal;
    noteUnstored(unstored, cell.assignment);
    most = std::max(most, sumAreaLength(area.catalog));
    return refused.empty() && most <= capacity;
  });
  area.areaLength = sumAreaLength(area.catalog);
  if (most > capacity || !recordsFit(area, capacity)) {
    return damaged(std::max(most, area.areaLength));
  }
  if (!refused.empty() || !unstored.empty() || exportOf(area.catalog) != before) {
    return "This machine's row does not give its area's contents back" + cannot;
  }
  return {};
}

}  // namespace orvelt
