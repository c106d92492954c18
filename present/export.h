// The export lines of a group: "GROUP.FIELD=value\n", one for every field that holds a
// value, in the syntax that -set-from-file reads back.
#pragma once

#include <string>

#include "area/catalog.h"

namespace orvelt {

void appendGroupExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group);

// The lines of one field of a present group: none for an empty value, one per entry of an
// address list. A text's line ends at the text's end, whatever bytes it holds.
void appendFieldExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group,
                       const FieldDescriptor& field);

}  // namespace orvelt
