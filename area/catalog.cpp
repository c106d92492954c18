#include "area/catalog.h"

#include <algorithm>

namespace orvelt {

std::string_view FieldDescriptor::name() const {
  return isUserDeviceEntry() ? storedText(nameStorage) : fixedName;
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
        field.nameStorage = userDeviceNames_[entry];
        field.value = userDeviceValues_[entry++];
        continue;
      }
      switch (fieldLayout.type) {
        case FieldType::Number: field.value = ValueBytes(&numbers_[number++], kNumberSize); break;
        case FieldType::Count: field.value = ValueBytes(&count_, kNumberSize); break;
        case FieldType::Date: field.value = dates_[date++]; break;
        case FieldType::Text: field.value = texts_[text++]; break;
        case FieldType::Address: field.value = address_; break;
        case FieldType::AddressList: field.value = addressLists_[list++]; break;
      }
    }
  }
}

bool sameNameInAnyCase(std::string_view typed, std::string_view name) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::ranges::equal(typed, name, {}, upper);
}

uint8_t findGroupIndex(std::string_view name) {
  for (int g = 0; g < kGroupCount; ++g) {
    if (sameNameInAnyCase(name, kGroupTable[static_cast<size_t>(g)].name)) {
      return static_cast<uint8_t>(g);
    }
  }
  return kNotFound;
}

std::string_view storedText(ConstValueBytes storage) {
  const auto end = std::ranges::find(storage, uint8_t{0});
  return {reinterpret_cast<const char*>(storage.data()),
          static_cast<size_t>(end - storage.begin())};
}

bool isEmptyValue(FieldType type, ConstValueBytes value) {
  size_t tested = 1;
  if (type == FieldType::Address) tested = kAddressSize;
  if (type == FieldType::AddressList) tested = kAddressListSize;
  return std::ranges::all_of(value.first(std::min(tested, value.size())),
                             [](uint8_t b) { return b == 0; });
}

int compactUserDevice(GroupDescriptor& group) {
  int used = 0;
  for (int f = 0; f < group.fieldCount; ++f) {
    FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.nameStorage.empty() || field.nameStorage[0] == 0) continue;
    FieldDescriptor& target = group.fields[static_cast<size_t>(used++)];
    if (&target == &field) continue;
    std::ranges::copy(field.nameStorage, target.nameStorage.begin());
    std::ranges::copy(field.value, target.value.begin());
    std::ranges::fill(field.nameStorage, uint8_t{0});
    std::ranges::fill(field.value, uint8_t{0});
  }
  return used;
}

int usedAddressEntries(const Catalog& catalog) {
  return std::clamp(catalog.nicCount, 0, kAddressListEntries);
}

ValueBytes addressEntry(ValueBytes list, int n) {
  return list.subspan(kAddressSize * static_cast<size_t>(n - 1), kAddressSize);
}

ConstValueBytes addressEntry(ConstValueBytes list, int n) {
  return list.subspan(kAddressSize * static_cast<size_t>(n - 1), kAddressSize);
}

std::string addressEntryName(std::string_view listName, int n) {
  return std::string(listName) + std::to_string(n);
}

}  // namespace orvelt
