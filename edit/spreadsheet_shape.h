// A cell that a spreadsheet opened with its columns typed "Standard" comes back converted:
// a long serial in scientific notation, 1/2 as a date, 3:4 as a time, 4.12 as the nearest
// binary fraction. The table still reads, so only the shape of the value can tell.
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

enum class CellKind : bool { Key, Text };

// What the cell probably held, as a warning's sentence ("'1.00E+05' is a number in a
// spreadsheet's scientific notation: the cell probably held 100000 (or 1e5); import every
// column as Text"), when its value has the shape a spreadsheet gives a number or a date it
// converted; empty when it has none. A key is judged by scientific notation alone: a date
// or a decimal can be a serial.
std::string spreadsheetConversion(std::string_view cell, CellKind kind);

// Whether the cell could have any of those shapes: each starts with a digit, or a minus and
// a digit. Most texts start with neither, and need no sentence made.
inline bool mayHaveSpreadsheetShape(std::string_view cell) {
  const size_t sign = cell.starts_with('-') ? 1 : 0;
  return cell.size() > sign && cell[sign] >= '0' && cell[sign] <= '9';
}

}  // namespace orvelt
