// The export lines of a group: "GROUP.FIELD=value\n", one for every field that holds a
// value, in the syntax that -set-from-file reads back.
#pragma once

#include <string>

#include "area/catalog.h"

namespace orvelt {

void appendGroupExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group);

}  // namespace orvelt
