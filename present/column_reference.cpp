/*
 * Builds a Markdown table of the columns a fleet table may have by walking the catalog's group
 * table, so names and numeric limits follow the catalog's constants while the wording is kept
 * here. Each field's type selects the texts of its row, and the two key columns and the free-named
 * user device pairs get rows of their own. The result depends on no input, so a guide's copy can
 * be compared with it or replaced by it between the two marker lines.
 */
#include "present/column_reference.h"

#include "area/catalog.h"
#include "edit/assignment.h"
#include "present/generated_text.h"

namespace orvelt {
namespace {

std::string n(size_t value) { return std::to_string(value); }

// These strings are built at start-up, so columnReference must not be called from the initializer
// of a global in another source file. They go into table cells: a line break or a vertical bar in
// them would break the row.
const std::string kTextCell =
    "any characters of the machine's ANSI code page; no line break, TAB or other control "
    "character";
const std::string kTextLimit = n(kTextMaxLength) + " characters (the rest, up to " +
                               n(kMaxValueLength) + ", is cut off with a warning)";
const std::string kAddressCell =
    "`a.b.c.d`, each part 0 to 255 of at most 3 digits, a missing part 0 (`10.1` is "
    "10.1.0.0)";

struct Described {
  std::string type;
  std::string cell;
  std::string limit;
};

// The switch has no default, so a compiler can warn when a new field type lacks a case; until it
// has one, its row would get empty texts. The group matters only to address lists, whose limit
// names that group's NUMNICS.
Described describe(const GroupLayout& group, const FieldLayout& field) {
  switch (field.type) {
    case FieldType::Text: return {"text", kTextCell, kTextLimit};
    case FieldType::Number:
      return {"number", "digits, leading zeros allowed (`007` is 7); no sign, no blank",
              "0 to 255"};
    case FieldType::Count:
      return {"number of adapters",
              "digits, as a number; put it before the address columns of its group",
              "0 to 255; the entries 1 to " + n(kAddressListEntries) +
                  " of the address lists are set as far as it reaches"};
    case FieldType::Date:
      return {"date", "`YYYYMMDD`, eight digits; the calendar is not checked (a warning says so)",
              "8 digits"};
    case FieldType::Address: return {"address", kAddressCell, "4 parts"};
    case FieldType::AddressList:
      return {"address, entry *n* of the list", kAddressCell,
              "*n* from 1 to " + std::string(group.name) + ".NUMNICS (" + n(kAddressListEntries) +
                  " at most)"};
  }
  return {};
}

}  // namespace

std::string columnReference() {
  std::string text =
      "| header | field | a cell may hold | limit |\n"
      "|---|---|---|---|\n"
      "| `SERIAL` (first column only) | the key: the serial number the firmware reports | the "
      "serial; any case, blanks around it do not count | one row per key |\n"
      "| `COMPUTERNAME` (first column only) | the key: the NetBIOS or DNS host name | the name; "
      "any case, blanks around it do not count | one row per key |\n";
  for (const GroupLayout& group : kGroupTable) {
    const std::string name(group.name);
    // The names in this group are chosen by the user, so one row stands for all its entries and
    // the loop over the fields is skipped.
    if (group.id == kUserDeviceId) {
      text += "| `" + name + ".`*name* | the pair *name* of " + name +
              " (text); the name as the header spells it, case-sensitive | " + kTextCell +
              "; empty removes the pair | the name 1 to " + n(kMaxNameLength) +
              " characters, without `=`; " + n(kUserDeviceEntries) + " names in a row; the value " +
              kTextLimit + " |\n";
      continue;
    }
    for (int f = 0; f < group.fieldCount; ++f) {
      const FieldLayout& field = group.fields[static_cast<size_t>(f)];
      const Described described = describe(group, field);
      const std::string header = name + "." + std::string(field.name);
      // A list takes one row for all its entries: with 62 entries, IPADDRESS gives IPADDRESS1 to
      // IPADDRESS62, and the bare name is noted as entry 1.
      const std::string headers = field.type == FieldType::AddressList
                                      ? "`" + header + "1` to `" + header + n(kAddressListEntries) +
                                            "` (`" + header + "` is entry 1)"
                                      : "`" + header + "`";
      text += "| " + headers + " | " + std::string(field.name) + " of " + name + " (" +
              described.type + ") | " + described.cell + " | " + described.limit + " |\n";
    }
  }
  // The last row already ends its line, so this leading line break makes the blank line that
  // closes the table.
  return text +
         "\nIn every column but the key's, an empty cell clears the field and `<keep>` leaves "
         "it as it is. Header names are matched in any case, but a USERDEVICE name exactly.\n";
}

std::optional<std::string> columnReferenceIn(std::string_view guide) {
  return generatedIn(guide, kColumnReferenceBegin, kColumnReferenceEnd);
}

std::optional<std::string> withCurrentColumnReference(std::string_view guide) {
  return withGenerated(guide, kColumnReferenceBegin, kColumnReferenceEnd, columnReference());
}

}  // namespace orvelt
