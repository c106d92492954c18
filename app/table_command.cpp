// The set command of a fleet: one table, each machine applies the row of its own serial
// number or computer name.
#include <algorithm>

#include "app/commands.h"
#include "app/run.h"
#include "edit/table.h"
#include "edit/table_row.h"
#include "platform/files.h"

namespace orvelt {

std::string serialNumberOf(Run& run) {
  std::string serial;
  std::string why;
  if (!run.platform.identity.serialNumber(serial, why)) {
    run.showError("The serial number of this machine could not be read.");
    run.sayReason(why);
    run.end(RunStatus::FirmwareFailed);
  }
  return serial;
}

std::vector<std::string> computerNamesOf(Run& run) {
  std::vector<std::string> names;
  std::string why;
  if (!run.platform.identity.computerNames(names, why)) {
    run.showError("The computer name of this machine could not be read.");
    run.sayReason(why);
    run.end(RunStatus::FirmwareFailed);
  }
  return names;
}

namespace {

// The row of this machine; the run ends when it has none, or cannot say who it is.
TableRow machineRow(Run& run, const Table& table, const std::string& path) {
  TableRow row;
  if (table.key() == TableKey::Serial) {
    const std::string serial = serialNumberOf(run);
    if (!table.findRow(serial, row)) {
      run.fail("This machine (serial '" + serial + "') has no row in '" + path + "'.",
               RunStatus::NoRow);
    }
    return row;
  }
  const std::vector<std::string> names = computerNamesOf(run);
  for (const std::string& name : names) {
    if (table.findRow(name, row)) return row;
  }
  run.fail("This machine (computer name '" + names.front() + "') has no row in '" + path + "'.",
           RunStatus::NoRow);
}

}  // namespace

// The table is read and checked whole, and this machine's row found, before the area is
// read: a machine without a row is not touched. The row is then applied cell by cell as
// the assignments of -set, in this machine's code page (other rows are not judged by it:
// machines on different code pages share a table); a cell that is not given leaves its
// field alone.
void runSetFromTable(Run& run, const Arguments& arguments, size_t first) {
  if (first >= arguments.size()) run.showUsage();
  const FileName name = run.fileName(first);
  const std::string& path = name.shown;
  const std::string unreadable = "Unable to open input file '" + path + "'\n";
  FileBytes bytes = run.readInputFile(name, {unreadable, unreadable, true});
  Table table;
  TableProblem problem;
  if (!readTable(std::move(bytes), table, problem, headerProblem)) {
    run.fail("Line " + std::to_string(problem.line) + " of '" + path +
                 "' is not valid: " + problem.what + ".",
             RunStatus::Usage);
  }
  const TableRow row = machineRow(run, table, path);
  run.loadArea();
  applyTableRow(run.area.catalog, tableColumns(table.header()), row,
                [&](const CellAssignment& cell) {
                  applyAssignment(run, cell.assignment,
                                  {AssignmentPlace::Kind::TableCell, row.line, path, cell.label},
                                  cell.refusal);
                  return true;
                });
  confirmAndWrite(run);
}

}  // namespace orvelt
