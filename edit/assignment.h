// The field part of one assignment "group.field=value": find the field, store the value,
// keep the group's encodedLength current, and make an emptied group absent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "area/catalog.h"

namespace orvelt {

// The longest group and field name of an assignment "group.field=value".
constexpr size_t kMaxNameLength = 50;

// What an assignment took but changed or could not check: a text cut to 50 characters, a
// sixth USERDEVICE name, a date out of the calendar. One sentence each.
using Warnings = std::vector<std::string>;

// Whether `fieldName` names a field of the group for some NUMNICS: a catalog name in any
// case, an address list's name followed by 1 to 62, or (USERDEVICE) any name. Only the
// group's layout is needed, not the values of an area.
bool isFieldName(const GroupLayout& group, std::string_view fieldName);

// Whether `fieldName` is an address-list entry beyond the NUMNICS in force (IPADDRESS2
// while NUMNICS is 1): not a field now, so nothing there to clear.
bool isUnusedAddressEntry(const Catalog& catalog, const GroupDescriptor& group,
                          std::string_view fieldName);

// Field names match in any case, USERDEVICE names exactly. False: no such field, or the
// value is rejected.
bool assignField(Catalog& catalog, GroupDescriptor& group, std::string_view fieldName,
                 std::string_view value, Warnings* warnings = nullptr);

}  // namespace orvelt
