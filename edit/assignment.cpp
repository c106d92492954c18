#include "edit/assignment.h"

#include <algorithm>
#include <array>

#include "area/codec.h"
#include "edit/parsers.h"
#include "edit/safe_text.h"

namespace orvelt {
namespace {

// Where a value goes: a field's storage, or one 4-byte entry of an address list.
struct FieldTarget {
  ValueBytes destination;
  FieldType type{};
  std::string_view group;
  std::string_view field;  // the catalog's name, or the list's
  int entry = 0;           // of an address list

  // GROUP.FIELD, as the catalog names it (IPADDRESS2); made only when it is needed.
  std::string label() const {
    return std::string(group) + "." +
           (entry > 0 ? addressEntryName(field, entry) : std::string(field));
  }
};

// The parser of each type, whether the record length depends on the value (a text's
// length; a Count sets the size of both address lists), and what a refused value is not.
struct StoreRule {
  FieldType type;
  ValueParser parse;
  bool recomputeAfter;
  std::string_view isNot;
};

constexpr std::string_view kNotANumber = "is not a number from 0 to 255";
constexpr std::string_view kNotAnAddress =
    "is not an address: up to four numbers of 0 to 255 joined by dots";

constexpr std::array<StoreRule, 6> kStoreRules{{
    {FieldType::Number, parseNumber, false, kNotANumber},
    {FieldType::Count, parseNumber, true, kNotANumber},
    {FieldType::Date, parseDate, false, "is not a date of eight digits"},
    {FieldType::Text, storeText, true, {}},
    {FieldType::Address, parseAddress, false, kNotAnAddress},
    {FieldType::AddressList, parseAddress, false, kNotAnAddress},
}};

void refuse(std::string* refusal, std::string why) {
  if (refusal != nullptr) *refusal = std::move(why);
}

// A USERDEVICE name is typed, so its label is shown safely wherever it is said.
std::string fieldLabel(const GroupDescriptor& group, std::string_view name) {
  return std::string(group.name) + "." + withControlsShown(name);
}

FieldDescriptor& fieldAt(GroupDescriptor& group, int index) {
  return group.fields[static_cast<size_t>(index)];
}

// The entry of an address list that `fieldName` names for some NUMNICS, or 0: the list's
// name alone is its entry 1, as an assignment takes it.
int entryNamed(std::string_view listName, std::string_view fieldName) {
  return sameNameInAnyCase(fieldName, listName) ? 1 : addressEntryNumber(listName, fieldName);
}

// Entry number 1 to nicCount that `fieldName` selects in the list, or 0. The list's name
// alone is entry 1; entries beyond the storage are never selected.
int addressListEntry(const Catalog& catalog, std::string_view listName,
                     std::string_view fieldName) {
  const int entries = usedAddressEntries(catalog);
  if (entries > 0 && sameNameInAnyCase(fieldName, listName)) return 1;
  const int n = addressEntryNumber(listName, fieldName);
  return n <= entries ? n : 0;
}

// Catalog names in any case, and the indexed entries of the address lists.
FieldTarget findField(const Catalog& catalog, GroupDescriptor& group, std::string_view fieldName) {
  for (int f = 0; f < group.fieldCount; ++f) {
    FieldDescriptor& field = fieldAt(group, f);
    if (field.type == FieldType::AddressList) {
      const int entry = addressListEntry(catalog, field.name(), fieldName);
      if (entry > 0) {
        return {addressEntry(field.value, entry), field.type, group.name, field.name(), entry};
      }
    } else if (sameNameInAnyCase(fieldName, field.name())) {
      return {field.value, field.type, group.name, field.name(), 0};
    }
  }
  return {};
}

bool groupIsEmpty(const GroupDescriptor& group) {
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (!isEmptyValue(field.type, field.value)) return false;
  }
  return true;
}

void warn(Warnings* warnings, Warning warning) {
  if (warnings != nullptr) warnings->push_back(std::move(warning));
}

void warnIfCut(Warnings* warnings, const std::string& label, std::string_view value) {
  if (value.size() <= kTextMaxLength) return;
  const std::string length = std::to_string(value.size());
  warn(warnings,
       {label,
        "the value has " + length + " characters; the " +
            std::to_string(value.size() - kTextMaxLength) + " after the 50th were dropped",
        "the value has " + length + " characters; a text holds 50"});
}

// Only the digits are checked when a date is stored; say when they make no calendar date.
void warnIfNoDate(Warnings* warnings, const FieldTarget& target, std::string_view text) {
  if (text.size() != 8 || text == "00000000") return;
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  const int day = (text[6] - '0') * 10 + (text[7] - '0');
  std::string wrong;
  if (month < 1 || month > 12) wrong = "its month " + std::string(text.substr(4, 2));
  if (day < 1 || day > 31) {
    wrong += (wrong.empty() ? "its day " : " and day ") + std::string(text.substr(6, 2));
  }
  if (wrong.empty()) return;
  warn(warnings, {target.label(),
                  std::string(text) + " was stored as typed, though " + wrong +
                      (wrong.find(" and ") == std::string::npos ? " is" : " are") + " out of range",
                  {}});
}

// Why a name selects no field of the group: it names none, or an address entry that the
// NUMNICS in force does not reach.
std::string noFieldReason(const Catalog& catalog, const GroupDescriptor& group,
                          std::string_view fieldName) {
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.type != FieldType::AddressList) continue;
    const int n = entryNamed(field.name(), fieldName);
    if (n > 0) {
      return "NUMNICS is " + std::to_string(catalog.nicCount) + ", so there is no entry " +
             std::to_string(n);
    }
  }
  return "no field " + quoted(fieldName) + " in " + std::string(group.name);
}

