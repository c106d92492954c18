#include "edit/spreadsheet_shape.h"

#include <gtest/gtest.h>

namespace orvelt {
namespace {

// The values a spreadsheet wrote back of cells it took for numbers, dates and times (those
// of LibreOffice Calc 7.4 with every column "Standard"), and values as typed that must
// not be taken for them.
TEST(SpreadsheetConversion, SaysWhatAConvertedCellProbablyHeld) {
  const std::string advice = "; import every column as Text";
  const struct {
    std::string cell;
    CellKind kind;
    std::string said;  // after the quoted cell; empty: no warning
  } cases[] = {
      // The serial 00012345678901234567, and 1e5.
      {"1.23456789012346E+016", CellKind::Key,
       " is a number in a spreadsheet's scientific notation: the cell probably held "
       "12345678901234600, or a longer number whose digits after the 15th (and leading zeros) "
       "are lost"},
      {"1.00E+05", CellKind::Text,
       " is a number in a spreadsheet's scientific notation: the cell probably held 100000 (or "
       "1e5)"},
      {"1.5E+00", CellKind::Text,
       " is a number in a spreadsheet's scientific notation: the cell probably held 1.5 (or "
       "1.5e0)"},
      {"-2.5e-03", CellKind::Key,
       " is a number in a spreadsheet's scientific notation: the cell probably held -0.0025 (or "
       "-2.5e-3)"},
      {"01/02/27", CellKind::Text,
       " is a spreadsheet's date: the cell probably held 1/2 or another form of a date"},
      {"11/20/2024", CellKind::Text,
       " is a spreadsheet's date: the cell probably held 11/20 or another form of a date"},
      {"2024/11/20", CellKind::Text, " is a spreadsheet's date: the cell probably held 2024-11-20"},
      {"03:04:00 AM", CellKind::Text, " is a spreadsheet's time: the cell probably held 3:4"},
      {"12:30:00 AM", CellKind::Text, " is a spreadsheet's time: the cell probably held 0:30"},
      {"03:04:00 PM", CellKind::Text, " is a spreadsheet's time: the cell probably held 15:4"},
      {"4.1199999999999999999", CellKind::Text,
       " is how a spreadsheet writes a decimal it stored in binary: the cell probably held 4.12"},
      {"9.9999999", CellKind::Text,
       " is how a spreadsheet writes a decimal it stored in binary: the cell probably held 10"},
      {"4.1200000000000001", CellKind::Text,
       " is how a spreadsheet writes a decimal it stored in binary: the cell probably held 4.12"},
      // A key is judged by scientific notation alone: these can be serials.
      {"01/02/27", CellKind::Key, ""},
      {"4.1199999999999999999", CellKind::Key, ""},
      // As typed: an exponent without its sign, a short time, a decimal, too many digits.
      {"2E10", CellKind::Key, ""},
      {"1.2E+", CellKind::Text, ""},
      {"12.5E+05", CellKind::Text, ""},
      {"10:30", CellKind::Text, ""},
      {"4.12", CellKind::Text, ""},
      {"1.10", CellKind::Text, ""},
      {"4.1200000000", CellKind::Text, ""},
      {"4.120000001234", CellKind::Text, ""},
      {"1/2", CellKind::Text, ""},
      {"1/2/345", CellKind::Text, ""},
      {"2024-11-20", CellKind::Text, ""},
      {"Building 4.12", CellKind::Text, ""},
      {"", CellKind::Text, ""},
  };
  for (const auto& c : cases) {
    const std::string expected = c.said.empty() ? "" : "'" + c.cell + "'" + c.said + advice;
    EXPECT_EQ(spreadsheetConversion(c.cell, c.kind), expected) << c.cell;
  }
}

}  // namespace
}  // namespace orvelt
