// The field part of one assignment "group.field=value": find the field, store the value,
// keep the group's encodedLength current, and make an emptied group absent.
#pragma once

#include <string_view>

#include "area/catalog.h"

namespace orvelt {

// Field names match in any case, USERDEVICE names exactly. False: no such field, or the
// value is rejected.
bool assignField(Catalog& catalog, GroupDescriptor& group, std::string_view fieldName,
                 std::string_view value);

}  // namespace orvelt
