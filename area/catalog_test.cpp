#include "area/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace orvelt {
namespace {

TEST(FindGroupIndex, MatchesNamesInAnyCaseAndUpperCasesInPlace) {
  struct Case {
    const char* typed;
    uint8_t index;
    const char* afterwards;
  };
  const Case cases[] = {
      {"networkconnection", 5, "NETWORKCONNECTION"},
      {"OwnerData", 0, "OWNERDATA"},
      {"userdevice", 4, "USERDEVICE"},  // the table index, not the id 251
      {"PRELOADPROFILE", 3, "PRELOADPROFILE"},
      {"Owner", kNotFound, "OWNER"},
      {"OWNERDATA ", kNotFound, "OWNERDATA "},
      {"", kNotFound, ""},
      {"\xE9owner-data1", kNotFound, "\xE9OWNER-DATA1"},
  };
  for (const Case& c : cases) {
    std::string name = c.typed;
    EXPECT_EQ(findGroupIndex(name), c.index) << c.typed;
    EXPECT_EQ(name, c.afterwards);
  }
}

TEST(Catalog, StartsWithEveryGroupAbsentAndEveryCounterZero) {
  Catalog catalog;
  for (const GroupDescriptor& group : catalog.groups) {
    EXPECT_EQ(group.state.encodedLength, 0) << group.name;
  }
  EXPECT_EQ(catalog.nicCount, 0);
  EXPECT_EQ(catalog.userDeviceCount, 0);
}

size_t storageSize(FieldType type) {
  switch (type) {
    case FieldType::Number:
    case FieldType::Count: return 1;
    case FieldType::Date:
    case FieldType::Address: return 4;
    case FieldType::Text: return kTextStorageSize;
    case FieldType::AddressList: return kAddressListSize;
  }
  return 0;
}

// Every value (and every USERDEVICE name) has storage of its own: no two overlap.
TEST(Catalog, GivesEveryFieldSeparateStorageOfItsTypesSize) {
  Catalog catalog;
  std::set<std::pair<const uint8_t*, const uint8_t*>> ranges;
  auto add = [&](const uint8_t* begin, size_t size) {
    ASSERT_NE(begin, nullptr);
    for (const auto& [b, e] : ranges) ASSERT_TRUE(begin + size <= b || begin >= e);
    ranges.insert({begin, begin + size});
  };
  size_t fields = 0;
  for (const GroupDescriptor& group : catalog.groups) {
    for (int f = 0; f < group.fieldCount; ++f) {
      const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
      add(field.value, storageSize(field.type));
      if (field.nameStorage != nullptr) add(field.nameStorage, kTextStorageSize);
      ++fields;
    }
  }
  EXPECT_EQ(fields, 5u + 5 + 6 + 2 + 5 + 6);
}

TEST(StoredText, NeverReadsPastItsStorage) {
  uint8_t storage[kTextStorageSize];
  std::fill(std::begin(storage), std::end(storage), 'x');
  EXPECT_EQ(storedText(storage).size(), kTextStorageSize);
  storage[3] = 0;
  EXPECT_EQ(storedText(storage), "xxx");
}

TEST(UsedAddressEntries, IsBoundedByTheStorage) {
  Catalog catalog;
  const std::pair<int, int> cases[] = {{0, 0}, {2, 2}, {62, 62}, {63, 62}, {255, 62}, {-1, 0}};
  for (const auto& [nicCount, used] : cases) {
    catalog.nicCount = nicCount;
    EXPECT_EQ(usedAddressEntries(catalog), used) << nicCount;
  }
}

}  // namespace
}  // namespace orvelt
