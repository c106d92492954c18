// Value syntax of every field type. Each parser stores into the field's value storage (or
// one entry of an address list) and returns false, storing nothing, when the text is not
// valid for the type. All share one signature, so a table can pick one by field type.
#pragma once

#include <cstdint>
#include <string_view>

#include "area/catalog.h"

namespace orvelt {

// 0 for an empty text, 0xFFFF at the first non-digit, else the value (never wraps: any
// value above 255 stays above 255).
uint32_t parseDecimal(std::string_view text);

using ValueParser = bool (*)(ValueBytes destination, std::string_view text);

// A Number, and a Count (whose assignment then sets nicCount from the stored byte).
bool parseNumber(ValueBytes destination, std::string_view text);
bool parseDate(ValueBytes destination, std::string_view text);
bool storeText(ValueBytes destination, std::string_view text);
bool parseAddress(ValueBytes destination, std::string_view text);

}  // namespace orvelt
