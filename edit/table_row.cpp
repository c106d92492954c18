#include "edit/table_row.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "area/code_page.h"
#include "area/utf8.h"
#include "edit/safe_text.h"

namespace orvelt {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Every byte 0x20 to 0x7E; eight at a time, as most cells are.
bool isPrintableAscii(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  size_t at = 0;
  for (; text.size() - at >= 8; at += 8) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + at, 8);
    // A byte below 0x20, or above 0x7E (0x7F adds up to 0x80, a high bit stays high).
    const uint64_t below = (bytes - kOnes * 0x20) & ~bytes;
    const uint64_t above = (bytes + kOnes * 0x01) | bytes;
    if (((below | above) & kHighs) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    if (text[at] < 0x20 || text[at] > 0x7E) return false;
  }
  return true;
}

// An empty cell of an address entry the row's NUMNICS does not reach: a machine with one
// adapter in a table with columns for two has nothing there to clear.
bool nothingToClear(const Catalog& catalog, const std::string& header, const std::string& cell) {
  if (!cell.empty()) return false;
  const std::optional<FieldName> name = splitFieldName(header);
  // A name that does not split, or whose group is unknown, ends as kNotFound and so answers false:
  // its empty cell is not passed over.
  const uint8_t group = name ? findGroupIndex(name->group) : kNotFound;
  return group != kNotFound && isUnusedAddressEntry(catalog, catalog.group(group), name->field);
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
           return upper(x) == upper(y);
         });
}

// A column of a text: a text field's, or a USERDEVICE name's.
bool isTextColumn(std::string_view header) {
  const std::optional<FieldName> name = splitFieldName(header);
  if (!name) return false;
  for (const GroupLayout& group : kGroupTable) {
    if (!sameLetters(group.name, name->group)) continue;
    if (group.id == kUserDeviceId) return true;
    for (int f = 0; f < group.fieldCount; ++f) {
      const FieldLayout& field = group.fields[static_cast<size_t>(f)];
      if (sameLetters(field.name, name->field)) return field.type == FieldType::Text;
    }
  }
  return false;
}

}  // namespace

std::string headerProblem(const std::vector<std::string>& header) {
  for (size_t column = 1; column < header.size(); ++column) {
    const std::string& cell = header[column];
    const std::string place = "field " + std::to_string(column + 1) + " of the header";
    const size_t dot = cell.find('.');
    if (dot != std::string::npos && findGroupIndex(cell.substr(0, dot)) == UserDeviceIndex &&
        cell.size() - dot - 1 > kMaxNameLength) {
      return quotedUtf8(cell) + " (" + place + "): " + userDeviceNameTooLong(cell.substr(dot + 1));
    }
    const std::optional<FieldName> name = splitFieldName(cell);
    const uint8_t group = name ? findGroupIndex(name->group) : kNotFound;
    const bool named = group != kNotFound && cell.find('=') == std::string::npos &&
                       isFieldName(kGroupTable[group], name->field);
    if (!named) {
      return quotedUtf8(cell) + " is not a field name (" + place + ")";
    }
  }
  return "";
}

std::string_view cellFault(std::string_view utf8) {
  for (size_t position = 0; position < utf8.size();) {
    char32_t c = 0;
    if (!decodeUtf8(utf8, position, c)) break;  // the conversion names it
    if (c == '\n' || c == '\r') return "a line break";
    if (c == '\t') return "a TAB";
    if (isControl(c)) return "a control character";
  }
  return {};
}

std::string cellRefusal(std::string_view utf8, std::string& ansi) {
  // Most cells are printable ASCII, which every code page holds as it is.
  if (isPrintableAscii(utf8)) {
    ansi.assign(utf8);
    return {};
  }
  const std::string_view fault = cellFault(utf8);
  if (!fault.empty()) return quotedUtf8(utf8) + " holds " + std::string(fault);
  if (ansiFromUtf8(utf8, ansi)) return {};
  return quotedUtf8(utf8) + " holds a character that code page " + std::to_string(ansiCodePage()) +
         " cannot hold";
}

std::vector<TableColumn> tableColumns(const std::vector<std::string>& header) {
  std::vector<TableColumn> columns;
  columns.reserve(header.size());
  for (const std::string& name : header) {
    TableColumn column{name, {}, {}, shownText(name), isTextColumn(name)};
    column.refusal = cellRefusal(name, column.ansi);
    column.assigned = AssignmentName(column.ansi);
    columns.push_back(std::move(column));
  }
  return columns;
}

void applyTableRow(Catalog& catalog, const std::vector<TableColumn>& columns, const TableRow& row,
                   const std::function<bool(const CellAssignment&)>& onCell, GroupSizes sizes) {
  std::string value;
  CellAssignment result;  // one for every cell: its strings' room serves the next
  for (size_t column = 1; column < columns.size() && column < row.cells.size(); ++column) {
    const std::optional<std::string>& cell = row.cells[column];
    const TableColumn& named = columns[column];
    if (!cell || isKeepCell(*cell) || nothingToClear(catalog, named.name, *cell)) continue;
    result.column = column;
    result.label = named.label;
    // Assigned only when there is something to copy: most columns and cells have none.
    if (named.refusal.empty()) {
      result.refusal.clear();
    } else {
      result.refusal = named.refusal;
    }
    // A cell of printable ASCII is its own ANSI text: assigned where it stands.
    std::string_view ansi = *cell;
    if (result.refusal.empty() && !isPrintableAscii(ansi)) {
      result.refusal = cellRefusal(*cell, value);
      ansi = value;
    }
    if (result.refusal.empty()) {
      assignValue(catalog, named.assigned, ansi, result.assignment, sizes);
      if (result.assignment.refusal.empty()) {
        result.refusal.clear();
      } else {
        result.refusal = result.assignment.refusal;
      }
    } else {
      result.assignment = Assignment{};
    }
    if (!onCell(result)) return;
  }
}

}  // namespace orvelt