// The field that a name of a catalog field selects whatever the area holds (not an
// address list's entry, which NUMNICS decides), or -1.
int fixedFieldOf(const GroupLayout& layout, std::string_view fieldName) {
  for (int f = 0; f < layout.fieldCount; ++f) {
    const FieldLayout& field = layout.fields[static_cast<size_t>(f)];
    if (field.type == FieldType::AddressList) {
      if (entryNamed(field.name, fieldName) > 0) return -1;
    } else if (sameNameInAnyCase(fieldName, field.name)) {
      return f;
    }
  }
  return -1;
}

// What findField finds for a fixed field.
FieldTarget fixedTarget(GroupDescriptor& group, int index) {
  FieldDescriptor& field = fieldAt(group, index);
  return {field.value, field.type, group.name, field.name(), 0};
}

// Every group but USERDEVICE, the field found already (none: `fieldName` names none now).
bool assignCatalogTarget(Catalog& catalog, GroupDescriptor& group, const FieldTarget& target,
                         std::string_view fieldName, std::string_view value, Warnings* warnings,
                         std::string* refusal, GroupSizes sizes = GroupSizes::Counted) {
  if (target.destination.empty()) {
    refuse(refusal, noFieldReason(catalog, group, fieldName));
    return false;
  }
  // An absent group becomes present with a correct length also for a fixed-size value,
  // after which nothing recomputes it.
  if (group.state.encodedLength == 0) computeGroupLength(catalog, group);
  const auto rule = std::ranges::find(kStoreRules, target.type, &StoreRule::type);
  // A text changes its record by its own length alone, once the record's size is known.
  const bool byText = sizes == GroupSizes::Kept && target.type == FieldType::Text;
  const int textBefore = byText ? valueSize(FieldType::Text, target.destination, 0) : 0;
  const bool stored = rule != kStoreRules.end() && rule->parse(target.destination, value);
  if (stored && target.type == FieldType::Count) catalog.nicCount = target.destination[0];
  if (stored && byText) {
    group.state.encodedLength += valueSize(FieldType::Text, target.destination, 0) - textBefore;
  } else if (stored && rule->recomputeAfter) {
    computeGroupLength(catalog, group);
  }
  if (groupIsEmpty(group)) group.state.encodedLength = 0;
  if (stored && target.type == FieldType::Text && value.size() > kTextMaxLength) {
    warnIfCut(warnings, target.label(), value);
  }
  if (stored && target.type == FieldType::Date) warnIfNoDate(warnings, target, value);
  if (!stored && rule != kStoreRules.end()) {
    refuse(refusal, quoted(value) + " " + std::string(rule->isNot));
  }
  return stored;
}

