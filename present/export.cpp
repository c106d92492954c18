#include "present/export.h"

#include "present/display.h"

namespace orvelt {
namespace {

// An empty value has no line: reading the file back leaves that field alone. (A Date
// whose day is 00 counts as empty, as it does for the assignment.)

void appendExportKey(std::string& text, std::string_view groupName, std::string_view label) {
  text += groupName;
  text += '.';
  text += label;
  text += '=';
}

void exportNumber(std::string& text, std::string_view groupName, std::string_view name,
                  uint8_t byte) {
  appendExportKey(text, groupName, name);
  appendDecimalByte(text, byte);
  text += '\n';
}

// The eight digits as typed: byte 3 first.
void exportDate(std::string& text, std::string_view groupName, std::string_view name,
                ConstValueBytes date) {
  appendExportKey(text, groupName, name);
  for (size_t i = kDateSize; i-- > 0;) appendHexByte(text, date[i]);
  text += '\n';
}

void exportText(std::string& text, std::string_view groupName, std::string_view name,
                ConstValueBytes value) {
  appendExportKey(text, groupName, name);
  text += storedText(value);
  text += '\n';
}

void exportAddress(std::string& text, std::string_view groupName, std::string_view name,
                   ConstValueBytes address) {
  appendExportKey(text, groupName, name);
  appendAddress(text, address);
  text += '\n';
}

// Every entry in use is written, zero or not, so the entry numbers read back in place.
void exportAddressList(std::string& text, const Catalog& catalog, std::string_view groupName,
                       std::string_view name, ConstValueBytes list) {
  const int entries = usedAddressEntries(catalog);
  for (int n = 1; n <= entries; ++n) {
    appendExportKey(text, groupName, addressEntryName(name, n));
    appendAddress(text, addressEntry(list, n));
    text += '\n';
  }
}

void exportField(std::string& text, const Catalog& catalog, std::string_view groupName,
                 const FieldDescriptor& field) {
  const std::string_view name = field.name();
  if (field.type != FieldType::AddressList && isEmptyValue(field.type, field.value)) return;
  switch (field.type) {
    case FieldType::Number:
    case FieldType::Count: exportNumber(text, groupName, name, field.value[0]); break;
    case FieldType::Date: exportDate(text, groupName, name, field.value); break;
    // An unused USERDEVICE entry has no name and no line.
    case FieldType::Text:
      if (!name.empty()) exportText(text, groupName, name, field.value);
      break;
    case FieldType::Address: exportAddress(text, groupName, name, field.value); break;
    case FieldType::AddressList:
      exportAddressList(text, catalog, groupName, name, field.value);
      break;
  }
}

}  // namespace

void appendGroupExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group) {
  if (group.state.encodedLength == 0) return;
  for (int f = 0; f < group.fieldCount; ++f) {
    exportField(text, catalog, group.name, group.fields[static_cast<size_t>(f)]);
  }
}

void appendFieldExport(std::string& text, const Catalog& catalog, const GroupDescriptor& group,
                       const FieldDescriptor& field) {
  if (group.state.encodedLength != 0) exportField(text, catalog, group.name, field);
}

}  // namespace orvelt
