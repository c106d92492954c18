#include "present/display.h"

#include <array>

namespace orvelt {
namespace {

constexpr std::string_view kAbsentLine = "Not present in user information area\n";

// The gap after a label, by the label's length: short labels get two TABs so that the
// "=" of most lines lines up.
struct LabelGap {
  size_t lengthBelow;
  std::string_view gap;
};
constexpr std::array<LabelGap, 2> kLabelGaps{{{7, "\t\t"}, {16, "\t"}}};
constexpr std::string_view kLongLabelGap = " ";

std::string_view labelGap(size_t labelLength) {
  for (const LabelGap& row : kLabelGaps) {
    if (labelLength < row.lengthBelow) return row.gap;
  }
  return kLongLabelGap;
}

// The label text with the gap of a label of `gapLength` characters.
void appendLabel(std::string& text, std::string_view label, size_t gapLength) {
  text += ' ';
  text += label;
  text += labelGap(gapLength);
  text += "= ";
}

void displayNumber(std::string& text, std::string_view name, uint8_t byte) {
  appendDisplayLabel(text, name);
  appendDecimalByte(text, byte);
  text += '\n';
}

// Month/day/year from the packed digits: byte 1, byte 0, then bytes 3 and 2.
void displayDate(std::string& text, std::string_view name, ConstValueBytes date) {
  appendDisplayLabel(text, name);
  appendHexByte(text, date[1]);
  text += '/';
  appendHexByte(text, date[0]);
  text += '/';
  appendHexByte(text, date[3]);
  appendHexByte(text, date[2]);
  text += '\n';
}

void displayText(std::string& text, std::string_view name, ConstValueBytes value) {
  // AMOUNT would fall into the two-TAB row; the blank moves it in line with its neighbours.
  appendDisplayLabel(text, name == "AMOUNT" ? "AMOUNT " : name);
  text += storedText(value);
  text += '\n';
}

void displayAddress(std::string& text, std::string_view name, ConstValueBytes address) {
  appendDisplayLabel(text, name);
  appendAddress(text, address);
  text += '\n';
}

// Every entry takes the gap of a one-digit entry number, also from entry 10 on.
void displayAddressList(std::string& text, const Catalog& catalog, std::string_view name,
                        ConstValueBytes list) {
  const int entries = usedAddressEntries(catalog);
  for (int n = 1; n <= entries; ++n) {
    appendLabel(text, addressEntryName(name, n), name.size() + 1);
    appendAddress(text, addressEntry(list, n));
    text += '\n';
  }
}

void displayField(std::string& text, const Catalog& catalog, const FieldDescriptor& field) {
  const std::string_view name = field.name();
  switch (field.type) {
    case FieldType::Number:
    case FieldType::Count: displayNumber(text, name, field.value[0]); break;
    case FieldType::Date: displayDate(text, name, field.value); break;
    // An unused USERDEVICE entry has no name and no line.
    case FieldType::Text:
      if (!name.empty()) displayText(text, name, field.value);
      break;
    case FieldType::Address: displayAddress(text, name, field.value); break;
    case FieldType::AddressList: displayAddressList(text, catalog, name, field.value); break;
  }
}

}  // namespace

void appendGroupDisplay(std::string& text, const Catalog& catalog, const GroupDescriptor& group) {
  text += group.name;
  text += ":\n";
  if (group.state.encodedLength == 0) {
    text += kAbsentLine;
  } else {
    for (int f = 0; f < group.fieldCount; ++f) {
      displayField(text, catalog, group.fields[static_cast<size_t>(f)]);
    }
  }
  text += '\n';
}

void appendDisplayLabel(std::string& text, std::string_view label) {
  appendLabel(text, label, label.size());
}

void appendHexByte(std::string& text, uint8_t byte) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0x0F];
}

void appendDecimalByte(std::string& text, uint8_t byte) { text += std::to_string(byte); }

void appendAddress(std::string& text, ConstValueBytes address) {
  for (size_t i = 0; i < kAddressSize; ++i) {
    if (i > 0) text += '.';
    appendDecimalByte(text, address[i]);
  }
}

}  // namespace orvelt