bool assignCatalogField(Catalog& catalog, GroupDescriptor& group, std::string_view fieldName,
                        std::string_view value, Warnings* warnings, std::string* refusal) {
  return assignCatalogTarget(catalog, group, findField(catalog, group, fieldName), fieldName, value,
                             warnings, refusal);
}

// USERDEVICE pairs in use are entries 0 to userDeviceCount - 1.

int usedUserDevices(const Catalog& catalog) {
  return std::clamp(catalog.userDeviceCount, 0, kUserDeviceEntries);
}

uint8_t findUserDeviceEntry(const GroupDescriptor& group, std::string_view name) {
  for (int f = 0; f < group.fieldCount; ++f) {
    if (group.fields[static_cast<size_t>(f)].name() == name) return static_cast<uint8_t>(f);
  }
  return kNotFound;
}

void storePair(FieldDescriptor& entry, std::string_view name, std::string_view value) {
  storeText(entry.nameStorage, name);
  storeText(entry.value, value);
}

void clearPair(FieldDescriptor& entry) {
  std::ranges::fill(entry.nameStorage, uint8_t{0});
  std::ranges::fill(entry.value, uint8_t{0});
}

void addUserDevice(Catalog& catalog, GroupDescriptor& group, std::string_view name,
                   std::string_view value, Warnings* warnings) {
  // An empty value has nothing to remove; a full table drops the name.
  if (value.empty()) return;
  if (catalog.userDeviceCount >= kUserDeviceEntries) {
    warn(warnings, {fieldLabel(group, name), "five names are in use; this sixth name was ignored",
                    "five names are in use", true});
    return;
  }
  const int k = usedUserDevices(catalog);
  storePair(fieldAt(group, k), name, value);
  computeUserDeviceLength(group);
  catalog.userDeviceCount = k + 1;
}

// Closes the gap, so the pairs keep the order in which they were added.
void removeUserDevice(Catalog& catalog, GroupDescriptor& group, int index) {
  clearPair(fieldAt(group, index));
  catalog.userDeviceCount = compactUserDevice(group);
  computeUserDeviceLength(group);
}

void assignToAbsentUserDevice(Catalog& catalog, GroupDescriptor& group, std::string_view name,
                              std::string_view value) {
  if (name.empty() || value.empty()) return;
  storePair(fieldAt(group, 0), name, value);
  computeUserDeviceLength(group);
  catalog.userDeviceCount = usedUserDevices(catalog) + 1;
}

// Names are matched and stored as typed. Never fails: a sixth name, or the removal of a
// name that is not there, changes nothing.
bool assignUserDevice(Catalog& catalog, GroupDescriptor& group, std::string_view name,
                      std::string_view value, Warnings* warnings) {
  if (group.state.encodedLength == 0) {
    assignToAbsentUserDevice(catalog, group, name, value);
  } else if (const uint8_t i = findUserDeviceEntry(group, name); i == kNotFound) {
    addUserDevice(catalog, group, name, value, warnings);
  } else if (!value.empty()) {
    storeText(fieldAt(group, i).value, value);
    computeUserDeviceLength(group);
  } else {
    removeUserDevice(catalog, group, i);
  }
  if (catalog.userDeviceCount == 0) group.state.encodedLength = 0;
  if (!value.empty() && findUserDeviceEntry(group, name) != kNotFound) {
    warnIfCut(warnings, fieldLabel(group, name), value);
  }
  return true;
}

}  // namespace

std::string userDeviceNameTooLong(std::string_view name) {
  return "the name has " + std::to_string(name.size()) + " characters; a USERDEVICE name holds " +
         std::to_string(kTextMaxLength);
}

std::optional<FieldName> splitFieldName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const FieldName parts{name.substr(0, dot), name.substr(dot + 1)};
  const auto fits = [](std::string_view part) {
    return !part.empty() && part.size() <= kMaxNameLength;
  };
  if (!fits(parts.group) || !fits(parts.field)) return std::nullopt;
  return parts;
}

