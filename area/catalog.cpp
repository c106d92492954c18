#include "area/catalog.h"

#include <algorithm>
#include <cstring>

namespace orvelt {

std::string_view FieldDescriptor::name() const {
  return nameStorage != nullptr ? storedText(nameStorage) : fixedName;
}

Catalog::Catalog() {
  size_t text = 0, date = 0, number = 0, list = 0, entry = 0;
  for (int g = 0; g < kGroupCount; ++g) {
    const GroupLayout& layout = kGroupTable[static_cast<size_t>(g)];
    GroupDescriptor& group = groups[static_cast<size_t>(g)];
    group.id = layout.id;
    group.name = layout.name;
    group.fieldCount = layout.fieldCount;
    for (int f = 0; f < layout.fieldCount; ++f) {
      const FieldLayout& fieldLayout = layout.fields[static_cast<size_t>(f)];
      FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
      field.fixedName = fieldLayout.name;
      field.type = fieldLayout.type;
      if (layout.id == kUserDeviceId) {
        field.nameStorage = userDeviceNames_[entry].data();
        field.value = userDeviceValues_[entry++].data();
        continue;
      }
      switch (fieldLayout.type) {
        case FieldType::Number: field.value = &numbers_[number++]; break;
        case FieldType::Count: field.value = &count_; break;
        case FieldType::Date: field.value = dates_[date++].data(); break;
        case FieldType::Text: field.value = texts_[text++].data(); break;
        case FieldType::Address: field.value = address_.data(); break;
        case FieldType::AddressList: field.value = addressLists_[list++].data(); break;
      }
    }
  }
}

void upperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

uint8_t findGroupIndex(std::string& name) {
  upperCaseAscii(name);
  for (int g = 0; g < kGroupCount; ++g) {
    if (kGroupTable[static_cast<size_t>(g)].name == name) return static_cast<uint8_t>(g);
  }
  return kNotFound;
}

std::string_view storedText(const uint8_t* storage) {
  const void* end = std::memchr(storage, 0, kTextStorageSize);
  size_t length = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - storage)
                                 : kTextStorageSize;
  return {reinterpret_cast<const char*>(storage), length};
}

int usedAddressEntries(const Catalog& catalog) {
  return std::clamp(catalog.nicCount, 0, kAddressListEntries);
}

}  // namespace orvelt
