// The field part of one assignment "group.field=value": find the field, store the value,
// keep the group's encodedLength current, and make an emptied group absent.
#pragma once

#include <optional>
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

// The two names of the left side "group.field" of an assignment.
struct FieldName {
  std::string_view group;
  std::string_view field;
};

// Split at the first ".": none unless both names have 1 to 50 characters. The names are
// not looked up.
std::optional<FieldName> splitFieldName(std::string_view name);

// The n of an address-list entry's name: `listName` in any case followed by 1 to 62
// without a leading zero (IPADDRESS2 is 2); 0 for any other name.
int addressEntryNumber(std::string_view listName, std::string_view fieldName);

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
