#include "present/machine_row.h"

#include <algorithm>

#include "area/code_page.h"
#include "edit/assignment.h"
#include "edit/table_row.h"
#include "present/export.h"
#include "present/table_text.h"

namespace orvelt {
namespace {

std::string cannotBeACell(std::string_view what, std::string_view fault) {
  return "This machine's " + std::string(what) + " holds " + std::string(fault) +
         "; it cannot be written into a table.";
}

// A table's cell is converted back to the ANSI code page when it is applied; the bytes of
// a code page with characters of two bytes need not all make one.
bool readsBackAs(std::string_view utf8, std::string_view ansi) {
  std::string back;
  return ansiFromUtf8(utf8, back) && back == ansi;
}

// A value the reader would take as something else.
std::string_view valueFault(std::string_view utf8) {
  if (isKeepCell(utf8)) return "\"<keep>\", which a table reads as \"leave this field alone\"";
  return cellFault(utf8);
}

// A USERDEVICE name stands in the header, whose cells the reader trims, and is the left
// side of an assignment there.
std::string_view nameFault(std::string_view utf8) {
  const std::string_view fault = cellFault(utf8);
  if (!fault.empty()) return fault;
  if (utf8.find('=') != std::string_view::npos) return "a '='";
  if (utf8.front() == ' ' || utf8.back() == ' ') return "a blank at one end";
  return {};
}

// A Date is exported as its stored hexadecimal digits; a table's cell must be the eight
// decimal digits the parser takes.
bool isDecimal(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view keyColumnName(TableKey key) {
  return key == TableKey::Serial ? "SERIAL" : "COMPUTERNAME";
}

bool composeMachineRow(const Catalog& catalog, const GroupSelection& selected, TableKey key,
                       std::string_view keyValue, MachineRow& row, std::string& refusal) {
  MachineRow composed;
  const std::string_view keyName = keyColumnName(key);
  if (!isValidUtf8(keyValue)) {
    refusal = cannotBeACell(keyName, "bytes that are not UTF-8");
    return false;
  }
  if (const std::string_view fault = cellFault(keyValue); !fault.empty()) {
    refusal = cannotBeACell(keyName, fault);
    return false;
  }
  std::vector<ExportAssignment> assignments;
  // A field a column, unless the address lists are long: room taken once, not by growth.
  assignments.reserve(static_cast<size_t>(kGroupCount * kMaxFieldCount));
  for (int g = 0; g < kGroupCount; ++g) {
    if (selected[static_cast<size_t>(g)]) {
      appendExportAssignments(assignments, catalog, catalog.group(g));
    }
  }
  composed.header.reserve(assignments.size() + 1);
  composed.cells.reserve(assignments.size() + 1);
  composed.header.emplace_back(keyName);
  composed.cells.emplace_back(keyValue);
  std::vector<std::string_view> deviceNames;
  for (const ExportAssignment& assignment : assignments) {
    const std::string_view field =
        std::string_view(assignment.name)
            .substr(std::min(assignment.name.find('.') + 1, assignment.name.size()));
    if (assignment.userDeviceName) {
      // The area keeps pairs by name; a damaged one can hold a name twice, two columns
      // of one header.
      if (std::ranges::find(deviceNames, field) != deviceNames.end()) {
        refusal = "This machine's USERDEVICE holds the name " + quotedUtf8(utf8FromAnsi(field)) +
                  " twice; a table cannot hold it.";
        return false;
      }
      deviceNames.push_back(field);
    }
    const std::optional<FieldName> parts = splitFieldName(assignment.name);
    const uint8_t group = parts ? findGroupIndex(parts->group) : kNotFound;
    const bool date = group != kNotFound &&
                      std::ranges::any_of(kGroupTable[group].fields, [&](const FieldLayout& f) {
                        return f.type == FieldType::Date && f.name == parts->field;
                      });
    if (date && !isDecimal(assignment.value)) {
      refusal = "This machine's " + assignment.name + " holds " + quoted(assignment.value) +
                ", which is not a date; a table cannot carry it.";
      return false;
    }
    std::string name = utf8FromAnsi(assignment.name);
    std::string value = utf8FromAnsi(assignment.value);
    if (!readsBackAs(value, assignment.value) || !readsBackAs(name, assignment.name)) {
      refusal = cannotBeACell(
          name, "a character that code page " + std::to_string(ansiCodePage()) + " cannot hold");
      return false;
    }
    if (assignment.userDeviceName) {
      const std::string_view deviceName = std::string_view(name).substr(name.find('.') + 1);
      if (const std::string_view fault = nameFault(deviceName); !fault.empty()) {
        refusal = cannotBeACell("USERDEVICE name " + quotedUtf8(deviceName), fault);
        return false;
      }
    }
    if (const std::string_view fault = valueFault(value); !fault.empty()) {
      refusal = cannotBeACell(name, fault);
      return false;
    }
    composed.header.push_back(std::move(name));
    composed.cells.push_back(std::move(value));
  }
  row = std::move(composed);
  return true;
}

std::string machineRowTable(const MachineRow& row) {
  std::string text(kTableByteOrderMark);
  // Both lines' cells, their commas and line ends; a quoted cell may grow it once more.
  size_t size = text.size() + 4;
  for (const std::string& cell : row.header) size += cell.size() + 1;
  for (const std::string& cell : row.cells) size += cell.size() + 1;
  text.reserve(size);
  appendTableLine(text, row.header);
  appendTableLine(text, row.cells);
  return text;
}

}  // namespace orvelt