int addressEntryNumber(std::string_view listName, std::string_view fieldName) {
  if (fieldName.size() <= listName.size() ||
      !sameNameInAnyCase(fieldName.substr(0, listName.size()), listName)) {
    return 0;
  }
  const std::string_view digits = fieldName.substr(listName.size());
  if (digits.size() > 2 || digits[0] == '0') return 0;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number <= kAddressListEntries ? number : 0;
}

bool isFieldName(const GroupLayout& group, std::string_view fieldName) {
  if (group.id == kUserDeviceId) return !fieldName.empty();
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldLayout& field = group.fields[static_cast<size_t>(f)];
    if (sameNameInAnyCase(fieldName, field.name)) return true;
    if (field.type == FieldType::AddressList && addressEntryNumber(field.name, fieldName) > 0) {
      return true;
    }
  }
  return false;
}

bool isUnusedAddressEntry(const Catalog& catalog, const GroupDescriptor& group,
                          std::string_view fieldName) {
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.type != FieldType::AddressList) continue;
    const int n = entryNamed(field.name(), fieldName);
    if (n > 0) return n > usedAddressEntries(catalog);
  }
  return false;
}

bool assignField(Catalog& catalog, GroupDescriptor& group, std::string_view fieldName,
                 std::string_view value, Warnings* warnings, std::string* refusal) {
  if (group.id == kUserDeviceId) {
    return assignUserDevice(catalog, group, fieldName, value, warnings);
  }
  return assignCatalogField(catalog, group, fieldName, value, warnings, refusal);
}

namespace {

// Why the left side of an assignment names no field, which needs no area; empty when it
// names one, and `index` and `fieldName` are then its group and field.
std::string nameRefusal(std::string_view name, uint8_t& index, std::string_view& fieldName) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return "no '.' between the group and the field";
  const std::string_view groupName = name.substr(0, dot);
  fieldName = name.substr(dot + 1);
  index = groupName.size() <= kMaxNameLength ? findGroupIndex(groupName) : kNotFound;
  if (index == kNotFound) return "no group " + quoted(groupName);
  const GroupLayout& layout = kGroupTable[index];
  if (layout.id == kUserDeviceId && fieldName.size() > kMaxNameLength) {
    return userDeviceNameTooLong(fieldName);
  }
  if (fieldName.empty() || fieldName.size() > kMaxNameLength || !isFieldName(layout, fieldName)) {
    return "no field " + quoted(fieldName) + " in " + std::string(layout.name);
  }
  return {};
}

// A name that names a field: the value checked and stored. `fixedField` and `label`, when
// known, are what the name alone gives (-1 and none when not).
// Into `result`, whose strings' room serves again: a table's cells are assigned one after
// another.
void assignNamed(Catalog& catalog, uint8_t index, std::string_view fieldName,
                 std::string_view value, int fixedField, const std::string* label,
                 Assignment& result, GroupSizes sizes = GroupSizes::Counted) {
  result.taken = false;
  result.refusal.clear();
  result.label.clear();
  result.warnings.clear();
  if (value.size() > kMaxValueLength) {
    result.refusal = "the value is longer than 249 characters";
    return;
  }
  GroupDescriptor& group = catalog.group(index);
  if (group.id == kUserDeviceId) {
    result.label = label != nullptr ? *label : fieldLabel(group, fieldName);
    result.taken = assignUserDevice(catalog, group, fieldName, value, &result.warnings);
  } else {
    const FieldTarget target =
        fixedField >= 0 ? fixedTarget(group, fixedField) : findField(catalog, group, fieldName);
    // A label given is the one findField's field has (an address entry's, when found).
    if (label != nullptr && !label->empty() && !target.destination.empty()) {
      result.label = *label;
    } else {
      result.label = target.label();
    }
    result.taken = assignCatalogTarget(catalog, group, target, fieldName, value, &result.warnings,
                                       &result.refusal, sizes);
  }
  if (!result.taken) result.label.clear();
}

