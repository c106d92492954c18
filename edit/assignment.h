// The field part of one assignment "group.field=value": find the field, store the value,
// keep the group's encodedLength current, and make an emptied group absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "area/catalog.h"

namespace orvelt {

// The longest group and field name of an assignment "group.field=value", and its longest
// value.
constexpr size_t kMaxNameLength = 50;
constexpr size_t kMaxValueLength = 249;

// What an assignment took but changed or could not check: a text cut to 50 characters, a
// sixth USERDEVICE name, a date out of the calendar.
struct Warning {
  std::string label;  // GROUP.FIELD, or empty when the warning is not about one field
  std::string what;
  // Why a part of what was asked is not stored (a text cut, a name ignored); else empty.
  std::string notStored;
  bool ignored = false;  // nothing of the assignment was stored (a sixth USERDEVICE name)

  // One sentence: "GROUP.FIELD: what".
  std::string text() const { return label.empty() ? what : label + ": " + what; }
};
using Warnings = std::vector<Warning>;

// Where an assignment stands, as the line that refuses or warns of it names it.
struct AssignmentPlace {
  enum class Kind : uint8_t { Argument, FileLine, TableCell };
  Kind kind = Kind::Argument;
  int number = 0;          // the argument's position after the program's name, or the line
  std::string_view text;   // the argument itself, or the file's name
  std::string_view label;  // GROUP.FIELD of a table's cell
};

// The one text of every reason about an assignment: "argument 2 ('A.B=1'): <why>",
// "line 3 of 'f.txt': <why>", "line 3 of 'fleet.csv', OWNERDATA.OWNERNAME: <why>".
std::string placedReason(const AssignmentPlace& place, std::string_view why);

// Why a USERDEVICE name longer than 50 characters names no pair: "the name has 51
// characters; a USERDEVICE name holds 50".
std::string userDeviceNameTooLong(std::string_view name);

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
// while NUMNICS is 1, or IPADDRESS while it is 0): not a field now, so nothing there to
// clear.
bool isUnusedAddressEntry(const Catalog& catalog, const GroupDescriptor& group,
                          std::string_view fieldName);

// Field names match in any case, USERDEVICE names exactly. False: no such field, or the
// value is rejected; `refusal`, when given, then says why in one phrase.
bool assignField(Catalog& catalog, GroupDescriptor& group, std::string_view fieldName,
                 std::string_view value, Warnings* warnings = nullptr,
                 std::string* refusal = nullptr);

// What one assignment did: taken or not, and why not; the field it named.
struct Assignment {
  bool taken = false;
  std::string refusal;  // why it was not taken
  std::string label;    // GROUP.FIELD as the catalog names it (IPADDRESS1 for IPADDRESS)
  Warnings warnings;
};

// One "group.field=value", as -set, a line of -set-from-file and a table's cell give it:
// only the first "=" and the first "." before it divide it. Nothing is stored unless it
// is taken.
Assignment assignText(Catalog& catalog, std::string_view text);
// Whether each present group's encodedLength is its record's size, as in a catalog that
// only assignments changed since it was made (a decoded area keeps its records' lengths as
// they are): a stored text then changes it by its own length, without the group counted
// again.
enum class GroupSizes : uint8_t { Counted, Kept };

// The left side of many assignments, checked and looked up once: a table's column.
class AssignmentName {
 public:
  explicit AssignmentName(std::string_view name);

 private:
  friend void assignValue(Catalog& catalog, const AssignmentName& name, std::string_view value,
                          Assignment& result, GroupSizes sizes);
  std::string name_;
  std::string refusal_;  // why the name names no field, whatever the value
  uint8_t group_ = kNotFound;
  size_t field_ = 0;     // where the field's name starts in `name_`
  int fixedField_ = -1;  // the field it names whatever the area holds, or -1
  std::string label_;    // that field's label, the USERDEVICE pair's or the address entry's
};

// The same as assignText of the name + "=" + value, without the text made and divided
// again.
Assignment assignValue(Catalog& catalog, const AssignmentName& name, std::string_view value);
// The same into `result`, its strings' room used again (many cells one after another).
void assignValue(Catalog& catalog, const AssignmentName& name, std::string_view value,
                 Assignment& result, GroupSizes sizes = GroupSizes::Counted);

// A field that assignments asked for and the area does not hold as asked (a text cut, a
// sixth USERDEVICE name).
struct Unstored {
  std::string label;
  std::string why;

  // "GROUP.FIELD: cannot be stored (why)"
  std::string line() const { return label + ": cannot be stored (" + why + ")"; }
};

// Keeps `unstored` current after an assignment that was taken: a later assignment of the
// same field replaces what an earlier one could not store. First asked, first listed.
void noteUnstored(std::vector<Unstored>& unstored, const Assignment& assignment);

}  // namespace orvelt
