// The export lines of a group: "GROUP.FIELD=value\n", one for every field that holds a
// value, in the syntax that -set-from-file reads back. A machine's row of a fleet table has
// the same assignments, one column each.
#pragma once

#include <string>
#include <vector>

#include "area/catalog.h"

namespace orvelt {

// One line of the export: "GROUP.FIELD" (an address entry with its number, a USERDEVICE
// pair by its stored name) and the value as the line writes it.
struct ExportAssignment {
  std::string name;
  std::string value;
  bool userDeviceName = false;  // the field part of `name` is a stored USERDEVICE name
};

void appendGroupExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group);

// The group's export lines as assignments, in the same order.
void appendExportAssignments(std::vector<ExportAssignment>& assignments, const Catalog& catalog,
                             const GroupDescriptor& group);

// The lines of one field of a present group: none for an empty value, one per entry of an
// address list. A text's line ends at the text's end, whatever bytes it holds.
void appendFieldExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group,
                       const FieldDescriptor& field);

}  // namespace orvelt
