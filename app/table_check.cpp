#include "app/table_check.h"

#include <algorithm>

#include "area/codec.h"
#include "firmware/blocks.h"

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

void checkTableRow(Findings& findings, const std::vector<TableColumn>& columns, const TableRow& row,
                   const std::string& file) {
  Area area;
  AreaNeeds needs;
  applyTableRow(area.catalog, columns, row, [&](const CellAssignment& cell) {
    const AssignmentPlace place{AssignmentPlace::Kind::TableCell, row.line, file, cell.label};
    if (!cell.refusal.empty()) {
      findings.problem(row.line, placedReason(place, cell.refusal));
      return true;
    }
    reportWarnings(findings, place, cell.assignment);
    needs.note(area.catalog, row.line);
    return true;
  });
  needs.report(findings, "the row", file);
}

}  // namespace orvelt
