// The contents for scripts: the selected groups as one JSON object (RFC 8259), UTF-8, on
// one line. Keys are the catalog's names in catalog order; an absent group is null.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "area/catalog.h"

namespace orvelt {

// Which groups the object holds, by index in the catalog.
using GroupSelection = std::array<bool, kGroupCount>;

// How many entries of each address list (IPADDRESS, SUBNETMASK) the area's bytes hold: an
// entry past the area's end is left out of its array, which is then shorter than NUMNICS.
using HeldEntries = std::array<int, 2>;
constexpr HeldEntries kEveryEntry{kAddressListEntries, kAddressListEntries};

// {"OWNERDATA": {...}, ...}: each selected group once, whatever order it was asked in.
std::string jsonOfGroups(const Catalog& catalog, const GroupSelection& selected,
                         const HeldEntries& held = kEveryEntry);

// One group's value: an object of its fields (USERDEVICE: an array of name/value pairs,
// in stored order, since its names are case-sensitive), or null when the group is absent.
void appendGroupJson(std::string& text, const Catalog& catalog, const GroupDescriptor& group,
                     const HeldEntries& held = kEveryEntry);

// A stored text (bytes of the ANSI code page) as a JSON string: converted to UTF-8, with
// quotes, backslashes and every control character escaped.
void appendJsonString(std::string& text, std::string_view ansi);

}  // namespace orvelt
