#include "present/json.h"

#include <algorithm>
#include <cstdio>

#include "area/code_page.h"
#include "area/utf8.h"
#include "present/display.h"

namespace orvelt {
namespace {

// "\u001f": the escape of a character that must not stand as itself.
void appendUnicodeEscape(std::string& text, char32_t c) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  text += escape;
}

// Control characters (C0, DEL and C1) never stand raw, nor the two line separators that
// JavaScript takes as line ends.
bool needsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscaped(std::string& text, char32_t c) {
  switch (c) {
    case '"': text += "\\\""; return;
    case '\\': text += "\\\\"; return;
    case '\b': text += "\\b"; return;
    case '\f': text += "\\f"; return;
    case '\n': text += "\\n"; return;
    case '\r': text += "\\r"; return;
    case '\t': text += "\\t"; return;
    default: break;
  }
  if (needsEscape(c)) {
    appendUnicodeEscape(text, c);
  } else {
    appendUtf8(text, c);
  }
}

void appendKey(std::string& text, std::string_view name) {
  text += '"';
  text += name;
  text += "\": ";
}

void jsonNumber(std::string& text, uint8_t byte) { appendDecimalByte(text, byte); }

// "YYYY-MM-DD" from the digits the display shows as MM/DD/YYYY, whatever they hold (month
// 13, day 00, a to f); only a date of four zero bytes was never set.
void jsonDate(std::string& text, ConstValueBytes date) {
  if (std::ranges::all_of(date, [](uint8_t byte) { return byte == 0; })) {
    text += "null";
    return;
  }
  text += '"';
  appendHexByte(text, date[3]);
  appendHexByte(text, date[2]);
  text += '-';
  appendHexByte(text, date[1]);
  text += '-';
  appendHexByte(text, date[0]);
  text += '"';
}

void jsonText(std::string& text, ConstValueBytes value) {
  appendJsonString(text, storedText(value));
}

void jsonAddress(std::string& text, ConstValueBytes address) {
  text += '"';
  appendAddress(text, address);
  text += '"';
}

// The entries in use, NUMNICS of them, zeros included, but those past the area's end.
void jsonAddressList(std::string& text, const Catalog& catalog, ConstValueBytes list, int held) {
  text += '[';
  const int entries = std::min(usedAddressEntries(catalog), held);
  for (int n = 1; n <= entries; ++n) {
    if (n > 1) text += ", ";
    jsonAddress(text, addressEntry(list, n));
  }
  text += ']';
}

void jsonField(std::string& text, const Catalog& catalog, const FieldDescriptor& field, int held) {
  switch (field.type) {
    case FieldType::Number:
    case FieldType::Count: jsonNumber(text, field.value[0]); break;
    case FieldType::Date: jsonDate(text, field.value); break;
    case FieldType::Text: jsonText(text, field.value); break;
    case FieldType::Address: jsonAddress(text, field.value); break;
    case FieldType::AddressList: jsonAddressList(text, catalog, field.value, held); break;
  }
}

// [{"name": "Room", "value": "4.12"}, ...]: the pairs in use, in stored order.
void jsonUserDevice(std::string& text, const GroupDescriptor& group) {
  text += '[';
  bool first = true;
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.name().empty()) continue;
    if (!first) text += ", ";
    first = false;
    text += "{\"name\": ";
    appendJsonString(text, field.name());
    text += ", \"value\": ";
    jsonText(text, field.value);
    text += '}';
  }
  text += ']';
}

}  // namespace

void appendJsonString(std::string& text, std::string_view ansi) {
  const std::string utf8 = utf8FromAnsi(ansi);
  text += '"';
  for (size_t position = 0; position < utf8.size();) {
    char32_t c = 0;
    if (!decodeUtf8(utf8, position, c)) {
      // Not expected of the conversion; the output stays valid UTF-8 whatever it gave.
      c = 0xFFFD;
      ++position;
    }
    appendEscaped(text, c);
  }
  text += '"';
}

void appendGroupJson(std::string& text, const Catalog& catalog, const GroupDescriptor& group,
                     const HeldEntries& held) {
  if (group.state.encodedLength == 0) {
    text += "null";
    return;
  }
  if (group.id == kUserDeviceId) {
    jsonUserDevice(text, group);
    return;
  }
  text += '{';
  size_t list = 0;
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (f > 0) text += ", ";
    appendKey(text, field.name());
    const bool isList = field.type == FieldType::AddressList && list < held.size();
    jsonField(text, catalog, field, isList ? held[list++] : kAddressListEntries);
  }
  text += '}';
}

std::string jsonOfGroups(const Catalog& catalog, const GroupSelection& selected,
                         const HeldEntries& held) {
  std::string text = "{";
  bool first = true;
  for (int g = 0; g < kGroupCount; ++g) {
    if (!selected[static_cast<size_t>(g)]) continue;
    if (!first) text += ", ";
    first = false;
    const GroupDescriptor& group = catalog.group(g);
    appendKey(text, group.name);
    appendGroupJson(text, catalog, group, held);
  }
  text += '}';
  return text;
}

}  // namespace orvelt
