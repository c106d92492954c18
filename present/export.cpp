#include "present/export.h"

#include "present/display.h"

namespace orvelt {
namespace {

// An empty value has no line: reading the file back leaves that field alone. (A Date
// whose day is 00 counts as empty, as it does for the assignment.)

std::string numberText(uint8_t byte) {
  std::string text;
  appendDecimalByte(text, byte);
  return text;
}

// The eight digits as typed: byte 3 first.
std::string dateText(ConstValueBytes date) {
  std::string text;
  for (size_t i = kDateSize; i-- > 0;) appendHexByte(text, date[i]);
  return text;
}

std::string addressText(ConstValueBytes address) {
  std::string text;
  appendAddress(text, address);
  return text;
}

// Where a group's assignments go: kept one by one, or written as the export's lines at
// once, which then takes no string of its own for each.
class Assignments {
 public:
  Assignments(std::vector<ExportAssignment>& assignments, std::string_view groupName)
      : assignments_(&assignments), groupName_(groupName) {}
  Assignments(std::string& text, std::string_view groupName)
      : text_(&text), groupName_(groupName) {}

  void add(std::string_view field, std::string_view value, bool userDeviceName = false) {
    if (text_ != nullptr) {
      *text_ += groupName_;
      *text_ += '.';
      *text_ += field;
      *text_ += '=';
      *text_ += value;
      *text_ += '\n';
      return;
    }
    std::string name;
    name.reserve(groupName_.size() + 1 + field.size());
    name += groupName_;
    name += '.';
    name += field;
    assignments_->push_back({std::move(name), std::string(value), userDeviceName});
  }

 private:
  std::vector<ExportAssignment>* assignments_ = nullptr;
  std::string* text_ = nullptr;
  std::string_view groupName_;
};

// Every entry in use is written, zero or not, so the entry numbers read back in place.
void exportAddressList(Assignments& out, const Catalog& catalog, std::string_view name,
                       ConstValueBytes list) {
  const int entries = usedAddressEntries(catalog);
  for (int n = 1; n <= entries; ++n) {
    out.add(addressEntryName(name, n), addressText(addressEntry(list, n)));
  }
}

void exportField(Assignments& out, const Catalog& catalog, const FieldDescriptor& field) {
  const std::string_view name = field.name();
  if (field.type != FieldType::AddressList && isEmptyValue(field.type, field.value)) return;
  switch (field.type) {
    case FieldType::Number:
    case FieldType::Count: out.add(name, numberText(field.value[0])); break;
    case FieldType::Date: out.add(name, dateText(field.value)); break;
    // An unused USERDEVICE entry has no name and no line.
    case FieldType::Text:
      if (!name.empty()) {
        out.add(name, storedText(field.value), field.isUserDeviceEntry());
      }
      break;
    case FieldType::Address: out.add(name, addressText(field.value)); break;
    case FieldType::AddressList: exportAddressList(out, catalog, name, field.value); break;
  }
}

}  // namespace

void appendExportAssignments(std::vector<ExportAssignment>& assignments, const Catalog& catalog,
                             const GroupDescriptor& group) {
  if (group.state.encodedLength == 0) return;
  Assignments out(assignments, group.name);
  for (int f = 0; f < group.fieldCount; ++f) {
    exportField(out, catalog, group.fields[static_cast<size_t>(f)]);
  }
}

void appendGroupExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group) {
  if (group.state.encodedLength == 0) return;
  Assignments out(text, group.name);
  for (int f = 0; f < group.fieldCount; ++f) {
    exportField(out, catalog, group.fields[static_cast<size_t>(f)]);
  }
}

void appendFieldExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group,
                       const FieldDescriptor& field) {
  if (group.state.encodedLength == 0) return;
  Assignments out(text, group.name);
  exportField(out, catalog, field);
}

}  // namespace orvelt
