// Value syntax of every field type. Each parser stores into the field's value storage and
// returns false, storing nothing, when the text is not valid for the type.
#pragma once

#include <cstdint>
#include <string_view>

#include "area/catalog.h"

namespace orvelt {

// 0 for an empty text, 0xFFFF at the first non-digit, else the value (never wraps: any
// value above 255 stays above 255).
uint32_t parseDecimal(std::string_view text);

bool parseNumber(uint8_t* destination, std::string_view text);
bool parseCount(uint8_t* destination, std::string_view text, Catalog& catalog);
bool parseDate(uint8_t* destination, std::string_view text);
bool storeText(uint8_t* destination, std::string_view text);
bool parseAddress(uint8_t* destination, std::string_view text);

}  // namespace orvelt
