// The set command of a fleet: one table, each machine applies the row of its own serial
// number or computer name.
#include <algorithm>
#include <cstdio>

#include "app/commands.h"
#include "app/run.h"
#include "edit/table.h"
#include "firmware/stdio_file.h"

namespace orvelt {
namespace {

// A header cell is the left side of an assignment: GROUP.FIELD, as -set takes it. Only the
// names are checked, so the area need not be read first.
std::string headerProblem(const std::vector<std::string>& header) {
  for (size_t column = 1; column < header.size(); ++column) {
    const std::string& cell = header[column];
    const std::optional<FieldName> name = splitFieldName(cell);
    const uint8_t group = name ? findGroupIndex(name->group) : kNotFound;
    const bool named = group != kNotFound && cell.find('=') == std::string::npos &&
                       isFieldName(kGroupTable[group], name->field);
    if (!named) {
      return "'" + cell + "' is not a field name (field " + std::to_string(column + 1) +
             " of the header)";
    }
  }
  return "";
}

// The whole file, read into storage of its size: a large table is held once. False when it
// cannot be opened or read to its end.
bool readWholeFile(const std::string& path, TableBytes& bytes) {
  StdioFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  // The size is only a hint: a file whose size cannot be told this way (a pipe, or past 2 GB
  // where a long has 32 bits), or that grows meanwhile, is still read to its end.
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) size = -1;
  std::clearerr(file.get());
  TableBytes read(size > 0 ? static_cast<size_t>(size) : 0);
  read.shrink(std::fread(read.data(), 1, read.size(), file.get()));
  std::string more;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    more.append(buffer, got);
  }
  if (std::ferror(file.get())) return false;
  if (!more.empty()) {
    TableBytes all(read.size() + more.size());
    std::copy_n(read.data(), read.size(), all.data());
    std::copy(more.begin(), more.end(), all.data() + read.size());
    read = std::move(all);
  }
  bytes = std::move(read);
  return true;
}

// The row of this machine; the run ends when it has none, or cannot say who it is.
TableRow machineRow(Run& run, const Table& table, const std::string& path) {
  MachineIdentity& identity = run.platform.identity;
  std::string why;
  TableRow row;
  if (table.key() == TableKey::Serial) {
    std::string serial;
    if (!identity.serialNumber(serial, why)) {
      run.showError("The serial number of this machine could not be read.");
      run.sayReason(why);
      run.end(RunStatus::FirmwareFailed);
    }
    if (!table.findRow(serial, row)) {
      run.fail("This machine (serial '" + serial + "') has no row in '" + path + "'.",
               RunStatus::NoRow);
    }
    return row;
  }
  std::vector<std::string> names;
  if (!identity.computerNames(names, why)) {
    run.showError("The computer name of this machine could not be read.");
    run.sayReason(why);
    run.end(RunStatus::FirmwareFailed);
  }
  for (const std::string& name : names) {
    if (table.findRow(name, row)) return row;
  }
  run.fail("This machine (computer name '" + names.front() + "') has no row in '" + path + "'.",
           RunStatus::NoRow);
}

// An empty cell of an address entry the row's NUMNICS does not reach: a machine with one
// adapter in a table with columns for two has nothing there to clear.
bool nothingToClear(const Catalog& catalog, const std::string& header, const std::string& cell) {
  if (!cell.empty()) return false;
  const std::optional<FieldName> name = splitFieldName(header);
  const uint8_t group = name ? findGroupIndex(name->group) : kNotFound;
  return group != kNotFound && isUnusedAddressEntry(catalog, catalog.group(group), name->field);
}

}  // namespace

// The table is read and checked whole, and this machine's row found, before the area is
// read: a machine without a row is not touched. The row is then applied cell by cell as
// the assignments of -set; a cell that is not given leaves its field alone.
void runSetFromTable(Run& run, const Arguments& arguments, size_t first) {
  if (first >= arguments.size()) run.showUsage();
  const std::string& path = arguments[first];
  TableBytes bytes;
  if (!readWholeFile(path, bytes)) run.failToOpen(path, RunStatus::InputFile);
  Table table;
  TableProblem problem;
  if (!readTable(std::move(bytes), table, problem, headerProblem)) {
    run.fail("Line " + std::to_string(problem.line) + " of '" + path + "' is not valid: " +
                 problem.what + ".",
             RunStatus::Usage);
  }
  const TableRow row = machineRow(run, table, path);
  run.loadArea();
  const std::vector<std::string>& header = table.header();
  for (size_t column = 1; column < header.size(); ++column) {
    const std::optional<std::string>& cell = row.cells[column];
    if (!cell || nothingToClear(run.area.catalog, header[column], *cell)) continue;
    applyAssignment(run, header[column] + "=" + *cell);
  }
  confirmAndWrite(run);
}

}  // namespace orvelt