Assignment assignNamed(Catalog& catalog, uint8_t index, std::string_view fieldName,
                       std::string_view value, int fixedField, const std::string* label) {
  Assignment result;
  assignNamed(catalog, index, fieldName, value, fixedField, label, result);
  return result;
}

// "name=value", or "name" alone when `value` is none.
Assignment assignParts(Catalog& catalog, std::string_view name,
                       std::optional<std::string_view> value) {
  Assignment result;
  uint8_t index = kNotFound;
  std::string_view fieldName;
  result.refusal = nameRefusal(name, index, fieldName);
  if (!result.refusal.empty()) return result;
  if (!value) {
    result.refusal = "no '=' after the field name";
    return result;
  }
  return assignNamed(catalog, index, fieldName, *value, -1, nullptr);
}

}  // namespace

Assignment assignText(Catalog& catalog, std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return assignParts(catalog, text, std::nullopt);
  return assignParts(catalog, text.substr(0, equals), text.substr(equals + 1));
}

AssignmentName::AssignmentName(std::string_view name) : name_(name) {
  // The first "=" divides an assignment: a name that holds one is divided there.
  if (name_.find('=') != std::string::npos) return;
  std::string_view fieldName;
  refusal_ = nameRefusal(name_, group_, fieldName);
  if (!refusal_.empty()) return;
  field_ = static_cast<size_t>(fieldName.data() - name_.data());
  const GroupLayout& layout = kGroupTable[group_];
  if (layout.id == kUserDeviceId) {
    label_ = std::string(layout.name) + "." + withControlsShown(fieldName);
    return;
  }
  fixedField_ = fixedFieldOf(layout, fieldName);
  if (fixedField_ >= 0) {
    label_ = std::string(layout.name) + "." +
             std::string(layout.fields[static_cast<size_t>(fixedField_)].name);
    return;
  }
  // An address list's entry: its label when NUMNICS reaches it is the name's alone.
  for (int f = 0; f < layout.fieldCount; ++f) {
    const FieldLayout& field = layout.fields[static_cast<size_t>(f)];
    if (field.type != FieldType::AddressList) continue;
    const int entry = entryNamed(field.name, fieldName);
    if (entry > 0) {
      label_ = std::string(layout.name) + "." + addressEntryName(field.name, entry);
      return;
    }
  }
}

void assignValue(Catalog& catalog, const AssignmentName& name, std::string_view value,
                 Assignment& result, GroupSizes sizes) {
  if (name.group_ == kNotFound && name.refusal_.empty()) {
    result = assignText(catalog, name.name_ + "=" + std::string(value));
    return;
  }
  if (!name.refusal_.empty()) {
    result = Assignment{};
    result.refusal = name.refusal_;
    return;
  }
  assignNamed(catalog, name.group_, std::string_view(name.name_).substr(name.field_), value,
              name.fixedField_, &name.label_, result, sizes);
}

Assignment assignValue(Catalog& catalog, const AssignmentName& name, std::string_view value) {
  Assignment result;
  assignValue(catalog, name, value, result);
  return result;
}

void noteUnstored(std::vector<Unstored>& unstored, const Assignment& assignment) {
  if (!assignment.taken) return;
  std::erase_if(unstored, [&](const Unstored& u) { return u.label == assignment.label; });
  for (const Warning& warning : assignment.warnings) {
    if (!warning.notStored.empty()) unstored.push_back({warning.label, warning.notStored});
  }
}

std::string placedReason(const AssignmentPlace& place, std::string_view why) {
  using Kind = AssignmentPlace::Kind;
  // One string of the size it needs: -validate says this of every row of a wide table.
  const std::string number = std::to_string(place.number);
  const std::string text = quoted(place.text);
  std::string where;
  where.reserve(number.size() + text.size() + place.label.size() + why.size() + 16);
  where += place.kind == Kind::Argument ? "argument " : "line ";
  where += number;
  if (place.kind == Kind::Argument) {
    where += " (";
    where += text;
    where += ')';
  } else {
    where += " of ";
    where += text;
  }
  if (place.kind == Kind::TableCell) {
    where += ", ";
    where += place.label;
  }
  where += ": ";
  where += why;
  return where;
}

}  // namespace orvelt
