// The display text of a group, as shown in the get box and the write confirmation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "area/catalog.h"

namespace orvelt {

void appendGroupDisplay(std::string& text, const Catalog& catalog, const GroupDescriptor& group);

// Room for the display of all six groups as most areas hold them, taken at once: the text
// grows past it only for long address lists.
constexpr size_t kCommonDisplaySize = 1024;

// One blank, the label, its gap (two TABs, one TAB or one blank by length) and "= ".
void appendDisplayLabel(std::string& text, std::string_view label);
void appendHexByte(std::string& text, uint8_t byte);
void appendDecimalByte(std::string& text, uint8_t byte);
// Four bytes as a.b.c.d, each in decimal.
void appendAddress(std::string& text, ConstValueBytes address);

}  // namespace orvelt
