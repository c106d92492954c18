// This machine's row of a fleet table, as -get writes it with -output-table: a table that
// -set-from-table reads back, of a header and one row. The columns after the key are the
// export's assignments of the groups shown, in catalog order, each once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "area/catalog.h"
#include "edit/table.h"
#include "present/json.h"

namespace orvelt {

// "SERIAL" or "COMPUTERNAME", as a table's header names its key.
std::string_view keyColumnName(TableKey key);

// The header and the row, in UTF-8: the key's column and its value, then "GROUP.FIELD"
// and the value of every export line (texts converted from the ANSI code page).
struct MachineRow {
  std::vector<std::string> header;
  std::vector<std::string> cells;
};

// False, with `refusal` the sentence for the user, when the key or a stored name or value
// cannot be a cell that reads back as it is (a line break, a TAB, the keep cell...).
bool composeMachineRow(const Catalog& catalog, const GroupSelection& selected, TableKey key,
                       std::string_view keyValue, MachineRow& row, std::string& refusal);

// The file's text: the byte-order mark, the header line, the row's line.
std::string machineRowTable(const MachineRow& row);

}  // namespace orvelt
