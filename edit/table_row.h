// A fleet table's row applied to a catalog, as -set-from-table applies this machine's row
// and -validate every row: cell by cell, left to right, each cell the right side of the
// assignment its header cell names, both converted from the table's UTF-8 to the ANSI code
// page that the area holds, so that a table and -set store the same bytes for one text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "area/catalog.h"
#include "edit/assignment.h"
#include "edit/safe_text.h"
#include "edit/table.h"

namespace orvelt {

// Why a header is no fleet table's: a cell after the key's that is not the left side of an
// assignment as -set takes it (GROUP.FIELD); empty when every one is. Only the names are
// checked, so no area is needed.
std::string headerProblem(const std::vector<std::string>& header);

// What keeps a text (UTF-8) from being a cell that reads back as it is: "a line break", "a
// TAB" or "a control character" (the others of U+0000 to U+001F, and U+007F to U+009F),
// the first one in the text up to a byte that is not UTF-8; empty when nothing does.
std::string_view cellFault(std::string_view utf8);

// Why a cell (or a header cell) cannot be stored as the export could carry it back: it
// holds a line break, a TAB or another control character, or a character that the ANSI
// code page cannot hold; empty when it can, and `ansi` is then its bytes in that code page.
std::string cellRefusal(std::string_view utf8, std::string& ansi);

// A table's header made ready for its rows, once: each column's name in the ANSI code page
// (or why it cannot be), and its label for the reasons that name the column.
struct TableColumn {
  std::string name;  // UTF-8, as the header holds it
  std::string ansi;
  std::string refusal;
  std::string label;            // as shownText gives it
  bool text = false;            // a text field's, or a USERDEVICE name's
  AssignmentName assigned{""};  // `ansi` as the left side of the cells' assignments
};
std::vector<TableColumn> tableColumns(const std::vector<std::string>& header);

struct CellAssignment {
  size_t column = 0;
  std::string_view label;  // the column's
  std::string refusal;     // why the cell was not taken; empty when it was
  Assignment assignment;
};

// Calls onCell for each cell of the row that is given, but for the keep cell (<keep>) and
// an empty one under an address entry that the NUMNICS in force does not reach (nothing
// there to clear); stops when onCell returns false. Column 0 is the key's.
void applyTableRow(Catalog& catalog, const std::vector<TableColumn>& columns, const TableRow& row,
                   const std::function<bool(const CellAssignment&)>& onCell,
                   GroupSizes sizes = GroupSizes::Counted);

}  // namespace orvelt
