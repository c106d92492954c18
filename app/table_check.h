// What -validate finds in a table's row or an assignment file's line, as the machine would
// find it on an initialized, empty area of 248 bytes; -merge-tables checks its inputs so.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "area/catalog.h"
#include "area/codec.h"
#include "edit/assignment.h"
#include "edit/table.h"
#include "edit/table_row.h"

namespace orvelt {

// Where the findings go: every text is whole, with its line and file (a warning without
// the "warning: " its reader puts in front).
class Findings {
 public:
  virtual void problem(int line, std::string text) = 0;
  virtual void warning(int line, const std::string& text) = 0;

 protected:
  ~Findings() = default;
};

// The most bytes an area needed at any point of a row or file (each assignment is checked
// against the capacity as it is made), and the lines where it first needed more than each
// capacity.
struct AreaNeeds {
  int most = kHeaderSize;
  int beyondSmaller = 0;
  int beyondLargest = 0;

  void note(const Catalog& catalog, int line);
  // `what` is "the row" or "the file".
  void report(Findings& findings, const char* what, const std::string& file) const;
};

// What an assignment that was taken leaves to say: a name that could not be stored is a
// problem, anything else a warning.
void reportWarnings(Findings& findings, const AssignmentPlace& place, const Assignment& assignment);

// The row on an area of its own, as each machine applies its row to its own area.
void checkTableRow(Findings& findings, const std::vector<TableColumn>& columns, const TableRow& row,
                   const std::string& file);
// The same on `scratch`, cleared first: one catalog serves every row of a table.
void checkTableRow(Findings& findings, Catalog& scratch, const std::vector<TableColumn>& columns,
                   const TableRow& row, const std::string& file);

// Cells whose values have the shape a spreadsheet gives what it converted (the key and the
// text fields' cells), one warning each: the table reads, but not what was typed.
void reportSpreadsheetShapes(Findings& findings, const std::vector<TableColumn>& columns,
                             const TableRow& row, const std::string& file);
// The same with the columns' kinds found once for many rows: whether each is the key's or a
// text's (spreadsheetColumns(columns)).
std::vector<bool> spreadsheetColumns(const std::vector<TableColumn>& columns);
void reportSpreadsheetShapes(Findings& findings, const std::vector<TableColumn>& columns,
                             const std::vector<bool>& shaped, const TableRow& row,
                             const std::string& file);

// The first problem that -validate would report of the table's text (`file` names it in the
// text); empty when it has none. `all`, when given, gets every problem with its line.
std::string firstTableProblem(std::string_view text, const std::string& file,
                              std::vector<std::pair<int, std::string>>* all = nullptr);
// The same of bytes the check may keep, which a merge makes for it alone. A row on a line
// for which `checkedBefore` answers true was checked as it stands already: it is read
// again, its cells are not applied again.
std::string firstTableProblem(FileBytes bytes, const std::string& file,
                              std::vector<std::pair<int, std::string>>* all,
                              const std::function<bool(int line)>& checkedBefore = {});

// Why the table of one row that -output-table made of this area (`image`, decoded, of a
// machine that holds `capacity` bytes) does not read back: -validate would refuse it, or
// -check -set-from-table of it on this area would not answer 0. The sentence for the user; empty
// when the row reads back.
std::string machineRowReadBack(const AreaImage& image, int capacity, std::string_view text);

}  // namespace orvelt
